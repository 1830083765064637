#include "foundation/guarded.h"

#include "foundation/executor.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"

namespace kv {

void ReportFailure(const char* where, const std::string& message, bool show) noexcept {
    try {
        if (where) {
            try {
                WriteExceptLog(std::string(where) + ": " + message);
            } catch (...) {
                // the log is best effort
            }
        }
        // a failure is an error, never an information
        if (show || !where) ShowException(Exception(message));
    } catch (...) {
        // nothing more can be said
    }
}

}  // namespace kv
