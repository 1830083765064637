// What the item binding units share: the draw target a script names (a view
// only while it is painted) and the item class behind a script class.
#pragma once

#include "items/typebase.h"

namespace kv {

class ScriptClass;

// A view (only while it is being painted), a display list or a contour; else none.
TDrawTarget ScriptDrawTarget(TObject* o);
// The registered item class of that script class, or none.
TItemClass ScriptItemClass(const ScriptClass& k);

}  // namespace kv
