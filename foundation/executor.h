// The one way work done on another thread reaches the main thread: the program
// posts through the Qt event loop, tests and tools without one drive a pump.
// What it runs is guarded: a failure goes to the exception display (guarded.h).
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "foundation/guarded.h"
#include "foundation/speech.h"

namespace kv {

class IMainExecutor {
public:
    virtual ~IMainExecutor() = default;
    // Queues fn to run later on the main thread; callable from any thread. It
    // runs in the speech current where it was posted (Spoken), and so is what
    // it raises shown.
    void Post(std::function<void()> fn);
    // True on the thread that runs the posted functions.
    virtual bool IsMainThread() const = 0;

protected:
    virtual void Queue(std::function<void()> fn) = 0;
};

// Posts as queued invocations on the application object, so they run in the
// main thread's event loop. Built before the application object, the thread
// that builds it counts as the main thread.
std::shared_ptr<IMainExecutor> NewQtExecutor();

// A queue that the thread which built it works off with Pump.
class TPumpExecutor : public IMainExecutor {
public:
    TPumpExecutor();
    ~TPumpExecutor() override;
    bool IsMainThread() const override;
    // Runs what is queued, including what those functions post; answers how many ran.
    int Pump();
    // Pumps until done() holds or timeoutMs have passed; answers done().
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

protected:
    void Queue(std::function<void()> fn) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The program's executor: a Qt executor until one is set; never empty.
std::shared_ptr<IMainExecutor> MainExecutor();
// Installs an executor (none: back to the Qt one); answers the previous one.
std::shared_ptr<IMainExecutor> SetMainExecutor(std::shared_ptr<IMainExecutor> executor);

}  // namespace kv
