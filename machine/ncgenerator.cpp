#include "machine/ncgenerator.h"

#include <chrono>
#include <exception>
#include <thread>

#include "foundation/executor.h"
#include "foundation/global.h"
#include "machine/maschine.h"
#include "machine/txncgen.h"

namespace kv {

namespace {
// How often a queued generation looks whether the machine has become free.
constexpr auto kBusyPoll = std::chrono::milliseconds(100);
}  // namespace

TNcGenerator::TNcGenerator() : generator_(std::make_unique<TxNcGen>()) {
    generator_->OnError = [this](int32_t itemRef, int32_t subIndex, int32_t code) {
        ReportError(itemRef, subIndex, code);
    };
}

TNcGenerator::~TNcGenerator() {
    if (holdsMachine_.exchange(false) && machine_) machine_->ReleaseNcBusy(this);
    if (counted_) EndNcGeneration();
}

void TNcGenerator::DrawPanel(const std::function<void(INcDrawTarget&)>& draw) {
    if (draw) draw(*generator_);
}

void TNcGenerator::Start(std::unique_ptr<TNcGenerator> job) {
    KV_CHECK(job != nullptr);
    job->threaded_ = UseNcThreads;
    job->machine_ = CurrentMachine();
    job->settings_ = NcSettingsNow();
    job->started_ = true;
    BeginNcGeneration();
    job->counted_ = true;
    if (job->threaded_) {
        GlobalJobThread().AddJob(std::move(job));
        return;
    }
    try {
        job->Execute();
    } catch (const std::exception& e) {
        job->SetFailed(e.what());
        ShowException(e);
    }
    job->Done();
}

void TNcGenerator::Cancel() {
    cancel_.store(true);
    generator_->Cancel();
}

void TNcGenerator::Execute() {
    succeeded_.store(false);
    if (!started_) {
        // Queued on a worker by hand rather than through Start.
        threaded_ = Thread() != nullptr;
        machine_ = CurrentMachine();
        started_ = true;
    }
    if (!machine_) return;
    while (!machine_->TryAcquireNcBusy(this)) {
        if (Cancelled() || !threaded_) return;
        std::this_thread::sleep_for(kBusyPoll);
    }
    holdsMachine_.store(true);
    // The last job's program is not this one's, whether or not this one gets
    // as far as opening its own.
    machine_->ForgetProgram();
    const TNcSettingsScope settings(settings_);
    bool ok = false;
    if (!Cancelled()) ok = generator_->SetProgramName(ProgramName);
    if (!Cancelled() && ok) ok = generator_->Generate(machine_);
    succeeded_.store(ok && !Cancelled());
}

void TNcGenerator::Done() {
    // The machine is free before anyone hears of the end, so that a completion
    // handler can start the next side of the panel at once.
    if (holdsMachine_.exchange(false) && machine_) machine_->ReleaseNcBusy(this);
    if (counted_) {
        counted_ = false;
        EndNcGeneration();
    }
    std::vector<TReport> reports;
    {
        std::lock_guard lock(reportsMutex_);
        reports.swap(reports_);
    }
    // A report its handler cannot take stops neither the other reports nor the
    // end of the job: whoever waits for OnFinished must hear it. The first such
    // error is passed on afterwards.
    std::exception_ptr failed;
    if (OnError)
        for (const TReport& r : reports) {
            try {
                OnError(r.ItemRef, r.SubIndex, r.Code);
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        }
    TFinishedEvent finished = std::move(OnFinished);
    OnFinished = nullptr;
    OnError = nullptr;
    if (finished) finished(this);
    TThreadJob::Done();
    if (failed) std::rethrow_exception(failed);
}

void TNcGenerator::ReportError(int32_t itemRef, int32_t subIndex, int32_t code) {
    std::lock_guard lock(reportsMutex_);
    reports_.push_back({itemRef, subIndex, code});
}

}  // namespace kv
