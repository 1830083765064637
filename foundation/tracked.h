// Liveness of C++ objects that scripts hold handles to. A bound class derives
// from ScriptTracked; its destructor marks the shared cell dead, so a script
// that keeps a handle past the object's end gets "object no longer exists"
// instead of touching freed memory. Here rather than beside the engine because
// TObject derives from it; header only, so the model never links the engine.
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
    virtual ~ScriptTracked() {
        if (live_) live_->alive = false;
    }

    // The cell is created on the first handle, so objects never shown to a
    // script pay for one null pointer only.
    const std::shared_ptr<ScriptLiveCell>& LiveCell() const {
        if (!live_) live_ = std::make_shared<ScriptLiveCell>();
        return live_;
    }

private:
    mutable std::shared_ptr<ScriptLiveCell> live_;
};

}  // namespace kv
