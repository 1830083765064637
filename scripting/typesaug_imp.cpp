// TypeSaug_imp: vacuum cups, cup carriers and consoles. Layer positions grow
// on demand; a script may ask for at most kMaxScriptLayers of them.
#include <string>

#include "foundation/expvalues.h"
#include "foundation/konturen.h"
#include "foundation/sysutils.h"
#include "items/typesaug.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"
#include "scripting/itembindrules.h"

namespace kv {

namespace {

// Publishes cups and consoles to scripts and guards the calls by which a script could harm the
// panel's structure. Layer access is the same for both kinds, so one template binds it and sends
// each count and index through one range check first. Moving a cup to another console is checked
// against the tree that holds the two. The remaining bindings mostly hand getters straight
// through.
constexpr int32_t kMaxScriptLayers = 1000;

// One pair of limits serves for a layer count as well as for a layer index, and negative numbers
// are outside it too.
void CheckLayer(int32_t layer) {
    RangeCheck(layer, 0, kMaxScriptLayers);
}

// Layer count and positions of cups and consoles.
template <class T>
void BindLayers(ScriptClassBuilder<T>& c) {
    c.Property("LayerCount", &T::LayerCount, [](T& o, int32_t n) {
        // The check comes before the object is touched, so a refused count leaves the layers as
        // they were.
        CheckLayer(n);
        o.SetLayerCount(n);
    });
    c.IndexedProperty("LayerPosition", [](T& o, int32_t layer) {
        // Even a read needs the check because positions grow on demand: asking for layer 5000000
        // could otherwise make the object build up that many entries.
        CheckLayer(layer);
        return o.LayerPosition(layer);
    });
}

void BindSauger(ScriptBinder& b) {
    // The builder is kept in a variable because BindLayers takes it by non-const reference. That
    // is also why the chain of calls is broken off and taken up again on c.
    auto c = BindClass<TItemSauger, TItemBase>(b, "TItemSauger");
    c.Method("GetDispOffset", &TItemSauger::GetDispOffset, capRead)
        .Method("GetNcPosition", &TItemSauger::GetNcPosition, capRead)
        .Method("FormatDispPosition", &TItemSauger::FormatDispPosition, capRead)
        // The object stays the cup's: writing copies the given expression into it.
        .Property("CollisionDistance", &TItemSauger::CollisionDistance, [](TItemSauger& s, TExpDouble* v) {
            // AssignTo copies from v into the cup's own expression. Nil is ignored, and so is the
            // cup's own object, which would only be copied onto itself.
            if (v && v != s.CollisionDistance()) v->AssignTo(s.CollisionDistance());
        });
    BindLayers(c);
    // Moves a placed cup onto a console of the same panel program (a console of
    // another would take it from its owner).
    c.Property("Traeger", &TItemSauger::Traeger, [](TItemSauger& s, TItemCustomTraverse* console) {
        // Assigning nil does nothing: a cup cannot be taken off its console this way.
        if (!console) return;
        if (!s.ParentList()) ScriptRaise("Traeger: the cup is not placed on the panel");
        // Both objects must hang in the same tree. This is tested before SetTraeger, so a refused
        // move leaves the cup on its old console.
        if (!HeldInTreeOf(console, s)) ScriptRaise("Traeger: the console is not in the cup's panel program");
        s.SetTraeger(console);
    });
    c.Property("MaxX", &TItemSauger::MaxX)
        .Property("MaxY", &TItemSauger::MaxY)
        .Property("MinX", &TItemSauger::MinX)
        .Property("MinY", &TItemSauger::MinY)
        .Property("PosMinY", &TItemSauger::PosMinY)
        .Property("PosMaxY", &TItemSauger::PosMaxY)
        .Property("OfsX", &TItemSauger::OfsX)
        .Property("OfsY", &TItemSauger::OfsY)
        .Property("OfsZ", &TItemSauger::OfsZ)
        .Property("DispOfsX", &TItemSauger::DispOfsX)
        .Property("DispOfsY", &TItemSauger::DispOfsY)
        .Property("NcPosition", &TItemSauger::GetNcPosition)
        .Property("DispPosition", &TItemSauger::DispPosition)
        .Property("DispOffset", &TItemSauger::GetDispOffset);
    // DoGetKontur has the form of an event handler: the first argument is ignored and the contour
    // comes back through the reference parameter. The four laser limits are written directly,
    // without a recalculation; RecalcKontur is a separate call.
    BindClass<TItemSaugerKontur, TItemSauger>(b, "TItemSaugerKontur")
        .Method("DoGetKontur", [](TItemSaugerKontur& s, TObject*, TKontur*& kontur) { kontur = s.DoGetKontur(); },
                capRead)
        .Method("RecalcKontur", &TItemSaugerKontur::RecalcKontur)
        .Property("Kontur", &TItemSaugerKontur::Kontur)
        .Property("LaserXMin", &TItemSaugerKontur::LaserXMin, &TItemSaugerKontur::LaserXMin)
        .Property("LaserXMax", &TItemSaugerKontur::LaserXMax, &TItemSaugerKontur::LaserXMax)
        .Property("LaserYMin", &TItemSaugerKontur::LaserYMin, &TItemSaugerKontur::LaserYMin)
        .Property("LaserYMax", &TItemSaugerKontur::LaserYMax, &TItemSaugerKontur::LaserYMax)
        .Property("Typ", &TItemSaugerKontur::Typ)
        .Property("Swapped", &TItemSaugerKontur::Swapped);
    BindClass<TItemSaugerKreis, TItemSauger>(b, "TItemSaugerKreis").Property("Diameter", &TItemSaugerKreis::Diameter);
    BindClass<TItemSaugerRechteck, TItemSauger>(b, "TItemSaugerRechteck")
        .Property("Breite", &TItemSaugerRechteck::Breite)
        .Property("Drehung", &TItemSaugerRechteck::Drehung)
        .Property("Hoehe", &TItemSaugerRechteck::Hoehe);
}

void BindTraversen(ScriptBinder& b) {
    // Like the cup, the console base keeps its builder for BindLayers. The limits GetMaxX to
    // GetMinY are offered both as methods and as properties over the same getters, while FixedX
    // and FixedY are written through setters.
    auto c = BindClass<TItemCustomTraverse, TItemGruppe>(b, "TItemCustomTraverse");
    c.Method("GetMaxX", &TItemCustomTraverse::GetMaxX, capRead)
        .Method("GetMaxY", &TItemCustomTraverse::GetMaxY, capRead)
        .Method("GetMinX", &TItemCustomTraverse::GetMinX, capRead)
        .Method("GetMinY", &TItemCustomTraverse::GetMinY, capRead)
        .Property("CanMirrorX", &TItemCustomTraverse::CanMirrorX)
        .Property("CanMirrorY", &TItemCustomTraverse::CanMirrorY)
        .Property("CanMirrorZ", &TItemCustomTraverse::CanMirrorZ)
        .Property("FixedX", &TItemCustomTraverse::FixedX, &TItemCustomTraverse::SetFixedX)
        .Property("FixedY", &TItemCustomTraverse::FixedY, &TItemCustomTraverse::SetFixedY);
    BindLayers(c);
    c.Property("MaxX", &TItemCustomTraverse::GetMaxX)
        .Property("MaxY", &TItemCustomTraverse::GetMaxY)
        .Property("MinX", &TItemCustomTraverse::GetMinX)
        .Property("MinY", &TItemCustomTraverse::GetMinY)
        .Property("PosMaxX", &TItemCustomTraverse::PosMaxX)
        .Property("PosMinX", &TItemCustomTraverse::PosMinX);
    BindClass<TItemSaugerTraeger, TItemCustomTraverse>(b, "TItemSaugerTraeger")
        .Method("GetCenterPos", &TItemSaugerTraeger::GetCenterPos, capRead)
        .Property("Leng", &TItemSaugerTraeger::Leng)
        .Property("Width", &TItemSaugerTraeger::Width);
    // SetConsole keeps its three parameters, though it uses none, so that script calls with those
    // arguments still match.
    BindClass<TItemTraverse, TItemCustomTraverse>(b, "TItemTraverse")
        .Method("DoGetKontur", [](TItemTraverse& t, TObject*, TKontur*& kontur) { kontur = t.DoGetKontur(); },
                capRead)
        .Method("RecalcKontur", &TItemTraverse::RecalcKontur)
        // Consoles of the machine are no script objects: nothing a script holds
        // can be placed, so the call answers False and changes nothing.
        .Method("SetConsole", [](TItemTraverse&, TObject*, const TVektor&, const TVektor&) { return false; })
        .Property("Typ", &TItemTraverse::Typ);
}

}  // namespace

// Cups are bound before consoles, although the cup's Traeger property already uses
// TItemCustomTraverse, which only the second call registers.
void RegisterTypeSaugImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindSauger(b);
    BindTraversen(b);
}

}  // namespace kv
