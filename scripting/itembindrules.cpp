#include "scripting/itembindrules.h"

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/itemregistry.h"
#include "platform/script/scriptbind.h"
#include "scripting/bindrules.h"

namespace kv {

TDrawTarget ScriptDrawTarget(TObject* o) {
    if (auto* w = dynamic_cast<TRealWorld*>(o)) return CanDrawInto(*w) ? TDrawTarget(w) : TDrawTarget();
    if (auto* d = dynamic_cast<TDispList*>(o)) return TDrawTarget(d);
    if (auto* k = dynamic_cast<TKontur*>(o)) return TDrawTarget(k);
    return TDrawTarget();
}

// One structure: the same tree, or the same list no item owns. A list a script
// made belongs to no tree, whatever its parent item.
bool HeldInTreeOf(const TItemBase* structure, const TItemBase& item) {
    return structure && item.ParentList() && TItemList::TopOf(structure) == TItemList::TopOf(&item);
}

TItemClass ScriptItemClass(const ScriptClass& k) {
    if (!ItemRegistry) return nullptr;
    for (const auto& [id, cls] : ItemRegistry->Classes())
        if (cls && k.Name() == cls->Name) return cls;
    return nullptr;
}

}  // namespace kv
