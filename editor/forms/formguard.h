// Exceptions never leave a handler of the edit forms and their fields: they are
// shown to the user as the application shows messages.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kv {

// Shows the message through the application's message hook, else in a message box.
void ShowFormError(const std::string& message);

template <class F>
void FormGuard(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ShowFormError(e.what());
    } catch (...) {
        ShowFormError("unknown exception");
    }
}

}  // namespace kv
