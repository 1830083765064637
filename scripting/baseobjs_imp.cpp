// BaseObjs_imp: the persistent object base, the expression values every item
// parameter is made of, position and point references, and subscriptions.
#include <algorithm>
#include <string>

#include "foundation/baseobjs.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// The stream hooks are protected in C++; scripts reach them as the original did.
struct BaseObjectAccess : TBaseObject {
    using TBaseObject::DoGetVersionStore;
    using TBaseObject::InternalLoad;
    using TBaseObject::InternalStore;
};

// Offset reads and writes the C++ member Value, so setting Offset to 5 in a script stores 5 in
// Value. Both setters change the record copy that the script holds, not a live TPosRef.
void RegisterRecords(ScriptBinder& b) {
    b.Record<TPosRefOld>("TPosRefOld")
        .Field("RefType", [](const TPosRefOld& r) { return r.RefType; }, [](TPosRefOld& r, int32_t v) { r.RefType = v; })
        .Field("Offset", [](const TPosRefOld& r) { return r.Value; }, [](TPosRefOld& r, double v) { r.Value = v; });
    b.Record<TPointRefOld>("TPointRefOld");  // its three fields are records: none shows
}

void RegisterRoutines(ScriptBinder& b) {
    // With NeedsObjects a nil argument becomes a script error instead of reaching the comparison.
    NeedsObjects(b.Routine("EqualPos", &EqualPos, capRead));
    NeedsObjects(b.Routine("EqualPoint", &EqualPoint, capRead));
    // Not marked ReturnsNew: the object found already exists, so the script does not come to own
    // it.
    b.Routine("FindBaseObjectById", &FindBaseObjectById, capRead);
    // Unlike the routines around them, these four go without capRead, the reading ones too: a read
    // also moves the stream's position.
    b.Routine("StreamWriteString", [](TStream& s, const std::string& t) { StreamWriteString(s, t); });
    b.Routine("StreamReadString", [](TStream& s) { return StreamReadString(s); });
    b.Routine("StreamWriteStringS", [](TStream& s, TStringList& l) { StreamWriteStringS(s, l); });
    b.Routine("StreamReadStringS", [](TStream& s, TStringList& l) { StreamReadStringS(s, l); });
    b.Routine("MakeNativeString", &MakeNativeString, capRead);
    b.Routine("MakeInternationalString", &MakeInternationalString, capRead);
}

// A parent's changes and formulas go up its own parents: an object cannot be
// one of them.
void CheckNoCycle(const TBaseObject* o, const TBaseObject* parent, const char* routine) {
    // The walk starts at the parent itself, so an object set as its own parent is caught in the
    // first step, and a null parent passes without a step. Example: B has parent A, and a script
    // calls A.SetParent(B); p is B, then A, which equals o, so it raises. The loop ends only
    // because the existing links hold no circle, which is why the check must come before each new
    // link.
    for (const TBaseObject* p = parent; p; p = p->GetParent())
        if (p == o) ScriptRaise(std::string(routine) + ": the object would be its own parent");
}

void BindBaseObject(ScriptBinder& b) {
    auto c = BindClass<TBaseObject, TPersistent>(b, "TBaseObject");
    // ChildChanged accepts a plain TObject from the script; one that is not a TBaseObject arrives
    // as null.
    c.Method("DoChange", &TBaseObject::DoChange)
        .Method("ChildChanged", [](TBaseObject& o, TObject* child) { o.ChildChanged(dynamic_cast<TBaseObject*>(child)); })
        .Method("GetParent", &TBaseObject::GetParent, capRead)
        .Method("SetParent", [](TBaseObject& o, TBaseObject* parent) {
            // Checked before anything changes, so after the error the object still has its old
            // parent.
            CheckNoCycle(&o, parent, "SetParent");
            o.SetParent(parent);
            // Must follow SetParent, because it wraps the hooks it finds at that moment; hooks set
            // later would stay unguarded. A null parent leaves them as they are.
            GuardLinksTo(parent, &o);
        })
        .Method("DoGetVersionStore", &BaseObjectAccess::DoGetVersionStore, capRead)
        .Method("InternalLoad", &BaseObjectAccess::InternalLoad)
        .Method("InternalStore", &BaseObjectAccess::InternalStore);
    // The parent does not own the new object: the script does, until something takes it.
    VirtualConstructor(c, "Create", [](const ScriptClass& k, TBaseObject* parent) {
        // The factory is looked up by the class the script named, so this one registration also
        // creates derived classes: TAttach.Create yields a TAttach, provided BindClass found a
        // constructor taking the parent. Otherwise FactoryFor raises. CheckNoCycle is not needed
        // here, since a new object cannot yet be among its parent's ancestors.
        TBaseObject* o = FactoryFor<TBaseObjectFactory>(k, "Create")(parent);
        GuardLinksTo(parent, o);
        return o;
    });
    c.Method("Load", &TBaseObject::Load)
        .Method("Store", &TBaseObject::Store)
        .Method("BeginUpdate", &TBaseObject::BeginUpdate)
        .Method("EndUpdate", &TBaseObject::EndUpdate)
        .Method("Changed", &TBaseObject::Changed);
}

