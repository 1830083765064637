/*
 * Routes a change of either global length unit to that unit's own subscribers, with a flag that
 * makes a repeated install or removal do nothing.
 */
#include "formkit/unitbroadcast.h"

#include "foundation/lengunits.h"

namespace kv {

namespace {
bool installed = false;
}  // namespace

void BroadcastLengUnitChange(TObject* sender) {
    if (auto* unit = dynamic_cast<TLengUnit*>(sender)) unit->NotifySubscribers();
}

void LengUnitBroadcastInit() {
    if (installed) return;
    for (TLengUnit* u : {&g_LengUnit, &g_EditLengUnit})
        if (!u->OnChange) u->SetOnChange(&BroadcastLengUnitChange);
    installed = true;
}

void LengUnitBroadcastDone() {
    if (!installed) return;
    for (TLengUnit* u : {&g_LengUnit, &g_EditLengUnit}) {
        // target gives null for a handler of another type, so someone else's handler stays in
        // place.
        auto* f = u->OnChange.target<void (*)(TObject*)>();
        if (f && *f == &BroadcastLengUnitChange) u->SetOnChange(nullptr);
    }
    installed = false;
}

}  // namespace kv
