#include "foundation/guarded.h"

#include <cstdio>
#include <mutex>

#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {
std::mutex g_DisplayMutex;
TExceptionDisplay g_Display;
}  // namespace

void ShowException(const std::exception& e) {
    TExceptionDisplay display;
    {
        std::lock_guard lock(g_DisplayMutex);
        display = g_Display;
    }
    if (display)
        display(e.what());
    else
        std::fprintf(stderr, "%s\n", e.what());
}

TExceptionDisplay SetExceptionDisplay(TExceptionDisplay display) {
    std::lock_guard lock(g_DisplayMutex);
    std::swap(g_Display, display);
    return display;
}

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
