// The NC generation job: the panel program draws into its generator on the main
// thread, the generation runs on the worker (or at once when NC threads are
// off), and its error reports and completion reach the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ncglobal.h"
#include "machine/jobthread.h"
#include "machine/nc_base.h"

namespace kv {

class INcDrawTarget;
class TMachine;
class TxNcGen;

class TNcGenerator : public TThreadJob {
public:
    using TFinishedEvent = std::function<void(TNcGenerator* job)>;

    TNcGenerator();
    // Releases the machine when the job still holds it (a worker stopped mid-job).
    ~TNcGenerator() override;

    // Main thread: lets the panel program draw itself into the generator.
    void DrawPanel(const std::function<void(INcDrawTarget& target)>& draw);
    // Runs the job: on the global worker when NC threads are on, else at once
    // (OnFinished has run when it returns). Takes the job: the worker frees it
    // after its Done, a run at once before Start returns. Whether it runs on the
    // worker, and on which machine (the current one), is fixed here.
    static void Start(std::unique_ptr<TNcGenerator> job);
    // Any thread: the generation stops at its next check; the job still
    // completes (not succeeded) and fires OnFinished. Never frees the job.
    void Cancel() override;

    void Execute() override;
    // Main thread: releases the machine, hands over the error reports, then
    // fires OnFinished and OnDone. An error handler that raises stops none of
    // them; its exception is passed on after OnDone.
    void Done() override;
    // Worker thread: an operation for which no tool fits. Kept until Done
    // delivers it to OnError on the main thread.
    virtual void ReportError(int32_t itemRef, int32_t subIndex, int32_t code);

    std::string ProgramName;
    TFinishedEvent OnFinished;
    TNcErrorEvent OnError;

    TxNcGen& Generator() { return *generator_; }
    bool Succeeded() const { return succeeded_.load(); }
    bool Cancelled() const { return cancel_.load(); }
    bool Threaded() const { return threaded_; }

private:
    struct TReport {
        int32_t ItemRef, SubIndex, Code;
    };

    std::unique_ptr<TxNcGen> generator_;
    // What the generation reads of the settings, taken on the main thread when
    // the job is made and again when it starts: the job keeps them to its end,
    // however the settings are read anew meanwhile.
    TNcSettings settings_ = NcSettingsNow();
    TMachine* machine_ = nullptr;
    bool started_ = false;
    bool threaded_ = false;
    bool counted_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> succeeded_{false};
    std::atomic<bool> holdsMachine_{false};
    std::mutex reportsMutex_;
    std::vector<TReport> reports_;
};

}  // namespace kv
