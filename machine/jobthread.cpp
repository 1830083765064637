/*
 * Runs queued jobs one after another on a worker thread and tells the main thread about them.
 * AddJob fills the queue and starts the thread; Loop takes the front job and sends its notices
 * through Synchronize, which blocks the worker until the main thread has run them. The queue, the
 * current job, the pending call and the last error are shared under the mutex of Impl, while each
 * call has a mutex of its own. Stop sets the terminated flag that both waits of the worker test,
 * then joins the thread.
 */
#include "machine/jobthread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/executor.h"
#include "foundation/guarded.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

void TThreadJob::Done() {
    if (OnDone) OnDone(this);
}

void TThreadJob::SetFailed(const std::string& text) {
    error_ = text;
    failed_.store(true);
}

namespace {

// One notice handed to the main thread. The worker waits for it to end, or,
// when the thread is stopped before the notice began, leaves it unrun.
struct TSyncCall {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

}  // namespace

struct TJobThread::Impl {
    mutable std::mutex m;
    std::condition_variable wake;
    std::deque<std::unique_ptr<TThreadJob>> queue;
    TThreadJob* current = nullptr;
    std::shared_ptr<TSyncCall> call;
    std::atomic<bool> terminated{false};
    std::thread thread;
    std::string lastError;
};

TJobThread::TJobThread(TJobThreadEvent onJobDone) : OnJobDone(std::move(onJobDone)), d_(std::make_unique<Impl>()) {}

TJobThread::~TJobThread() { Stop(); }

void TJobThread::AddJob(std::unique_ptr<TThreadJob> job) {
    KV_CHECK(job != nullptr);
    job->speech_ = CurrentSpeech();
    {
        std::lock_guard lock(d_->m);
        KV_CHECK(!d_->terminated.load());
        d_->queue.push_back(std::move(job));
        // Started under the lock, so two threads adding a first job at the same time cannot both
        // start a worker.
        if (!d_->thread.joinable()) d_->thread = std::thread([this] { Loop(); });
    }
    d_->wake.notify_all();
}

void TJobThread::Stop() {
    std::shared_ptr<TSyncCall> call;
    {
        std::lock_guard lock(d_->m);
        d_->terminated.store(true);
        // The worker resets current under this same mutex before it frees the job, so the pointer
        // is alive here.
        if (d_->current) d_->current->Cancel();
        call = d_->call;
    }
    d_->wake.notify_all();
    if (call) {
        // Taking the call's mutex first keeps the wake-up from falling between the worker's test
        // of its condition and its going to sleep.
        std::lock_guard lock(call->m);
        call->cv.notify_all();
    }
    if (d_->thread.joinable()) d_->thread.join();
    // Declared outside the lock, so the jobs' destructors run after the mutex is released.
    std::deque<std::unique_ptr<TThreadJob>> rest;
    {
        std::lock_guard lock(d_->m);
        rest.swap(d_->queue);
    }
}

int TJobThread::PendingJobs() const {
    std::lock_guard lock(d_->m);
    // A running job stays at the front of the queue until it is finished, so it is counted too.
    return static_cast<int>(d_->queue.size());
}

std::string TJobThread::LastError() const {
    std::lock_guard lock(d_->m);
    return d_->lastError;
}

void TJobThread::JobDone(TThreadJob& job) {
    if (OnJobDone) OnJobDone(this, &job);
}

void TJobThread::HandleError() { ShowException(Exception(LastError())); }

void TJobThread::JobStart() {
    TThreadJob* job;
    {
        std::lock_guard lock(d_->m);
        job = d_->current;
    }
    if (OnJobStart) OnJobStart(this, job);
}

void TJobThread::QueueEmpty() {
    if (OnQueueEmpty) OnQueueEmpty(this, nullptr);
}

bool TJobThread::Synchronize(const std::function<void()>& fn) {
    std::shared_ptr<IMainExecutor> executor = MainExecutor();
    auto call = std::make_shared<TSyncCall>();
    {
        std::lock_guard lock(d_->m);
        // Tested and registered under the mutex Stop holds when it sets the flag: either Stop
        // finds this call and wakes it, or the call is refused here.
        if (d_->terminated.load()) return false;
        d_->call = call;
    }
    // The call and fn are captured by value, because an abandoned notice may still be executed
    // after Synchronize has returned.
    executor->Post([call, fn] {
        {
            std::lock_guard lock(call->m);
            if (call->abandoned) return;
            call->started = true;
        }
        // No exception leaves a posted function: it has no caller to go to.
        Guarded(nullptr, false, fn);
        std::lock_guard lock(call->m);
        call->done = true;
        call->cv.notify_all();
    });
    bool ran;
    {
        std::unique_lock lock(call->m);
        // Once fn has started, a stop no longer ends the wait: fn may be using the job and this
        // object.
        call->cv.wait(lock, [&] { return call->done || (d_->terminated.load() && !call->started); });
        ran = call->done;
        if (!ran) call->abandoned = true;
    }
    std::lock_guard lock(d_->m);
    d_->call.reset();
    return ran;
}

void TJobThread::Loop() {
    while (!d_->terminated.load()) {
        TThreadJob* job = nullptr;
        {
            std::lock_guard lock(d_->m);
            // Only looked at, not taken out: the queue goes on owning the job while it runs.
            if (!d_->queue.empty()) job = d_->queue.front().get();
            d_->current = job;
        }
        if (!job) {
            if (OnQueueEmpty) Synchronize([this] { QueueEmpty(); });
            std::unique_lock lock(d_->m);
            d_->wake.wait(lock, [this] { return d_->terminated.load() || !d_->queue.empty(); });
            continue;
        }
        // what the job says, here and in its notices (they post from here), in its speech
        TSpeakerScope speaking(job->speech_);
        if (OnJobStart && !Synchronize([this] { JobStart(); })) break;
        // the language the failure is worded in as it is raised
        std::string said;
        try {
            RunJob(*job);
        } catch (const std::exception& e) {
            said = SpokenLanguage();
            job->SetFailed(e.what());
        } catch (...) {
            said = SpokenLanguage();
            job->SetFailed("unknown error");
        }
        // A stopped job leaves without its JobDone; it is still in the queue, and Stop frees it
        // after the join.
        if (d_->terminated.load()) break;
        if (job->Failed()) {
            {
                std::lock_guard lock(d_->m);
                d_->lastError = job->ErrorText();
            }
            // its box speaks the failure's language, though its window has
            // switched to another since (its control reported one)
            if (!Synchronize([this, said] { InSpeech(MakeSpeech(said), [this] { HandleError(); }); })) break;
        }
        if (!Synchronize([this, job] { JobDone(*job); })) break;
        AfterJob(*job);
        // Frees the job at the end of this pass, after the lock has been released.
        std::unique_ptr<TThreadJob> finished;
        {
            std::lock_guard lock(d_->m);
            finished = std::move(d_->queue.front());
            d_->queue.pop_front();
            d_->current = nullptr;
        }
    }
    std::lock_guard lock(d_->m);
    d_->current = nullptr;
}

TMultiJobThread::~TMultiJobThread() { Stop(); }

void TMultiJobThread::AddJob(std::unique_ptr<TThreadJob> job) {
    KV_CHECK(job != nullptr);
    // Set before the base class queues the job, since the worker may run it at once.
    job->thread_ = this;
    job->state_.store(0);
    TJobThread::AddJob(std::move(job));
}

void TMultiJobThread::RunJob(TThreadJob& job) {
    job.state_.store(1);
    try {
        job.Execute();
    } catch (...) {
        // A failed job also counts as finished running; the exception goes on to Loop, which
        // records its text.
        job.state_.store(2);
        throw;
    }
    job.state_.store(2);
}

void TMultiJobThread::JobDone(TThreadJob& job) {
    TJobThread::JobDone(job);
    job.Done();
}

namespace {
std::mutex g_workerMutex;
std::unique_ptr<TMultiJobThread> g_worker;
}  // namespace

TMultiJobThread& GlobalJobThread() {
    std::lock_guard lock(g_workerMutex);
    if (!g_worker) g_worker = std::make_unique<TMultiJobThread>();
    return *g_worker;
}

void DoneGlobalJobThread() {
    std::unique_ptr<TMultiJobThread> worker;
    {
        std::lock_guard lock(g_workerMutex);
        // Moved out first, so the mutex is not held while Stop waits for the worker.
        worker = std::move(g_worker);
    }
    if (worker) worker->Stop();
}

}  // namespace kv