void BindChangingObject(ScriptBinder& b) {
    // WriteIni asks for capFile on top of capWrite; ReadIni is bound without either.
    BindClass<TChangingObject, TBaseObject>(b, "TChangingObject")
        .Method("SwapWith", &TChangingObject::SwapWith)
        .Method("WriteIni", &TChangingObject::WriteIni, capWrite | capFile)
        .Method("ReadIni", &TChangingObject::ReadIni)
        .Method("AddUpdate", &TChangingObject::AddUpdate).Adopts(0)  // the update list owns it
        .Method("ClearUpdates", &TChangingObject::ClearUpdates)
        .Method("EvaluateAll", &TChangingObject::EvaluateAll)
        .Method("Evaluate", &TChangingObject::Evaluate, capRead)
        .Method("GetMin", &TChangingObject::GetMin, capRead)
        .Method("GetMax", &TChangingObject::GetMax, capRead)
        // The child's changes and formulas go to this object: only a child of
        // its own (so the links never run in a circle).
        .Method("SetChild", [](TChangingObject& o, TChangingObject* child) {
            // A null child passes this check and goes on to the C++ SetChild; GuardLinksTo then
            // ignores it.
            if (child && child->GetParent() != &o) ScriptRaise("SetChild: the object is not a child of this object");
            o.SetChild(child);
            // This object is the owner here: the child's hooks are the ones wrapped, and they go
            // quiet once this object is freed.
            GuardLinksTo(&o, child);
        })
        // The list holds raw pointers that only a child's own link keeps in step:
        // a script may (re)list only the object's own children, through that link.
        .Method("AddEvaluateAll", [](TChangingObject& o, TChangingObject* child) {
            if (!child) return;
            const auto& list = o.Dependants();
            // A child already listed is left alone, so a repeated call adds no second entry and
            // does not touch its link.
            if (std::find(list.begin(), list.end(), child) != list.end()) return;
            if (child->GetParent() != &o) ScriptRaise("AddEvaluateAll: the object is not a child of this object");
            // Setting the same parent again puts the child back on the list by way of its own
            // link, so link and list stay in step. CheckNoCycle can be skipped, as the parent does
            // not change.
            child->SetParent(&o);
        })
        .Method("RemoveEvaluateAll", [](TChangingObject& o, TChangingObject* child) {
            o.RemoveEvaluateAll(child);
            // Off the list, the child may still carry hooks that lead to this object, so they are
            // made to check that it is alive.
            GuardLinksTo(&o, child);
        })
        .Method("DoEvaluate", &TChangingObject::DoEvaluate, capRead);
    BindClass<TAttach, TChangingObject>(b, "TAttach")
        .Property("Typ", &TAttach::Typ)
        .Property("Distance", &TAttach::Distance)
        .Property("Flying", &TAttach::Flying);
}

// Value is text on TExpBase; each typed class registers its own, which hides it.
void BindExpressions(ScriptBinder& b) {
    BindClass<TExpBase, TChangingObject>(b, "TExpBase")
        .Method("CanSetValue", &TExpBase::CanSetValue)
        .Method("LoadValue", &TExpBase::LoadValue)
        .Method("StoreValue", &TExpBase::StoreValue)
        .Property("Value", &TExpBase::GetValueText, &TExpBase::SetValueText)
        .Property("Expression", &TExpBase::Expression, &TExpBase::SetExpression)
        .Property("HasExpression", &TExpBase::HasExpression);
    // The typed classes register only their Value; Expression, HasExpression, LoadValue and
    // StoreValue come from TExpBase.
    BindClass<TExpBoolean, TExpBase>(b, "TExpBoolean").Property("Value", &TExpBoolean::GetValue, &TExpBoolean::SetValue);
    BindClass<TExpDouble, TExpBase>(b, "TExpDouble").Property("Value", &TExpDouble::GetValue, &TExpDouble::SetValue);
    // A Variant keeps reals as double, so a long double loses its extra precision on the way into
    // a script value.
    BindClass<TExpExtended, TExpBase>(b, "TExpExtended")
        .Property("Value", &TExpExtended::GetValue, &TExpExtended::SetValue);
    BindClass<TExpInteger, TExpBase>(b, "TExpInteger").Property("Value", &TExpInteger::GetValue, &TExpInteger::SetValue);
    BindClass<TExpString, TExpBase>(b, "TExpString").Property("Value", &TExpString::GetValue, &TExpString::SetValue);
    // Value is inherited from TExpInteger and is therefore an integer here, not the text of
    // TExpBase.
    BindClass<TExpFeed, TExpInteger>(b, "TExpFeed")
        .Property("OldValue", &TExpFeed::GetOldValue, &TExpFeed::SetOldValue);
    // Derives from TChangingObject and not from TExpBase, so it inherits neither Value nor
    // Expression.
    BindClass<TExpVektor, TChangingObject>(b, "TExpVektor")
        .Property("X", &TExpVektor::X)
        .Property("Y", &TExpVektor::Y)
        .Property("Z", &TExpVektor::Z)
        .Property("Vektor", &TExpVektor::GetVektor, &TExpVektor::SetVektor);
}

