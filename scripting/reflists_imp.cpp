// RefLists_imp: reference lists and their nodes, and the pointer stack,
// which holds script values here (scripts never see addresses).
#include <memory>
#include <string>
#include <vector>

#include "foundation/reflists.h"
#include "platform/script/interp.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// A pointer stack made by a script: every slot holds a script value beside
// the base's bookkeeping (size, stack pointer, growth, status).
class TScriptValueStack : public TPointerStack {
public:
    explicit TScriptValueStack(int capacity) : TPointerStack(capacity), values_(static_cast<size_t>(capacity)) {}

    void PushValue(const Variant& v) {
        Push(nullptr);  // grows the base, or raises at MaxStackSize
        values_.resize(Size());
        values_[SP() - 1u] = v;
    }
    Variant PopValue() {
        if (IsEmpty()) return Variant::Null();
        Variant v = values_[SP() - 1u];
        Pop();
        return v;
    }
    Variant PeekTopValue() const { return IsEmpty() ? Variant::Null() : values_[SP() - 1u]; }
    // Any slot up to the capacity, stale ones too, as the base answers.
    Variant PeekValue(int index) const {
        return index >= 1 && index <= Size() ? values_[static_cast<size_t>(index - 1)] : Variant::Null();
    }
    void PokeValue(const Variant& v, int index) {
        if (index >= 1 && index <= Size()) values_[static_cast<size_t>(index - 1)] = v;
    }
    bool ResizeValues(int capacity) {
        bool ok = Resize(capacity);
        values_.resize(Size());
        for (size_t i = SP(); i < values_.size(); ++i) values_[i] = Variant();
        return ok;
    }

private:
    std::vector<Variant> values_;
};

TScriptValueStack& ValueStack(TPointerStack& s) {
    auto* v = dynamic_cast<TScriptValueStack*>(&s);
    if (!v) ScriptRaise("This pointer stack holds no script values");
    return *v;
}

// The node factories for the virtual constructors Create and Load of a class.
TRefNode* NewNode(const ScriptClass& k, std::string_view ctor) { return FactoryFor<TRefNodeFactory0>(k, ctor)(); }
TRefList* NewList(const ScriptClass& k, std::string_view ctor) { return FactoryFor<TRefListFactory0>(k, ctor)(); }

template <class T>
T* Loaded(T* fresh, TStream& s) {
    std::unique_ptr<T> p(fresh);
    p->Load(s);
    return p.release();
}

// A list takes only nodes of its kind (a contour only elements).
void CheckKind(const TRefList& list, const TRefNode* node, const char* routine) {
    if (node && !list.Accepts(node))
        ScriptRaise(std::string(routine) + ": a " + list.ClassName() + " holds no " + node->ClassName());
}

// A node is placed beside a node of the list; anywhere else it would be linked
// nowhere, and nobody would own it.
void CheckPlace(const TRefList* list, const TRefNode* node, const TRefNode* beside, const char* routine) {
    if (node == beside) ScriptRaise(std::string(routine) + ": a node cannot be placed beside itself");
    if (beside && (!beside->Parent() || beside->Parent() != list))
        ScriptRaise(std::string(routine) + ": the node to place it beside is not in the list");
    if (list) CheckKind(*list, node, routine);
}

// A node taken out of its list is the script's: it frees it or hands it on.
void CheckInList(const TRefNode* node, const TRefList* list, const char* routine) {
    if (!node->Parent() || (list && node->Parent() != list))
        ScriptRaise(std::string(routine) + (list ? ": the node is not in this list" : ": the node is in no list"));
}

void BindNode(ScriptBinder& b) {
    auto node = BindClass<TRefNode, TPersistent>(b, "TRefNode");
    VirtualConstructor(node, "Create", [](const ScriptClass& k) { return NewNode(k, "Create"); });
    VirtualConstructor(node, "Load", [](const ScriptClass& k, TStream& s) { return Loaded(NewNode(k, "Load"), s); });
    node.Method("Store", &TRefNode::Store)
        // the list takes the node over
        .Method("AppendTo", [](TRefNode& n, TRefList& l) {
            CheckKind(l, &n, "AppendTo");
            n.AppendTo(&l);
        }).Adopts(kAdoptSelf)
        .Method("InsertIn", [](TRefNode& n, TRefList& l) {
            CheckKind(l, &n, "InsertIn");
            n.InsertIn(&l);
        }).Adopts(kAdoptSelf)
        .Method("PlaceAfterNode", [](TRefNode& n, TRefNode* after) {
            if (!after) ScriptRaise("PlaceAfterNode: the node is nil");
            CheckPlace(after->Parent(), &n, after, "PlaceAfterNode");
            n.PlaceAfterNode(after);
        }).Adopts(kAdoptSelf)
        .Method("PlaceBeforeNode", [](TRefNode& n, TRefNode* before) {
            if (!before) ScriptRaise("PlaceBeforeNode: the node is nil");
            CheckPlace(before->Parent(), &n, before, "PlaceBeforeNode");
            n.PlaceBeforeNode(before);
        }).Adopts(kAdoptSelf)
        .Method("RemoveIt", [](TRefNode& n) {
            CheckInList(&n, nullptr, "RemoveIt");
            n.RemoveIt();
        }).Releases(kAdoptSelf)
        .Method("Reverse", &TRefNode::Reverse)
        .Property("Parent", &TRefNode::Parent)
        .Property("Next", &TRefNode::Next)
        .Property("Prev", &TRefNode::Prev);
}

