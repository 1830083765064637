// TypeBohr_imp: drillings and hole rows. Their parameters are expression
// objects and point references, read only: a script changes a depth through
// `Depth.Value` or `Depth.Expression`, never by replacing the object.
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/realwrld.h"
#include "items/typebohr.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

// Publishes the drilling items to scripts through one binder on the given registry, tying each C++
// class to a script name and a parent class. A property bound with a getter alone can be read but
// not assigned; one with a getter and setter pair sends writes through the item's own setter.
// Binding runs from general to special, so TItemBohrung precedes the classes naming it as parent,
// and TItemLochreihe precedes its own two.
void RegisterTypeBohrImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindClass<TItemBohrung, TItemBase>(b, "TItemBohrung")
        .Property("Cycle", &TItemBohrung::Cycle)
        .Property("Tooltype", &TItemBohrung::Tooltype)
        .Property("Depth", &TItemBohrung::Depth)
        .Property("Diameter", &TItemBohrung::Diameter)
        .Property("Feed", &TItemBohrung::Feed)
        .Property("Pos", &TItemBohrung::Pos)
        .Property("Direction", &TItemBohrung::Direction, &TItemBohrung::SetDirection)
        .Property("Drehung", &TItemBohrung::GetDrehung, &TItemBohrung::SetDrehung)
        .Property("Neigung", &TItemBohrung::GetNeigung, &TItemBohrung::SetNeigung)
        .Property("MirX", &TItemBohrung::MirX, &TItemBohrung::SetMirX)
        .Property("MirY", &TItemBohrung::MirY, &TItemBohrung::SetMirY)
        .Property("MirZ", &TItemBohrung::MirZ, &TItemBohrung::SetMirZ)
        .Property("Through", &TItemBohrung::Through, &TItemBohrung::SetThrough);
    BindClass<TItemVert, TItemBohrung>(b, "TItemVert").Property("Bottom", &TItemVert::Bottom, &TItemVert::SetBottom);
    // Adds no members, so beyond its name a script sees here what the parent class offers.
    BindClass<TItemHori, TItemBohrung>(b, "TItemHori");
    // ChkA and PosA take an index from the script, and only ChkA can be written. Count has a
    // getter alone, whereas C_Count also accepts assignment.
    BindClass<TItemLochreihe, TItemBohrung>(b, "TItemLochreihe")
        .Property("AdjType", &TItemLochreihe::AdjType, &TItemLochreihe::SetAdjType)
        .Property("Richtung", &TItemLochreihe::Richtung, &TItemLochreihe::SetRichtung)
        .IndexedProperty("ChkA", &TItemLochreihe::ChkA, &TItemLochreihe::SetChkA)
        .Property("Count", &TItemLochreihe::Count)
        .Property("C_Count", &TItemLochreihe::C_Count, &TItemLochreihe::SetC_Count)
        .Property("Grid", &TItemLochreihe::Grid)
        .Property("Margin", &TItemLochreihe::Margin)
        .IndexedProperty("PosA", &TItemLochreihe::PosA)
        .Property("Start", &TItemLochreihe::Start);
    BindClass<TItemLRVert, TItemLochreihe>(b, "TItemLRVert");
    BindClass<TItemLrHori, TItemLochreihe>(b, "TItemLrHori");
}

}  // namespace kv
