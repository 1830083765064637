#include "operator/timerpool.h"

#include <QObject>
#include <QTimer>

#include "foundation/speech.h"

namespace kv {

TTimerPool::TTimerPool(QObject* owner) : context_(std::make_unique<QObject>()) {
    // the pool frees its timers itself, before the owner's children go
    if (owner) context_->setParent(owner);
}

TTimerPool::~TTimerPool() { RemoveAll(); }

int TTimerPool::Add(TTriggerEvent onTrigger, int intervalMs, bool oneShot) {
    const int handle = next_++;
    auto* timer = new QTimer(context_.get());
    timer->setInterval(intervalMs < 0 ? 0 : intervalMs);
    timer->setSingleShot(oneShot);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, handle, oneShot, f = Spoken(std::move(onTrigger))] {
        // a one-shot leaves the pool before it runs, so its handler may add a new one
        TTriggerEvent run = f;
        if (oneShot) Remove(handle);
        if (run) run(handle);
    });
    timers_[handle] = timer;
    timer->start();
    return handle;
}

void TTimerPool::Remove(int handle) {
    auto it = timers_.find(handle);
    if (it == timers_.end()) return;
    QTimer* timer = it->second;
    timers_.erase(it);
    timer->stop();
    timer->deleteLater();
}

void TTimerPool::RemoveAll() {
    while (!timers_.empty()) Remove(timers_.begin()->first);
}

}  // namespace kv
