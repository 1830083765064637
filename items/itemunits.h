// Start-up of the item units: the registry first, then every item type's
// classes in the documented unit order; and back. Above every item type, so no
// item type includes it.
#pragma once

namespace kv {

void InitItemUnits();
void DoneItemUnits();

}  // namespace kv
