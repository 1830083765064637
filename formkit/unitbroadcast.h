// The length-unit broadcast: a change of either global length unit reaches every
// subscription in that unit's list, so every open length field shows the new unit.
#pragma once

namespace kv {

class TObject;

// Calls Update (sender: the unit) of each subscription of the unit that changed.
// The global store's change handler forwards here.
void BroadcastLengUnitChange(TObject* sender);
// Installs BroadcastLengUnitChange as the change handler of both length units,
// unless another handler is installed already; Done removes it again.
void LengUnitBroadcastInit();
void LengUnitBroadcastDone();

}  // namespace kv
