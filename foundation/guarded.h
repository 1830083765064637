// The program's one exception boundary. No exception leaves a Qt slot, event
// handler, paint, timer or posted function: Guarded catches it there and
// reports it; a handler that catches for itself reports through ReportFailure.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace kv {

// Shows an error that has no caller to pass to (a posted function, a worker's
// job). Until the application installs its display, the message goes to stderr.
using TExceptionDisplay = std::function<void(const std::string& message)>;
void ShowException(const std::exception& e);
// Answers the previous display.
TExceptionDisplay SetExceptionDisplay(TExceptionDisplay display);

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
