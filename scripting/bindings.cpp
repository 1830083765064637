#include "scripting/bindings.h"

#include "platform/script/registry.h"

namespace kv {

void RegisterScriptBindings(ScriptRegistry& reg) {
    // The last unit's class marks a registry that has every unit already.
    if (reg.FindClass("TSelkDoc")) return;
    RegisterClassesImp(reg);
    RegisterGeobaseImp(reg);
    RegisterRefListsImp(reg);
    RegisterBaseObjsImp(reg);
    RegisterKonturenImp(reg);
    RegisterGlobalImp(reg);
    RegisterTypeBaseImp(reg);
    RegisterTypeItemImp(reg);
    RegisterTypeDispImp(reg);
    RegisterTypeBohrImp(reg);
    RegisterTypeCnt0Imp(reg);
    RegisterTypeCnt1Imp(reg);
    RegisterTypeCnt2Imp(reg);
    RegisterTypeDINImp(reg);
    RegisterTypePockImp(reg);
    RegisterTypeSaugImp(reg);
    RegisterSelkDocsImp(reg);
}

}  // namespace kv
