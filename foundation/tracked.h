// Liveness of C++ objects that scripts and non-owning holders keep. A bound
// class derives from ScriptTracked; its destructor marks the shared cell dead,
// so a script that keeps a handle past the object's end gets "object no longer
// exists", and a TWatched pointer reads nil, instead of touching freed memory.
// Here rather than beside the engine because TObject derives from it; header
// only, so the model never links the engine.
#pragma once

#include <memory>

namespace kv {

struct ScriptLiveCell {
    bool alive = true;
};

class ScriptTracked {
public:
    ScriptTracked() = default;
    // A copy is a new object: it gets its own cell when a script first sees it.
    ScriptTracked(const ScriptTracked&) noexcept {}
    ScriptTracked& operator=(const ScriptTracked&) noexcept { return *this; }
    virtual ~ScriptTracked() { Expire(); }

    // The cell is created on the first handle, so objects never shown to a
    // script pay for one null pointer only.
    const std::shared_ptr<ScriptLiveCell>& LiveCell() const {
        if (!live_) live_ = std::make_shared<ScriptLiveCell>();
        return live_;
    }

    // Marks the object gone before its destructors are through: a class whose
    // destructor tells others of its end calls it first, so what they hold of
    // it already reads nil.
    void Expire() noexcept {
        if (live_) live_->alive = false;
    }

    // A link the object was given that leads to an object gone since (a
    // parent), in words ("its parent is gone"); none while every such link
    // leads to a live object. A script may read such an object, not work with
    // it or hand it to work.
    virtual const char* GoneLink() const noexcept { return nullptr; }

private:
    mutable std::shared_ptr<ScriptLiveCell> live_;
};

// The one way to hold an object one does not own: reads nil once the object is
// gone (or has begun to go). The object's cell is made on the first watch.
template <class T>
class TWatched {
public:
    TWatched() = default;
    TWatched(T* p) { Reset(p); }  // NOLINT: a plain pointer converts
    TWatched& operator=(T* p) {
        Reset(p);
        return *this;
    }
    void Reset(T* p = nullptr) {
        p_ = p;
        if (p) live_ = p->LiveCell();
        else live_.reset();
    }
    T* Get() const { return p_ && live_->alive ? p_ : nullptr; }
    operator T*() const { return Get(); }  // NOLINT
    T* operator->() const { return Get(); }
    // Identity with an object, also one that is gone: for dropping what was kept
    // of it. Never read through.
    bool Is(const void* p) const { return p_ && p_ == p; }
    // Whether an object was given (it may be gone since).
    bool Watching() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
    std::shared_ptr<ScriptLiveCell> live_;
};

}  // namespace kv
