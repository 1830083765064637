// The rules the item binding units share: the draw target a script names (a
// view only while it is painted), the item class behind a script class, and
// whether an item a script hands to a structure is held in its tree already.
#pragma once

#include "items/typebase.h"

namespace kv {

class ScriptClass;

// A view (only while it is being painted), a display list or a contour; else none.
TDrawTarget ScriptDrawTarget(TObject* o);
// The registered item class of that script class, or none.
TItemClass ScriptItemClass(const ScriptClass& k);
// Whether the item is an element somewhere in the panel program (or the
// script's tree of groups) that `structure` belongs to: giving it to the
// structure moves it within one owner.
bool HeldInTreeOf(const TItemBase* structure, const TItemBase& item);

}  // namespace kv
