// TYPEITEM_imp: groups with their element cursor, contours, the raw panel and
// the panel program root, and the panel's identity record.
#include <string>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"
#include "scripting/itembindrules.h"

namespace kv {

namespace {

// The panel's identity as scripts pass it around.
struct TPlatteRec {
    // The initializer matters because a plain int32_t member would otherwise hold an indeterminate
    // number. The strings below start out empty by themselves.
    int32_t FNr = 0;
    // The record is published field by field in RegisterTypeItemImp, so a string added here needs
    // its own Field line there. It has the same seven values that BindPlatte offers as Nr, Name,
    // Typ, Material, PosNr, CoutedTop and CoutedDown, but it is a separate value: writing a field
    // changes no TItemPlatte.
    std::string FName, FTyp, FMaterial, FPosNr, FCoutedTop, FCoutedDown;
};

// Plain getters are bound by member pointer. A lambda stands where a call needs more: a check, an
// address or a follow-up call. IsEmpty, Ref0 and Ref1 share their getters with the methods
// GetIsEmpty, GetRef0 and GetRef1, so both spellings give the same answer.
void BindGruppe(ScriptBinder& b) {
    // The predicate given to Adopts looks at whether the item hangs in the group's tree, so
    // ownership follows where the item is and not merely that AddElement was called. Params hands
    // out the address of the group's own object, not a copy, and that address is good only while
    // the group lives.
    BindClass<TItemGruppe, TItemBaseList>(b, "TItemGruppe")
        .Method("GetIsEmpty", &TItemGruppe::GetIsEmpty, capRead)
        .Method("GetRef0", &TItemGruppe::GetRef0, capRead)
        .Method("GetRef1", &TItemGruppe::GetRef1, capRead)
        .Method("AddElement", &TItemGruppe::AddElement)
        .Adopts<TItemBase>(0, [](TItemGruppe& g, TItemBase& item) { return HeldInTreeOf(&g, item); })
        // Takes the element out; it then belongs to the script, which frees it
        // or hands it to another group.
        .Method("DeleteElement", [](TItemGruppe& g, TItemBase* item) {
            // Membership is tested before anything is unlinked. Releases(0) gives the item to the
            // script, so letting through an item that another group still holds would leave it
            // with two owners. The line below relies on ScriptRaise not returning.
            if (!g.Search(item)) ScriptRaise("DeleteElement: the item is not an element of this group");
            // This call must go on only unlinking the item. If it also freed it, the script would
            // be handed a dead object through Releases(0).
            g.DeleteElement(item);
        }).Releases(0)
        .Method("DeleteIfEmpty", &TItemGruppe::DeleteIfEmpty, capRead)
        .Method("Empty", &TItemGruppe::Empty)
        .Method("Search", &TItemGruppe::Search, capRead)
        .Method("InvalidateMinMax", &TItemGruppe::InvalidateMinMax)
        .Property("Count", &TItemGruppe::Count)
        .Property("First", &TItemGruppe::First)
        .Property("Last", &TItemGruppe::Last)
        .Property("Next", &TItemGruppe::Next)
        .Property("Prev", &TItemGruppe::Prev)
        .Property("IsEmpty", &TItemGruppe::GetIsEmpty)
        .Property("Params", [](TItemGruppe& g) { return &g.Params; })
        .Property("PRef0", &TItemGruppe::PRef0)
        .Property("PRef1", &TItemGruppe::PRef1)
        .Property("Ref0", &TItemGruppe::GetRef0)
        .Property("Ref1", &TItemGruppe::GetRef1)
        .Property("RotAxis", &TItemGruppe::RotAxis, [](TItemGruppe& g, TVektor v) {
            // Assigning the field does not run Changed() by itself, hence a lambda instead of a
            // member pointer. The value goes in first so that whatever Changed() sets off already
            // finds the new axis.
            g.RotAxis = v;
            g.Changed();
        })
        .Property("RotGrad", &TItemGruppe::RotGrad)
        .Property("RotPunkt", &TItemGruppe::RotPunkt);
}

// GetKontur on the C++ side returns an owning pointer. release() takes the object out of that
// temporary, which would otherwise free it at the end of the statement, and ReturnsNew marks the
// result as a new object for the script. The two belong together: drop one and the contour is
// either freed too early or left without an owner.
void BindKontur(ScriptBinder& b) {
    // Floating and Nr name the same member for reading and for writing, so an assignment goes
    // straight into it with no setter and no Changed() call. The other properties here have a
    // getter only.
    BindClass<TItemKontur, TItemGruppe>(b, "TItemKontur")
        .Method("AddProfil", &TItemKontur::AddProfil)
        .Adopts<TItemBase>(0, [](TItemKontur& k, TItemBase& item) { return HeldInTreeOf(&k, item); })
        .Method("GetKorrPunkt", &TItemKontur::GetKorrPunkt, capRead)
        .Method("IsGroovable", &TItemKontur::IsGroovable, capRead)
        .Method("SortElements", &TItemKontur::SortElements)
        .Method("GetKontur", [](TItemKontur& k) { return k.GetKontur().release(); }, capRead)
        .ReturnsNew()
        .Property("Abfahr", &TItemKontur::Abfahr)
        .Property("Anfahr", &TItemKontur::Anfahr)
        .Property("DeltaCount", &TItemKontur::DeltaCount)
        .Property("Korrekt", &TItemKontur::Korrekt)
        .Property("Option", &TItemKontur::Option)
        .Property("Tooltype", &TItemKontur::Tooltype)
        .Property("ZOverride", &TItemKontur::ZOverride)
        .Property("DeltaDepth", &TItemKontur::DeltaDepth)
        .Property("Diameter", &TItemKontur::Diameter)
        .Property("Feed", &TItemKontur::Feed)
        .Property("Reversible", &TItemKontur::Reversible)
        .Property("Stop0", &TItemKontur::Stop0)
        .Property("Stop1", &TItemKontur::Stop1)
        .Property("Ref", &TItemKontur::Ref)
        .Property("Floating", &TItemKontur::Floating, &TItemKontur::Floating)
        .Property("Nr", &TItemKontur::Nr, &TItemKontur::Nr);
}

// Size and origin are written through setters such as SetDX and SetOX, while RefX or UseFinX are
// written directly. UseDefOfsZ mixes both: it is read from the member but written through
// SetUseDefOfsZ, so a new side effect belongs in that setter.
void BindPanel(ScriptBinder& b) {
    BindClass<TItemPanel, TItemBase>(b, "TItemPanel")
        .IndexedProperty("SafetyDist", [](TItemPanel& p, int32_t i) { return p.GetSafetyDist(i); })
        // The class's published properties.
        .Property("Anschlag", &TItemPanel::Anschlag)
        .Property("Dim", &TItemPanel::Dim)
        .Property("DoDrawOrigin", &TItemPanel::DoDrawOrigin, &TItemPanel::DoDrawOrigin)
        .Property("DX", &TItemPanel::GetDX, &TItemPanel::SetDX)
        .Property("DY", &TItemPanel::GetDY, &TItemPanel::SetDY)
        .Property("DZ", &TItemPanel::GetDZ, &TItemPanel::SetDZ)
        .Property("Felder", &TItemPanel::Felder)
        .Property("Fin", &TItemPanel::Fin)
        .Property("GutSeite", &TItemPanel::GutSeite)
        .Property("Maserung", &TItemPanel::Maserung)
        .Property("Ofs", &TItemPanel::Ofs)
        .Property("OX", &TItemPanel::GetOX, &TItemPanel::SetOX)
        .Property("OY", &TItemPanel::GetOY, &TItemPanel::SetOY)
        .Property("OZ", &TItemPanel::GetOZ, &TItemPanel::SetOZ)
        .Property("RefPoint", &TItemPanel::RefPoint)
        .Property("RefX", &TItemPanel::RefX, &TItemPanel::RefX)
        .Property("RefY", &TItemPanel::RefY, &TItemPanel::RefY)
        .Property("RefZ", &TItemPanel::RefZ, &TItemPanel::RefZ)
        .Property("UseDefOfsZ", &TItemPanel::UseDefOfsZ, &TItemPanel::SetUseDefOfsZ)
        .Property("UseFinX", &TItemPanel::UseFinX, &TItemPanel::UseFinX)
        .Property("UseFinY", &TItemPanel::UseFinY, &TItemPanel::UseFinY)
        .Property("UseFinZ", &TItemPanel::UseFinZ, &TItemPanel::UseFinZ);
}

// DX, DY, DZ and OX, OY, OZ have no setter on this class. A script changes the size through
// SetSize or through the properties of the object that Panel returns.
void BindPlatte(ScriptBinder& b) {
    // Makes a getter for one string member, so that six properties need no lambda of their own.
    // text(&TItemPlatte::Typ) gives a function that returns p.Typ as a copy.
    auto text = [](std::string TItemPlatte::*m) {
        // The member pointer is captured by value because the parameter m is gone once the helper
        // has returned. A capture by reference would dangle by the time a script reads the
        // property.
        return [m](TItemPlatte& p) { return p.*m; };
    };
    // The writing counterpart of text: setText(&TItemPlatte::Name) gives a function that performs
    // p.Name = v and nothing else.
    auto setText = [](std::string TItemPlatte::*m) {
        return [m](TItemPlatte& p, const std::string& v) { p.*m = v; };
    };
    // Assigning nil to Comment clears it, since a null pointer becomes an empty TStringList. The
    // conditional yields a temporary in both cases, so SetComment never receives a reference to
    // the root's own Comment, even when a script assigns that list back to itself.
    BindClass<TItemPlatte, TItemGruppe>(b, "TItemPlatte")
        .Method("Clear", &TItemPlatte::Clear)
        .Method("FindKontur", &TItemPlatte::FindKontur, capRead)
        .Method("InitLayers", &TItemPlatte::InitLayers)
        .Method("SetSize", &TItemPlatte::SetSize)
        .Method("TurnOrigin", &TItemPlatte::TurnOrigin)
        .Property("Comment", [](TItemPlatte& p) { return &p.Comment; },
                  [](TItemPlatte& p, TStringList* lines) { p.SetComment(lines ? *lines : TStringList()); })
        .Property("Layers", [](TItemPlatte& p) { return &p.Layers; })
        .Property("Name", text(&TItemPlatte::Name), setText(&TItemPlatte::Name))
        .Property("Typ", text(&TItemPlatte::Typ), setText(&TItemPlatte::Typ))
        .Property("Material", text(&TItemPlatte::Material), setText(&TItemPlatte::Material))
        .Property("PosNr", text(&TItemPlatte::PosNr), setText(&TItemPlatte::PosNr))
        .Property("CoutedTop", text(&TItemPlatte::CoutedTop), setText(&TItemPlatte::CoutedTop))
        .Property("CoutedDown", text(&TItemPlatte::CoutedDown), setText(&TItemPlatte::CoutedDown))
        .Property("Nr", &TItemPlatte::Nr, &TItemPlatte::Nr)
        .Property("DX", &TItemPlatte::GetDX)
        .Property("DY", &TItemPlatte::GetDY)
        .Property("DZ", &TItemPlatte::GetDZ)
        .Property("OX", &TItemPlatte::GetOX)
        .Property("OY", &TItemPlatte::GetOY)
        .Property("OZ", &TItemPlatte::GetOZ)
        // Read only: a panel the script created would be freed twice (by the
        // run-time and by the root that took it).
        .Property("Panel", &TItemPlatte::Panel)
        .Property("ShortComment", &TItemPlatte::ShortComment, &TItemPlatte::SetShortComment)
        .Property("ShowSaugerPos", &TItemPlatte::ShowSaugerPos, &TItemPlatte::ShowSaugerPos)
        .Property("ShowTraverse", &TItemPlatte::ShowTraverse, &TItemPlatte::ShowTraverse);
}

}  // namespace

// One binder on the registry is passed by reference through all the helpers, so records and
// classes end up in the same place.
void RegisterTypeItemImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    b.Record<TPlatteRec>("TPlatteRec")
        .Field("FNr", &TPlatteRec::FNr)
        .Field("FName", &TPlatteRec::FName)
        .Field("FTyp", &TPlatteRec::FTyp)
        .Field("FMaterial", &TPlatteRec::FMaterial)
        .Field("FPosNr", &TPlatteRec::FPosNr)
        .Field("FCoutedTop", &TPlatteRec::FCoutedTop)
        .Field("FCoutedDown", &TPlatteRec::FCoutedDown);
    // Groups come first because TItemKontur and TItemPlatte both name TItemGruppe as their base.
    // Keep a base ahead of its derived classes when adding more.
    BindGruppe(b);
    BindKontur(b);
    BindPanel(b);
    BindPlatte(b);
    // Nothing is chained here, so the class adds no script members of its own to those of its base
    // TUpdateObj.
    BindClass<TUpdateNotifier, TUpdateObj>(b, "TUpdateNotifier");
}

}  // namespace kv
