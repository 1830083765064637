// The rules every binding unit follows where a script meets the model: class
// registration that also records how to create each class for the virtual
// constructors, links a script makes guarded against freed objects
// (GuardLinksTo), the check that a view is being painted, and argument checks
// that raise script errors. Who owns an object a script hands over is the
// engine's decision, from the binding's declaration (ReturnsNew, NeedsObjects).
#pragma once

#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "foundation/baseobjs.h"
#include "foundation/reflists.h"
#include "platform/script/scriptbind.h"

namespace kv {

class TRealWorld;

// Factories of one constructor signature, by C++ class. A virtual constructor
// registered once on a base creates the class it is called on from here, so
// a class bound later by another unit is creatable as soon as it is bound.
template <class Sig>
class ScriptFactories {
public:
    static void Add(std::type_index t, Sig* make) { Table()[t] = make; }
    static Sig* Find(std::type_index t) {
        auto it = Table().find(t);
        return it == Table().end() ? nullptr : it->second;
    }

private:
    static std::unordered_map<std::type_index, Sig*>& Table() {
        static std::unordered_map<std::type_index, Sig*> table;
        return table;
    }
};

using TBaseObjectFactory = TBaseObject*(TBaseObject* parent);
using TRefNodeFactory0 = TRefNode*();
using TRefListFactory0 = TRefList*();

// Registers T below Base and records T's factories for the virtual
// constructors of the object base (parent) and of the list classes (none).
template <class T, class Base = ScriptTracked>
ScriptClassBuilder<T> BindClass(ScriptBinder& b, std::string_view name) {
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_base_of_v<TBaseObject, T> && std::is_constructible_v<T, TBaseObject*>)
            ScriptFactories<TBaseObjectFactory>::Add(typeid(T), [](TBaseObject* p) -> TBaseObject* { return new T(p); });
        if constexpr (std::is_base_of_v<TRefNode, T> && std::is_default_constructible_v<T>)
            ScriptFactories<TRefNodeFactory0>::Add(typeid(T), []() -> TRefNode* { return new T; });
        if constexpr (std::is_base_of_v<TRefList, T> && std::is_default_constructible_v<T>)
            ScriptFactories<TRefListFactory0>::Add(typeid(T), []() -> TRefList* { return new T; });
    }
    return b.Class<T, Base>(name);
}

// The factory of signature Sig for the class a virtual constructor was called
// on; a class without one cannot be created that way.
template <class Sig>
Sig* FactoryFor(const ScriptClass& k, std::string_view ctor) {
    Sig* make = ScriptFactories<Sig>::Find(k.Type());
    if (!make) ScriptRaise("Class " + k.Name() + " cannot be created with '" + std::string(ctor) + "'");
    return make;
}

// A virtual constructor: f(const ScriptClass& calledOn, args...) returns the
// new object, which the script owns until the program takes it over.
template <class T, class F>
ScriptClassBuilder<T>& VirtualConstructor(ScriptClassBuilder<T>& cb, std::string_view name, F f,
                                          ScriptCaps caps = capWrite) {
    cb.ClassMethod(name, f, caps);
    if (ScriptEntry* e = cb.Last()) e->kind = ScriptEntryKind::Constructor;
    return cb;
}

// Marks a global routine whose result is a new object the script then owns.
inline void ReturnsNew(const ScriptEntry* e) {
    if (e) const_cast<ScriptEntry*>(e)->returnsNew = true;
}

// Marks a global routine that uses every object it is given (nil is a script error).
inline void NeedsObjects(const ScriptEntry* e) {
    if (e) const_cast<ScriptEntry*>(e)->needsObjects = true;
}

// Links a script makes between model objects (a parent, a child) are raw in
// the model: after the call, `o`'s change and evaluation hooks are made to do
// nothing once `owner` is freed, so neither end can call into a freed object.
void GuardLinksTo(TBaseObject* owner, TBaseObject* o);

// True when the view's canvas has an active painter: drawing outside a paint
// event (a script calling Draw at any time) then does nothing.
bool CanDrawInto(const TRealWorld& world);

// Raises a script error naming the routine when an argument check fails.
inline void CheckArg(bool ok, std::string_view routine, std::string_view what) {
    if (!ok) ScriptRaise(std::string(routine) + ": invalid argument (" + std::string(what) + ")");
}

}  // namespace kv
