/*
 * Tells whether a view can be painted at the moment, and wraps an object's change and evaluation
 * hooks so that they check the owner's live cell before each call.
 */
#include "scripting/bindrules.h"

#include <QPainter>

#include "foundation/realwrld.h"

namespace kv {

bool CanDrawInto(const TRealWorld& world) {
    return world.Canvas && world.Canvas->Painter() && world.Canvas->Painter()->isActive();
}

void GuardLinksTo(TBaseObject* owner, TBaseObject* o) {
    if (!owner || !o) return;
    // Both lambdas share the cell, so it outlives the owner it reports on.
    std::shared_ptr<ScriptLiveCell> cell = owner->LiveCell();
    if (o->OnChange)
        o->OnChange = [cell, f = std::move(o->OnChange)](TObject* sender) {
            if (cell->alive) f(sender);
        };
    auto* c = dynamic_cast<TChangingObject*>(o);
    if (c && c->Evaluator)
        c->Evaluator = [cell, f = std::move(c->Evaluator)](const std::string& text) {
            return cell->alive ? f(text) : std::string();
        };
}

}  // namespace kv
