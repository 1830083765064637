// Every test of this program starts from the operator side as the program
// starts it, whichever test ran before it in the same process: the control
// link's message and dialog-alarm windows not yet made, the list of forms with
// its defaults (no table on, the service flag clear, two digits, every status
// byte a reading, the option block as created), the lamps' blink interval, the
// machine number and operating hours the control reported, the size above
// which a subprogram goes by external call. Tests change these on purpose, and
// one that stops at a failed assertion never puts them back.
#include <gtest/gtest.h>

#include "foundation/global.h"
#include "foundation/localfmt.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/fmessagewnd.h"
#include "operator/fpdfhelp.h"
#include "operator/fsoftkeydef.h"

namespace kv::test {
namespace {

class FreshOperatorSide : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        FreeMessageWindow();
        FreeDialogAlarmWindow();
        FreePdfHelp();
        // a form still registered would point into a list made anew
        if (SoftkeyFormList().Count() == 0) SoftkeyFormList() = TSoftkeyFormList();
        BlinkInterval = 500;
        MachineNumber.clear();
        Betriebsstundenzaehler.clear();
        ExtCallThreshold = 50000;
        OverrideLocalDecimalSeparator(0);
    }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshOperatorSide);
    return true;
}();

}  // namespace
}  // namespace kv::test
