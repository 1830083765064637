/*
 * Tells whether a world has a canvas with an active painter, and fills a script registry by
 * running the binding units one after another.
 */
#include "scripting/bindsupport.h"

#include <QPainter>

#include "foundation/realwrld.h"
#include "scripting/bindings.h"

namespace kv {

bool CanDrawInto(const TRealWorld& world) {
    return world.Canvas && world.Canvas->Painter() && world.Canvas->Painter()->isActive();
}

void RegisterScriptBindings(ScriptRegistry& reg) {
    // Goes first: RegisterGlobalImp later binds TMyIniFile with TCustomIniFile, registered here,
    // as its base.
    RegisterClassesImp(reg);
    RegisterGeobaseImp(reg);
    RegisterRefListsImp(reg);
    RegisterBaseObjsImp(reg);
    RegisterKonturenImp(reg);
    RegisterGlobalImp(reg);
}

}  // namespace kv
