// Exceptions never leave a Qt slot, timer or event handler of the operator
// station: they are written to the error log and, for what the user did,
// shown as the application shows messages.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace kv {

// Logs the failure; with show, also hands it to the application's message hook.
void ReportFormException(const char* where, const std::exception& e, bool show);

template <class F>
void Guarded(const char* where, bool show, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ReportFormException(where, e, show);
    } catch (...) {
        ReportFormException(where, std::runtime_error("unknown exception"), show);
    }
}

}  // namespace kv
