// What the job list's source files share: the form's section in the global
// store, the grid's column fit and the close of an update bracket.
#pragma once

#include <array>
#include <exception>
#include <utility>

#include "operator/joblist/joblists2.h"

class QTableWidget;

namespace kv::joblist {

// The form's section in the global store's file.
inline constexpr const char* kStateSection = "TJobListForm";

// The grid's columns: each at least its stored width and wide enough for its
// header and its values; the info column takes what the others leave.
void FitGridColumns(QTableWidget* grid, const std::array<int, kJobColumns>& stored);

// Runs the closing step of an update bracket on every way out; while an
// exception passes, a failing close is dropped so that the first one arrives.
template <class F>
class TClose {
public:
    explicit TClose(F f) : f_(std::move(f)), unwinding_(std::uncaught_exceptions()) {}
    ~TClose() noexcept(false) {
        if (std::uncaught_exceptions() > unwinding_) {
            try {
                f_();
            } catch (...) {
            }
        } else {
            f_();
        }
    }
    TClose(const TClose&) = delete;
    TClose& operator=(const TClose&) = delete;

private:
    F f_;
    int unwinding_;
};

}  // namespace kv::joblist
