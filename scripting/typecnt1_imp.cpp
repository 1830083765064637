// TypeCnt1_imp: arc items and their four kinds of definition. Writing DefType
// replaces the definition object: a handle to the old ArcDef then reports that
// the object no longer exists.
#include <memory>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/realwrld.h"
#include "items/typecnt1.h"
#include "items/typedisp.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"
#include "scripting/itembindrules.h"

namespace kv {

namespace {

// The definition type a class stands for: TArcDef0..TArcDef3, else -1.
int32_t DefTypeOf(const ScriptClass& k) {
    // Compares the class name with a name built for each kind, so the match is exact: "TArcDef2"
    // fails at t = 0 and 1 and returns 2. A further kind needs a higher loop bound here, or its
    // class would count as abstract.
    for (int32_t t = 0; t <= 3; ++t)
        if (k.Name() == "TArcDef" + std::to_string(t)) return t;
    // "TArcBase" ends up here, as does a class with any other name; AdaptFrom turns the -1 into a
    // script error.
    return -1;
}

// The binding is kept in c because VirtualConstructor takes it as an argument, which splits the
// member chain in two.
void BindArcBase(ScriptBinder& b) {
    auto c = BindClass<TArcBase, TChangingObject>(b, "TArcBase");
    c.Method("GetIsVollKreis", &TArcBase::GetIsVollKreis, capRead);
    // Called on TArcDef0..3: a new definition of that kind under the source's
    // arc, taking over what it can from the source.
    VirtualConstructor(c, "AdaptFrom", [](const ScriptClass& k, TArcBase* source) -> TArcBase* {
        // The kind comes from the class the script made the call on, not from the source: called
        // on TArcDef3 with a TArcDef1 source, type is 3.
        const int32_t type = DefTypeOf(k);
        // Stops -1 from being passed on as a definition type.
        if (type < 0) ScriptRaise("Class " + k.Name() + " is abstract and cannot be created");
        // Must come before the source is used, since its ParentArc() is read below.
        if (!source) ScriptRaise("AdaptFrom: the source is nil");
        // release() gives up C++ ownership, leaving a raw pointer that is handed back as the
        // constructor's result.
        TArcBase* d = TArcBase::AdaptFrom(type, source).release();
        GuardLinksTo(source->ParentArc(), d);
        return d;
    });
    c.Method("AdjustReftypeTo", &TArcBase::AdjustReftypeTo).NeedsObjects()
        .Method("AdjustReftypeToPoint", &TArcBase::AdjustReftypeToPoint).NeedsObjects()
        .Method("ChangeEnd", &TArcBase::ChangeEnd)
        .Method("ChangeStart", &TArcBase::ChangeStart)
        .Method("DoTransformation", &TArcBase::DoTransformation, capRead)
        // The primitive passes to the arc's display list (freed when there is no view to take it).
        .Method("DrawDispItem", [](TArcBase& a, TObject* target, TDispItem* primitive, int32_t subIndex) {
            // Takes ownership before the target is resolved, so the primitive is also freed when
            // the target turns out to be no view or resolving it throws. This pairs with
            // Adopts(1), where 1 is the primitive's position counted from 0 after the item.
            std::unique_ptr<TDispItem> owned(primitive);
            TDrawTarget t = ScriptDrawTarget(target);
            // A nil primitive is skipped. After the move, owned is empty, so leaving the function
            // does not delete what the arc has received.
            if (owned && t.GetKind() != TDrawTarget::Kind::None) a.DrawDispItem(t, std::move(owned), subIndex);
        }, capUI).Adopts(1)
        .Method("DrawDispPicks", [](TArcBase& a, TObject* target) {
            TDrawTarget t = ScriptDrawTarget(target);
            // With no view to draw on, the call does nothing and raises no error.
            if (t.GetKind() != TDrawTarget::Kind::None) a.DrawDispPicks(t);
        }, capUI)
        .Method("GetBestCenter", &TArcBase::GetBestCenter).NeedsObjects()
        .Method("GetBestEnd", &TArcBase::GetBestEnd).NeedsObjects()
        .Method("GetBestStart", &TArcBase::GetBestStart).NeedsObjects()
        .Method("GetRefPoint", &TArcBase::GetRefPoint, capRead).NeedsObjects()
        .Method("GetTransferData", &TArcBase::GetTransferData, capRead)
        .Method("LoadFromIniPrim", &TArcBase::LoadFromIniPrim)
        .Method("SaveToIniPrim", &TArcBase::SaveToIniPrim, capWrite | capFile)
        .Method("SetPEnd", &TArcBase::SetPEnd).NeedsObjects()
        .Method("SetPStart", &TArcBase::SetPStart).NeedsObjects()
        .Method("Swap", &TArcBase::Swap)
        .Method("TurnAround", &TArcBase::TurnAround)
        .Property("Base1", &TArcBase::Base1)
        .Property("Base2", &TArcBase::Base2)
        .Property("Clock", &TArcBase::Clock, &TArcBase::SetClock)
        .Property("IsVollKreis", &TArcBase::GetIsVollKreis)
        .Property("ParentArc", &TArcBase::ParentArc)
        .Property("Side", &TArcBase::Side)
        .Property("Tiefe0", &TArcBase::Tiefe0)
        .Property("Tiefe1", &TArcBase::Tiefe1)
        .Property("Turns", &TArcBase::Turns);
}

// Binds the four concrete kinds, whose names must stay in the form DefTypeOf builds, or AdaptFrom
// will refuse them as abstract.
void BindDefs(ScriptBinder& b) {
    BindClass<TArcDef0, TArcBase>(b, "TArcDef0")
        .Property("Large", &TArcDef0::Large)
        .Property("PStart", &TArcDef0::PStart)
        .Property("PEnd", &TArcDef0::PEnd)
        .Property("Radius", &TArcDef0::Radius);
    // Has no PEnd property, unlike kinds 0 and 3, so a script has to know the kind before it asks
    // for an end point.
    BindClass<TArcDef1, TArcBase>(b, "TArcDef1")
        .Property("Grad", &TArcDef1::Grad)
        .Property("PCenter", &TArcDef1::PCenter)
        .Property("PStart", &TArcDef1::PStart);
    // Grad0V and Grad1V name the same member for reading and writing, which makes them the only
    // assignable properties among the four kinds.
    BindClass<TArcDef2, TArcBase>(b, "TArcDef2")
        .Property("Grad0", &TArcDef2::Grad0)
        .Property("Grad1", &TArcDef2::Grad1)
        .Property("Radius", &TArcDef2::Radius)
        .Property("Grad0V", &TArcDef2::Grad0V, &TArcDef2::Grad0V)
        .Property("Grad1V", &TArcDef2::Grad1V, &TArcDef2::Grad1V)
        .Property("PCenter", &TArcDef2::PCenter);
    BindClass<TArcDef3, TArcBase>(b, "TArcDef3")
        .Property("PStart", &TArcDef3::PStart)
        .Property("PMid", &TArcDef3::PMid)
        .Property("PEnd", &TArcDef3::PEnd);
}

// ArcDef has no setter; the kind is changed through DefType. A script that has written DefType
// must read ArcDef again before using the definition.
void BindArc(ScriptBinder& b) {
    BindClass<TItemArc, TItemKonturArc>(b, "TItemArc")
        .Method("ConvertDeftype", &TItemArc::ConvertDeftype)
        .Method("GetDepth", &TItemArc::GetDepth, capRead).NeedsObjects()
        .Method("SetData0", &TItemArc::SetData0)
        .Method("SetData1", &TItemArc::SetData1)
        .Method("SetData2", &TItemArc::SetData2)
        .Method("SetData3", &TItemArc::SetData3)
        .Property("ArcDef", &TItemArc::ArcDef)
        .Property("DefType", &TItemArc::DefType, &TItemArc::SetDefType)
        .Property("IsVollKreis", &TItemArc::IsVollKreis);
}

}  // namespace

void RegisterTypeCnt1Imp(ScriptRegistry& reg) {
    // The three helpers share this binder, and TArcBase is bound before the four kinds that name
    // it as parent.
    ScriptBinder b(reg);
    BindArcBase(b);
    BindDefs(b);
    BindArc(b);
    // Registered without a parent name, unlike ENoIntersection, which is placed under
    // ECadException.
    b.NativeException<EArcDefError>("EArcDefError");
}

}  // namespace kv
