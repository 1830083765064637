// A pool of timers on the main thread, each trigger named by a handle: the
// operator forms blink their lamps, sample the PLC and retry requests and
// table switches through one.
#pragma once

#include <functional>
#include <map>
#include <memory>

class QObject;
class QTimer;

namespace kv {

class TTimerPool {
public:
    using TTriggerEvent = std::function<void(int handle)>;

    // The timers belong to the owner (when given) and go with it.
    explicit TTimerPool(QObject* owner = nullptr);
    ~TTimerPool();
    TTimerPool(const TTimerPool&) = delete;
    TTimerPool& operator=(const TTimerPool&) = delete;

    // A trigger every interval (once for a one-shot, which then leaves the
    // pool); the handle is 0 or more and never reused. It runs in the speech
    // current where it was added (Spoken).
    int Add(TTriggerEvent onTrigger, int intervalMs, bool oneShot = false);
    void Remove(int handle);  // unknown handles are ignored
    void RemoveAll();
    bool Has(int handle) const { return timers_.count(handle) != 0; }
    int Count() const { return int(timers_.size()); }

private:
    std::unique_ptr<QObject> context_;
    std::map<int, QTimer*> timers_;
    int next_ = 0;
};

}  // namespace kv
