// TypePock_imp: circular and rectangular pockets and grooves.
#include "foundation/expvalues.h"
#include "items/typepock.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

// Publishes pocket and groove items to scripts through one local binder, each base class before
// the classes derived from it. Nearly everything has a getter only; the exceptions, AngleV,
// SlopeInvert and SlopeRefBottom, are written through setters of their class.
void RegisterTypePockImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindClass<TItemTasche, TItemBase>(b, "TItemTasche")
        .Property("Correct", &TItemTasche::Correct)
        .Property("DeltaCount", &TItemTasche::DeltaCount)
        .Property("Option", &TItemTasche::Option)
        .Property("Tooltype", &TItemTasche::Tooltype)
        .Property("DeltaDepth", &TItemTasche::DeltaDepth)
        .Property("Depth", &TItemTasche::Depth)
        .Property("ToolDiam", &TItemTasche::ToolDiam)
        .Property("Feed", &TItemTasche::Feed)
        .Property("Pocket", &TItemTasche::Pocket)
        .Property("P0", &TItemTasche::P0);
    // Adds just the diameter; depth, feed, tool and position come from TItemTasche.
    BindClass<TItemKT, TItemTasche>(b, "TItemKT").Property("Diameter", &TItemKT::Diameter);
    // Angle is bound without a setter, so a script that wants to assign an angle uses AngleV,
    // which goes through SetAngleV.
    BindClass<TItemRT, TItemTasche>(b, "TItemRT")
        .Property("Angle", &TItemRT::Angle)
        .Property("Height", &TItemRT::Height)
        .Property("Radius", &TItemRT::Radius)
        .Property("Width", &TItemRT::Width)
        .Property("AngleV", [](TItemRT& r) { return r.AngleV(); }, &TItemRT::SetAngleV);
    // The groove derives from TItemBase and not from TItemTasche. Correct, Option, Tooltype, Feed
    // and P0 are therefore bound again here, and a change to the pocket's bindings does not reach
    // them.
    BindClass<TItemNut, TItemBase>(b, "TItemNut")
        .Property("Correct", &TItemNut::Correct)
        .Property("CorrP0", &TItemNut::CorrP0)
        .Property("CorrP1", &TItemNut::CorrP1)
        .Property("Option", &TItemNut::Option)
        .Property("Tooltype", &TItemNut::Tooltype)
        .Property("Feed", &TItemNut::Feed)
        .Property("P0", &TItemNut::P0)
        .Property("P1", &TItemNut::P1)
        .Property("Slope", &TItemNut::Slope)
        .Property("Width", &TItemNut::Width)
        .Property("SlopeInvert", &TItemNut::SlopeInvert, &TItemNut::SetSlopeInvert)
        .Property("SlopeRefBottom", &TItemNut::SlopeRefBottom, &TItemNut::SetSlopeRefBottom);
}

}  // namespace kv
