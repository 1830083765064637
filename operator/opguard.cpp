/*
 * Logs an exception and, if asked, shows its text; whatever either step throws is swallowed, since
 * Guarded calls this from a noexcept function.
 */
#include "operator/opguard.h"

#include <stdexcept>

#include "foundation/global.h"
#include "foundation/globutil.h"

namespace kv {

void ReportFormException(const char* where, const std::exception& e, bool show) {
    try {
        WriteExceptLog(std::string(where) + ": " + e.what());
    } catch (...) {
        // the log is best effort
    }
    if (show && ShowMessageHook) {
        try {
            ShowMessageHook(e.what());
        } catch (...) {
        }
    }
}

}  // namespace kv
