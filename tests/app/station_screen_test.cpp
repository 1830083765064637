// The program as shipped on a screen of its own, under a window manager, as
// the operator meets it: its window comes up, the mouse opens the File menu,
// a key picks its last entry, and the station ends as asked.
#include <gtest/gtest.h>

#include <QProcess>

#include "tests/app/stationfixture.h"
#include "tests/app/xstation.h"

namespace kv::test {
namespace {

class StationOnScreen : public StationEnv {};

TEST_F(StationOnScreen, ItComesUpUnderAWindowManagerAndEndsFromItsMenu) {
    TXDisplay display;
    std::string reason;
    ASSERT_TRUE(display.Start(reason)) << reason;
    QProcess program;
    ASSERT_TRUE(StartProgram(program, &display));
    const TXDisplay::TWindow window = display.WaitForWindow("^Jobliste$");
    ASSERT_NE(window, 0u) << program.readAllStandardError().toStdString();
    TXDisplay::TRect r;
    ASSERT_TRUE(display.Geometry(window, r));
    EXPECT_GT(r.w, 800) << "the job list opens as large as the screen allows";
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == window; }));

    ASSERT_TRUE(display.Screenshot(root + "/joblist.png"));

    // "Datei" stands first in the menu bar; "Beenden" is its last entry
    const size_t windows = display.WindowsOf(program.processId()).size();
    display.Click(r.x + 20, r.y + 10);
    ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > windows; }))
        << "the menu did not open";
    display.Key("Up Return");
    ASSERT_TRUE(program.waitForFinished(kPatienceMs)) << "the station did not end from its menu";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(display.Windows("^Jobliste$").empty());
}

}  // namespace
}  // namespace kv::test