// A node of the list itself only moves within it.
bool InList(TRefList& l, TRefNode& n) { return n.Parent() == &l; }

void BindList(ScriptBinder& b) {
    auto list = BindClass<TRefList, TPersistent>(b, "TRefList");
    VirtualConstructor(list, "Create", [](const ScriptClass& k) { return NewList(k, "Create"); });
    VirtualConstructor(list, "Load", [](const ScriptClass& k, TStream& s) { return Loaded(NewList(k, "Load"), s); });
    list.Method("Store", &TRefList::Store)
        .Method("Clear", &TRefList::Clear)
        .Method("Reset", &TRefList::Reset);
    // Reset forgets the nodes for the caller to take over: from a script, the
    // script owns them then (it frees them, or its run-time does).
    list.Last()->invoke = [](ScriptCall& c) -> Variant {
        TRefList& l = scriptdetail::SelfAs<TRefList>(c);
        std::vector<TRefNode*> nodes;
        for (TRefNode* p = l.Head(); p; p = p->Next()) nodes.push_back(p);
        l.Reset();
        for (TRefNode* p : nodes) c.interp->TakeOwnership(p);
        return {};
    };
    list.Method("Append", [](TRefList& l, TRefNode* n) {
            CheckKind(l, n, "Append");
            l.Append(n);
        }).Adopts<TRefNode>(0, InList)
        .Method("Insert", [](TRefList& l, TRefNode* n) {
            CheckKind(l, n, "Insert");
            l.Insert(n);
        }).Adopts<TRefNode>(0, InList)
        .Method("PlaceAfter", [](TRefList& l, TRefNode* n, TRefNode* after) {
            CheckPlace(&l, n, after, "PlaceAfter");
            l.PlaceAfter(n, after);
        }).Adopts<TRefNode>(0, InList)
        .Method("PlaceBefore", [](TRefList& l, TRefNode* n, TRefNode* before) {
            CheckPlace(&l, n, before, "PlaceBefore");
            l.PlaceBefore(n, before);
        }).Adopts<TRefNode>(0, InList)
        // Frees the node: only one of this list (a free node is freed with Free).
        .Method("Delete", [](TRefList& l, TRefNode* n) {
            if (n && n->Parent() != &l) throw EListError("Delete: the node is not in this list");
            l.Delete(n);
        })
        .Method("Remove", [](TRefList& l, TRefNode* n) {
            if (!n) return;
            CheckInList(n, &l, "Remove");
            l.Remove(n);
        }).Releases(0)
        .Method("Nth", &TRefList::Nth, capRead)
        .Method("Posn", &TRefList::Posn, capRead)
        .Method("Reverse", &TRefList::Reverse)
        .Method("Split", [](TRefList& l, TRefNode* n) { return l.Split(n).release(); }).ReturnsNew()
        .Property("Head", &TRefList::Head)
        .Property("Tail", &TRefList::Tail)
        .Property("Size", &TRefList::Size);
}

void BindPointerStack(ScriptBinder& b) {
    BindClass<TPointerStack, TPersistent>(b, "TPointerStack")
        .Method("Error", &TPointerStack::Error)
        .ConstructorFn("Create", [](uint16_t size) -> TPointerStack* { return new TScriptValueStack(size); })
        .Method("Push", [](TPointerStack& s, Variant v) { ValueStack(s).PushValue(v); })
        .Method("Pop", [](TPointerStack& s) { return ValueStack(s).PopValue(); })
        .Method("SP", &TPointerStack::SP, capRead)
        .Method("Peek", [](TPointerStack& s, uint16_t i) { return ValueStack(s).PeekValue(i); }, capRead)
        .Method("PeekTop", [](TPointerStack& s) { return ValueStack(s).PeekTopValue(); }, capRead)
        .Method("Poke", [](TPointerStack& s, Variant v, uint16_t i) { ValueStack(s).PokeValue(v, i); })
        .Method("Clear", &TPointerStack::Clear)
        .Method("GetStatus", &TPointerStack::GetStatus)
        .Method("Resize", [](TPointerStack& s, uint16_t n) { return ValueStack(s).ResizeValues(n); })
        .Method("IsEmpty", &TPointerStack::IsEmpty, capRead)
        .Property("Size", &TPointerStack::Size);
}

}  // namespace

void RegisterRefListsImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    ReturnsNew(b.Routine("ReadRefNode", [](TStream& s) { return ReadRefNode(s, RefListNodeClasses()); }));
    b.Routine("WriteRefNode", [](TStream& s, TRefNode* n) {
        if (!n) ScriptRaise("Object reference is nil");
        WriteRefNode(s, n);
    });
    BindNode(b);
    BindList(b);
    BindPointerStack(b);
    b.NativeException<ERootError>("ERootError");
    b.Constant("MaxStackSize", Variant(TPointerStack::MaxStackSize));
    b.Constant("InitStackSize", Variant(8));
}

}  // namespace kv
