// Closing steps that run on every way out of a scope, as try..finally would:
// a close that raises propagates, unless the scope is already being left by
// another exception, which then arrives first.
#pragma once

#include <exception>
#include <utility>

namespace kv {

// Runs the close of a scope opened while `unwinding` exceptions were in flight
// (std::uncaught_exceptions() at the opening); call it from a destructor.
template <class F>
void RunScopeClose(F&& close, int unwinding) noexcept(false) {
    try {
        std::forward<F>(close)();
    } catch (...) {
        if (std::uncaught_exceptions() <= unwinding) throw;
    }
}

// Runs f when the scope ends.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F f) : f_(std::move(f)), unwinding_(std::uncaught_exceptions()) {}
    ~TScopeExit() noexcept(false) { RunScopeClose(f_, unwinding_); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F f_;
    int unwinding_;  // exceptions in flight when the scope opened
};

}  // namespace kv
