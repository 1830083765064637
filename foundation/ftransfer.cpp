/*
 * Delays the program's end by a configured time, split into 100 ms steps, with progress shown if a
 * transfer window is registered.
 */
#include "foundation/ftransfer.h"

#include <chrono>
#include <thread>

#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"

namespace kv {

TTransferForm* TransferForm = nullptr;

int32_t ShutdownSteps(int32_t waitMSecEnd) {
    if (waitMSecEnd <= 0) return 0;
    // 250 ms gives 2.5 and so 2 steps; 40 ms rounds to 0 and is raised to 1.
    int64_t n = Round(static_cast<Extended>(waitMSecEnd) / 100);
    return n < 1 ? 1 : static_cast<int32_t>(n);
}

void ShowShutdown(const TShutdownStep& step) {
    TTransferForm* form = TransferForm;
    if (form) {
        form->SetCaption("Shutdown");
        form->SetFileName("Korvane wird beendet...");
        form->SetProgress(0);
        form->Show();
    }
    try {
        const int32_t n = ShutdownSteps(WaitMSecEnd);
        if (n > 0) WriteExceptLog("Shutdown: waiting " + IntToStr(WaitMSecEnd) + " ms ([System] WaitMSecEnd)");
        for (int32_t i = 1; i <= n; ++i) {
            if (!step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            else if (!step(100))
                break;
            // Set after the step has passed: with n = 3 the bar reads 33, 67, 100.
            if (form) form->SetProgress(static_cast<int32_t>(Round(static_cast<Extended>(i) * 100 / n)));
        }
    } catch (...) {
        // A throwing step must not leave the window open.
        if (form) form->Close();
        throw;
    }
    if (form) form->Close();
}

}  // namespace kv