void BindReferences(ScriptBinder& b) {
    // Axis numbers start at 1: PosX is Pos(1) and PosZ is Pos(3), the same elements the indexed
    // Pos reaches. The index is captured by value because the returned lambdas outlive this call.
    auto pos = [](int i) { return [i](TPointRef& p) { return p.Pos(i); }; };
    auto setPos = [](int i) { return [i](TPointRef& p, TPosRef* v) { p.SetPos(i, v); }; };
    BindClass<TPointRef, TChangingObject>(b, "TPointRef")
        .Method("InitAxis", &TPointRef::InitAxis)
        .Method("ChangeRefAll", &TPointRef::ChangeRefAll)
        .Method("SetRelPos", &TPointRef::SetRelPos)
        .IndexedProperty("Pos", &TPointRef::Pos, &TPointRef::SetPos)
        .Property("PosX", pos(1), setPos(1))
        .Property("PosY", pos(2), setPos(2))
        .Property("PosZ", pos(3), setPos(3))
        .Property("Old", &TPointRef::GetOld, &TPointRef::SetOld)
        .Property("Ref", &TPointRef::GetRef, &TPointRef::SetRef);
    // Offset is the reference's own value; Value falls through to TExpDouble's.
    BindClass<TPosRef, TExpDouble>(b, "TPosRef")
        .ConstructorFn("Init", [](TChangingObject* parent, int32_t refType, double offset, const std::string& formula) {
            // Unlike the virtual Create, this names its class outright and does no factory lookup,
            // so it makes a plain TPosRef whichever class it is called on.
            auto* p = new TPosRef(parent, refType, offset, formula);
            // Only after construction, when the hooks the constructor may have set are there to be
            // wrapped.
            GuardLinksTo(parent, p);
            return p;
        })
        .Method("ChangeRefType", &TPosRef::ChangeRefType)
        .Method("GetRefPos", &TPosRef::GetRefPos, capRead)
        .Method("SetRel", [](TPosRef& p, double pos) { p.SetRel(pos); })
        .Method("SetPosRef", &TPosRef::SetPosRef)
        .Property("Axis", &TPosRef::Axis, &TPosRef::Axis)  // the field, without a change signal
        .Property("RefType", &TPosRef::RefType, &TPosRef::SetRefType)
        .Property("Offset", &TPosRef::Offset, &TPosRef::SetOffset)
        .Property("Old", &TPosRef::GetOld, &TPosRef::SetOld);
}

void BindSubscriptions(ScriptBinder& b) {
    // TRefNode is bound by RegisterRefListsImp, which RegisterScriptBindings therefore calls
    // before this unit.
    BindClass<TUpdateObj, TRefNode>(b, "TUpdateObj")
        .Method("DoDestroy", &TUpdateObj::DoDestroy)
        .Method("Update", &TUpdateObj::Update);
    // Adds no members of its own; scripts get the class name and what TUpdateObj registers.
    BindClass<TUnitUpdateObj, TUpdateObj>(b, "TUnitUpdateObj");
}

}  // namespace

// The calls follow the inheritance: TBaseObject, then TChangingObject, then the expression
// classes, then TPosRef, which builds on TExpDouble. Keep a new class below the step that binds
// its base.
void RegisterBaseObjsImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    RegisterRecords(b);
    RegisterRoutines(b);
    BindBaseObject(b);
    BindChangingObject(b);
    BindExpressions(b);
    BindReferences(b);
    BindSubscriptions(b);
    // Text in, text out: the same shape as the Evaluator hook that GuardLinksTo wraps.
    b.EventType<std::string(std::string)>("TEvaluateEvent");
    b.EventType<void(std::string)>("TSetDataEvent");
}

}  // namespace kv
