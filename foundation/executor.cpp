/*
 * Carries functions from other threads to the main thread. Post wraps a function in Guarded and
 * Spoken on the posting thread and hands it to Queue, which each executor implements. The Qt
 * executor turns it into a queued call on the application object; the pump executor keeps it in a
 * deque until its own thread calls Pump. MainExecutor and SetMainExecutor share one global
 * executor under g_mutex.
 */
#include "foundation/executor.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/guarded.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

class TQtExecutor : public IMainExecutor {
public:
    TQtExecutor() : builder_(std::this_thread::get_id()) {}

    bool IsMainThread() const override {
        // Once the application object exists, its thread decides; before that, the thread that
        // built this executor does.
        if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
        return std::this_thread::get_id() == builder_;
    }

protected:
    void Queue(std::function<void()> fn) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) throw Exception("no application to run on the main thread");
        QMetaObject::invokeMethod(app, [fn = std::move(fn)] { Guarded(nullptr, false, fn); }, Qt::QueuedConnection);
    }

private:
    std::thread::id builder_;
};

std::mutex g_mutex;
std::shared_ptr<IMainExecutor> g_executor;

}  // namespace

// Guarded sits inside Spoken, so a failure is also shown in the poster's speech.
void IMainExecutor::Post(std::function<void()> fn) {
    Queue(Spoken([fn = std::move(fn)] { Guarded(nullptr, false, fn); }));
}

std::shared_ptr<IMainExecutor> NewQtExecutor() { return std::make_shared<TQtExecutor>(); }

struct TPumpExecutor::Impl {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::thread::id main = std::this_thread::get_id();
};

TPumpExecutor::TPumpExecutor() : d_(std::make_unique<Impl>()) {}
TPumpExecutor::~TPumpExecutor() = default;

void TPumpExecutor::Queue(std::function<void()> fn) {
    {
        std::lock_guard lock(d_->m);
        d_->queue.push_back(std::move(fn));
    }
    d_->cv.notify_all();
}

bool TPumpExecutor::IsMainThread() const { return std::this_thread::get_id() == d_->main; }

// The lock is released before fn runs, so fn may post again without deadlock. Pump returns only on
// an empty queue: a function that reposts itself each time keeps it here.
int TPumpExecutor::Pump() {
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(d_->m);
            if (d_->queue.empty()) return ran;
            fn = std::move(d_->queue.front());
            d_->queue.pop_front();
        }
        Guarded(nullptr, false, fn);  // to the exception display
        ++ran;
    }
}

// done() is tested at least once, even with a timeout of 0. The time limit is checked only between
// pumps, so a long function can overrun it.
bool TPumpExecutor::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Pump();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        // Wakes on a post, and now and then for a condition that changes without one.
        std::unique_lock lock(d_->m);
        d_->cv.wait_until(lock, std::min(end, now + std::chrono::milliseconds(5)), [this] { return !d_->queue.empty(); });
    }
}

std::shared_ptr<IMainExecutor> MainExecutor() {
    std::lock_guard lock(g_mutex);
    if (!g_executor) g_executor = NewQtExecutor();
    return g_executor;
}

// The answer is empty when no executor was set or asked for before.
std::shared_ptr<IMainExecutor> SetMainExecutor(std::shared_ptr<IMainExecutor> executor) {
    std::lock_guard lock(g_mutex);
    std::shared_ptr<IMainExecutor> previous = std::move(g_executor);
    g_executor = executor ? std::move(executor) : NewQtExecutor();
    return previous;
}

}  // namespace kv
