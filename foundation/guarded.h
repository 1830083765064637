// The program's one exception boundary. No exception leaves a Qt slot, event
// handler, paint, timer or posted function: Guarded catches it there and
// reports it; a handler that catches for itself reports through ReportFailure.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kv {

// With `where` (the handler's name), the failure is written to the error log as
// "where: message"; with show, the message is shown as an error (the
// exception display, an error box in the station). A failure neither logged
// nor shown goes there too: a posted function has no one else to tell.
void ReportFailure(const char* where, const std::string& message, bool show) noexcept;

template <class F>
void Guarded(const char* where, bool show, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ReportFailure(where, e.what(), show);
    } catch (...) {
        ReportFailure(where, "unknown exception", show);
    }
}

}  // namespace kv
