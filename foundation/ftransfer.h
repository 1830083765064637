// The small progress window of the part-program transfer and of the shutdown
// wait. The window itself is the operator station's (caption "Transfer", the
// label LbFileName, a progress bar 0 to 100); it registers its one instance here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

class TTransferForm {
public:
    virtual ~TTransferForm() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetFileName(const std::string& text) = 0;  // the label's caption
    virtual void SetProgress(int32_t percent) = 0;           // repaints the window at once
    virtual void Show() = 0;
    virtual void Close() = 0;
};

// The one window while the operator station has created it; none otherwise.
extern TTransferForm* TransferForm;

// Waits one step of the shutdown; false when the wait is to end at once.
using TShutdownStep = std::function<bool(int32_t ms)>;
// The wait at the end of the program: WaitMSecEnd in steps of 100 ms (the
// number of steps rounded half to even, at least one), the progress shown in
// the transfer window when it exists. No events are processed meanwhile; each
// step sleeps, or waits through `step`, which may end the wait early.
void ShowShutdown(const TShutdownStep& step = {});
// The number of 100 ms steps ShowShutdown waits; 0 without a wait.
int32_t ShutdownSteps(int32_t waitMSecEnd);

}  // namespace kv
