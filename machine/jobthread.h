// The worker thread that NC generation runs on: jobs taken one at a time from a
// queue, their start, end and error notices run on the main thread through the
// main executor while the worker waits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/speech.h"

namespace kv {

class TJobThread;
class TThreadJob;

using TJobThreadEvent = std::function<void(TJobThread* thread, TThreadJob* job)>;

// One piece of work for the worker. States: 0 queued, 1 running, 2 finished running.
class TThreadJob {
public:
    TThreadJob() = default;
    virtual ~TThreadJob() = default;
    TThreadJob(const TThreadJob&) = delete;
    TThreadJob& operator=(const TThreadJob&) = delete;

    // The work itself, on the worker thread (or on the main thread when run at once).
    virtual void Execute() = 0;
    // On the main thread when the job has run, also after it failed: fires OnDone.
    virtual void Done();
    // Asks a running job to end early; the worker calls it when it is stopped.
    virtual void Cancel() {}

    std::function<void(TThreadJob* job)> OnDone;

    TJobThread* Thread() const { return thread_; }
    int State() const { return state_.load(); }
    // Set when Execute raised; ErrorText tells why.
    bool Failed() const { return failed_.load(); }
    const std::string& ErrorText() const { return error_; }

protected:
    // Records a failure of Execute (the worker and a synchronous run call it).
    void SetFailed(const std::string& text);

private:
    friend class TJobThread;
    friend class TMultiJobThread;
    TJobThread* thread_ = nullptr;
    TSpeech speech_;  // where it was added: it runs, and its notices are told, in it
    std::atomic<int> state_{0};
    std::atomic<bool> failed_{false};
    std::string error_;
};

// A worker thread with a job queue. The thread starts with the first job and
// waits idle while the queue is empty. A job that raises is marked failed, the
// error is shown on the main thread, the job still gets its JobDone and the
// worker goes on with the next job.
class TJobThread {
public:
    explicit TJobThread(TJobThreadEvent onJobDone = nullptr);
    // Stops the thread; jobs still queued are freed without their JobDone. A
    // derived class stops in its own destructor, before its RunJob is gone.
    virtual ~TJobThread();
    TJobThread(const TJobThread&) = delete;
    TJobThread& operator=(const TJobThread&) = delete;

    // Queues the job (the queue owns it) and wakes the worker. The job runs,
    // and its notices are told, in the speech current here (Spoken).
    virtual void AddJob(std::unique_ptr<TThreadJob> job);
    // Asks the thread to end and waits for it: a running job is cancelled and
    // finishes its Execute without JobDone; a notice not yet running on the
    // main thread is dropped. Not to be called from one of this thread's notices.
    void Stop();

    TJobThreadEvent OnJobDone;
    TJobThreadEvent OnJobStart;
    TJobThreadEvent OnQueueEmpty;

    // Jobs queued or running.
    int PendingJobs() const;
    // The text of the last job error.
    std::string LastError() const;

protected:
    // Worker thread: runs one job.
    virtual void RunJob(TThreadJob& job) = 0;
    // Main thread: fires OnJobDone.
    virtual void JobDone(TThreadJob& job);
    // Worker thread, after JobDone.
    virtual void AfterJob(TThreadJob& job) {}
    // Main thread: shows the last error.
    virtual void HandleError();
    // Main thread: fires OnJobStart.
    virtual void JobStart();
    // Main thread: fires OnQueueEmpty.
    virtual void QueueEmpty();

private:
    struct Impl;
    void Loop();
    // Runs fn on the main thread and waits for it; false when Stop came first.
    bool Synchronize(const std::function<void()>& fn);

    std::unique_ptr<Impl> d_;
};

// The worker of TThreadJob objects.
class TMultiJobThread : public TJobThread {
public:
    using TJobThread::TJobThread;
    ~TMultiJobThread() override;
    void AddJob(std::unique_ptr<TThreadJob> job) override;

protected:
    void RunJob(TThreadJob& job) override;
    // Fires OnJobDone, then the job's Done.
    void JobDone(TThreadJob& job) override;
};

// The one worker of the program, created on first use.
TMultiJobThread& GlobalJobThread();
// End of the program: stops the worker and frees it.
void DoneGlobalJobThread();

}  // namespace kv
