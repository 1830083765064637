// Typed registration: builders that deduce the marshalling from C++
// signatures. One binding function per bound unit fills the registry:
//
//   ScriptBinder b(reg);
//   b.Class<TShape>("TShape").Method("Area", &TShape::Area, capRead)
//       .Property("Name", &TShape::name, &TShape::SetName);
//   b.Record<TVektor>("TVektor").Field("x", &TVektor::x);
//   b.Routine("AddVektor", &AddVektor, capPure);
//
// Arguments: integers (range-checked), enums, bool, reals, std::string,
// Variant, pointers to registered classes (nil <-> Null, weak handles),
// registered records (by value, const& or & — a & record changes the
// script's record in place), scalar & parameters (written back to the
// script variable), std::vector<T> (from an array, or one value), and
// std::function event types (from `@Routine`).
#pragma once

#include <functional>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/script/registry.h"

namespace kv {

// Calls a script routine reference (`@Proc`) in the run-time it came from;
// a reference whose run-time is gone does nothing and gives Empty. The routine
// runs with at most the rights `ceiling` allows.
Variant ScriptCallRoutineRef(const Variant& ref, std::vector<Variant> args, ScriptCaps ceiling = capAll);

// While a script on this thread is in a call to the program: keeps fn until
// that call returns to the script, runs it then (before the script goes on;
// a call that raises drops it) and answers true. Without such a call it
// answers false and keeps nothing.
bool ScriptAfterNativeCall(std::function<void()> fn);

// The living objects the run-time of the script making the call owns (made
// and not handed over), for checks of what they link to.
std::vector<ScriptTracked*> ScriptOwnedObjects(const ScriptCall& call);

namespace scriptdetail {

template <class T> struct IsVector : std::false_type {};
template <class E, class A> struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T> struct IsFunction : std::false_type {};
template <class S> struct IsFunction<std::function<S>> : std::true_type {};

template <class T>
constexpr bool kIsRecord = std::is_class_v<T> && !std::is_same_v<T, std::string> && !std::is_same_v<T, Variant> &&
                           !IsVector<T>::value && !IsFunction<T>::value && !std::is_base_of_v<ScriptTracked, T>;

[[noreturn]] inline void RangeError() { ScriptRaise(kRangeCheckError); }

template <class T> T FromVariant(const Variant& v);
template <class T> Variant ToVariant(T&& v);
template <class F> F MakeEvent(const Variant& v);

template <class T>
ScriptRecordBox* RecordBoxOf(const Variant& v) {
    // Null, Empty and plain values are no record: the caller skips; an object is a wrong kind.
    if (v.Kind() == VarKind::Record) {
        ScriptRecordBox* b = v.RawRecord();
        const ScriptRecordType* want = ScriptRegistry::Current().RecordOfType(typeid(T));
        if (!want || b->type != want) ScriptRaise("Wrong record type");
        return b;
    }
    if (v.Kind() == VarKind::Object || v.Kind() == VarKind::Class || v.Kind() == VarKind::Array)
        ScriptRaise("Schnittstelle nicht unterstützt");
    return nullptr;
}

template <class T>
T FromVariant(const Variant& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Variant>) {
        return v;
    } else if constexpr (std::is_same_v<U, bool>) {
        return v.AsBoolean();
    } else if constexpr (std::is_enum_v<U>) {
        return static_cast<U>(FromVariant<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U>) {
        int64_t i = v.AsInteger();
        if constexpr (sizeof(U) < 8 || std::is_signed_v<U>) {
            if (i < static_cast<int64_t>(std::numeric_limits<U>::min()) ||
                (sizeof(U) < 8 && i > static_cast<int64_t>(std::numeric_limits<U>::max())))
                RangeError();
        } else if (i < 0) {
            RangeError();
        }
        return static_cast<U>(i);
    } else if constexpr (std::is_floating_point_v<U>) {
        return static_cast<U>(v.AsDouble());
    } else if constexpr (std::is_same_v<U, std::string>) {
        return v.AsString();
    } else if constexpr (std::is_pointer_v<U>) {
        using O = std::remove_cv_t<std::remove_pointer_t<U>>;
        static_assert(std::is_base_of_v<ScriptTracked, O>, "bound classes derive from ScriptTracked");
        ScriptTracked* p = ScriptRegistry::Current().VariantToObject(v);
        if (!p) return nullptr;
        auto* o = dynamic_cast<O*>(p);
        if (!o) ScriptRaise("Invalid class typecast");
        return o;
    } else if constexpr (IsVector<U>::value) {
        using E = typename U::value_type;
        U out;
        if (v.Kind() == VarKind::Array) {
            for (auto& x : v.RawArray()->items) out.push_back(FromVariant<E>(x));
        } else if (!v.IsNull() && !v.IsEmpty()) {
            out.push_back(FromVariant<E>(v));  // one value stands for a one-element array
        }
        return out;
    } else if constexpr (IsFunction<U>::value) {
        return MakeEvent<U>(v);
    } else {
        static_assert(kIsRecord<U>, "unsupported script type");
        ScriptRecordBox* b = RecordBoxOf<U>(v);
        if (!b) return U{};
        return *static_cast<U*>(b->Data());
    }
}

template <class F> struct EventMaker;
template <class R, class... A>
struct EventMaker<std::function<R(A...)>> {
    static std::function<R(A...)> Make(const Variant& v) {
        if (v.IsNull() || v.IsEmpty()) return {};
        if (v.Kind() != VarKind::Routine) ScriptRaise("Routine expected (use @Name)");
        Variant ref = v;
        return [ref](A... a) -> R {
            std::vector<Variant> args{ToVariant(a)...};
            Variant r = ScriptCallRoutineRef(ref, std::move(args));
            if constexpr (!std::is_void_v<R>) return FromVariant<R>(r);
        };
    }
};
template <class F>
F MakeEvent(const Variant& v) { return EventMaker<F>::Make(v); }

template <class T>
Variant ToVariant(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Variant>) {
        return v;
    } else if constexpr (std::is_same_v<U, bool>) {
        return Variant(static_cast<bool>(v));
    } else if constexpr (std::is_enum_v<U>) {
        return Variant(static_cast<long long>(v));
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (std::is_unsigned_v<U> && sizeof(U) == 8) {
            if (v > static_cast<U>(std::numeric_limits<int64_t>::max())) return Variant(static_cast<double>(v));
        }
        return Variant(static_cast<long long>(v));
    } else if constexpr (std::is_floating_point_v<U>) {
        return Variant(static_cast<double>(v));
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return Variant(std::string(v));
    } else if constexpr (std::is_pointer_v<U>) {
        using O = std::remove_cv_t<std::remove_pointer_t<U>>;
        static_assert(std::is_base_of_v<ScriptTracked, O>, "bound classes derive from ScriptTracked");
        return ScriptRegistry::Current().ObjectToVariant(const_cast<O*>(v));
    } else if constexpr (IsVector<U>::value) {
        std::vector<Variant> items;
        for (auto& x : v) items.push_back(ToVariant(x));
        return Variant::NewArray(std::move(items));
    } else if constexpr (IsFunction<U>::value) {
        return v ? Variant() : Variant::Null();
    } else {
        static_assert(kIsRecord<U>, "unsupported script type");
        const ScriptRecordType* rt = ScriptRegistry::Current().RecordOfType(typeid(U));
        if (!rt) ScriptRaise("Record type not registered");
        auto* b = new RecordBoxT<U>;
        b->type = rt;
        b->value = v;
        return Variant::FromHeap(VarKind::Record, b);
    }
}

// One argument on its way to a native call.
template <class A>
struct Arg {
    using T = std::remove_cvref_t<A>;
    static constexpr bool isRecord = kIsRecord<T>;
    // A reference to a bound class (TStream&): the object behind the handle; nil raises.
    static constexpr bool isObject = std::is_base_of_v<ScriptTracked, T>;
    static_assert(!isObject || std::is_lvalue_reference_v<A>, "bound objects are passed by pointer or reference");
    static constexpr bool byRef =
        std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>> && !isRecord && !isObject;
    std::conditional_t<isRecord || isObject, T*, T> val{};

    bool Load(const Variant& v) {
        if constexpr (isRecord) {
            ScriptRecordBox* b = RecordBoxOf<T>(v);
            if (!b) return false;
            val = static_cast<T*>(b->Data());
        } else if constexpr (isObject) {
            val = FromVariant<T*>(v);
            if (!val) ScriptRaise("Object reference is nil");
        } else {
            val = FromVariant<T>(v);
        }
        return true;
    }
    decltype(auto) Get() {
        if constexpr (isObject) {
            return static_cast<A>(*val);
        } else if constexpr (isRecord) {
            if constexpr (std::is_lvalue_reference_v<A>) return static_cast<A>(*val);
            else return T(*val);
        } else if constexpr (std::is_lvalue_reference_v<A>) {
            return static_cast<A>(val);
        } else {
            return static_cast<T&&>(val);
        }
    }
    void Store(Variant& v) {
        if constexpr (byRef) v = ToVariant(val);
    }
};

template <class T> struct Tail;
template <class H, class... R> struct Tail<std::tuple<H, R...>> { using type = std::tuple<R...>; };
template <class T> struct TupleSize;
template <class... A> struct TupleSize<std::tuple<A...>> : std::integral_constant<int, sizeof...(A)> {};

template <class S> struct MemberSig;
#define KV_SCRIPT_MEMBER_SIG(QUAL)                                    \
    template <class C, class R, class... A>                          \
    struct MemberSig<R (C::*)(A...) QUAL> {                          \
        using Ret = R;                                                \
        using Args = std::tuple<A...>;                                \
        using Class = C;                                              \
    };
KV_SCRIPT_MEMBER_SIG()
KV_SCRIPT_MEMBER_SIG(const)
KV_SCRIPT_MEMBER_SIG(noexcept)
KV_SCRIPT_MEMBER_SIG(const noexcept)
#undef KV_SCRIPT_MEMBER_SIG

// Signature of a callable: `member` when it is a member function pointer
// (the object is not among Args).
template <class F, class = void>
struct Fn : MemberSig<decltype(&F::operator())> {
    static constexpr bool member = false;
};
template <class R, class... A>
struct Fn<R (*)(A...), void> {
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr bool member = false;
};
template <class R, class... A>
struct Fn<R (*)(A...) noexcept, void> : Fn<R (*)(A...)> {};
template <class F>
struct Fn<F, std::enable_if_t<std::is_member_function_pointer_v<F>>> : MemberSig<F> {
    static constexpr bool member = true;
};

template <class R, class... A, class Call, size_t... I>
Variant InvokeImpl(ScriptCall& c, Call& call, std::index_sequence<I...>) {
    std::tuple<Arg<A>...> h;
    bool ok = true;
    ((ok = ok && std::get<I>(h).Load(c.args[I])), ...);
    if (!ok) {
        c.skipped = true;
        return {};
    }
    if constexpr (std::is_void_v<R>) {
        call(std::get<I>(h).Get()...);
        (std::get<I>(h).Store(c.args[I]), ...);
        return {};
    } else {
        Variant r = ToVariant(call(std::get<I>(h).Get()...));
        (std::get<I>(h).Store(c.args[I]), ...);
        return r;
    }
}

template <class R, class... A, class Call>
Variant Invoke(ScriptCall& c, std::tuple<A...>*, Call& call) {
    return InvokeImpl<R, A...>(c, call, std::index_sequence_for<A...>{});
}

template <class... A>
std::vector<bool> RefFlags(std::tuple<A...>*) {
    return {Arg<A>::byRef...};
}

// What a C++ parameter type is, for ScriptEntry::params.
template <class A>
ScriptParam ParamOf() {
    using T = std::remove_cvref_t<A>;
    using K = ScriptParam::Kind;
    ScriptParam p;
    p.byRef = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
    if constexpr (std::is_void_v<T>) {
        p.kind = K::None;
    } else if constexpr (std::is_same_v<T, Variant>) {
        p.kind = K::Any;
    } else if constexpr (std::is_same_v<T, bool>) {
        p.kind = K::Boolean;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        p.kind = K::Integer;
    } else if constexpr (std::is_floating_point_v<T>) {
        p.kind = K::Real;
    } else if constexpr (std::is_same_v<T, std::string>) {
        p.kind = K::Text;
    } else if constexpr (std::is_pointer_v<T>) {
        p.kind = K::Object;
        p.type = typeid(std::remove_cv_t<std::remove_pointer_t<T>>);
    } else if constexpr (std::is_base_of_v<ScriptTracked, T>) {
        p.kind = K::Object;
        p.type = typeid(T);
    } else if constexpr (IsVector<T>::value) {
        p.kind = K::Array;
        p.type = ParamOf<typename T::value_type>().type;
    } else if constexpr (IsFunction<T>::value) {
        p.kind = K::Routine;
    } else if constexpr (kIsRecord<T>) {
        p.kind = K::Record;
        p.type = typeid(T);
    }
    return p;
}

template <class... A>
std::vector<ScriptParam> ParamsOf(std::tuple<A...>*) {
    return {ParamOf<A>()...};
}

template <class T>
T& SelfAs(const ScriptCall& c) {
    T* p = dynamic_cast<T*>(c.self);
    if (!p) ScriptRaise("Invalid class typecast");
    return *p;
}

// Fills name, arity, var flags and the invoker of an entry for a callable;
// `self` tells whether the callable takes the object first.
template <class T, class F>
void FillMethod(ScriptEntry& e, F f) {
    using Tr = Fn<F>;
    if constexpr (Tr::member) {
        using Args = typename Tr::Args;
        e.minArgs = e.maxArgs = TupleSize<Args>::value;
        e.byRef = RefFlags(static_cast<Args*>(nullptr));
        e.params = ParamsOf(static_cast<Args*>(nullptr));
        e.result = ParamOf<typename Tr::Ret>();
        e.invoke = [f](ScriptCall& c) {
            T& self = SelfAs<T>(c);
            auto call = [&](auto&&... a) -> decltype(auto) { return (self.*f)(std::forward<decltype(a)>(a)...); };
            return Invoke<typename Tr::Ret>(c, static_cast<Args*>(nullptr), call);
        };
    } else {
        using Args = typename Tail<typename Tr::Args>::type;
        e.minArgs = e.maxArgs = TupleSize<Args>::value;
        e.byRef = RefFlags(static_cast<Args*>(nullptr));
        e.params = ParamsOf(static_cast<Args*>(nullptr));
        e.result = ParamOf<typename Tr::Ret>();
        e.invoke = [f](ScriptCall& c) {
            T& self = SelfAs<T>(c);
            auto call = [&](auto&&... a) -> decltype(auto) { return f(self, std::forward<decltype(a)>(a)...); };
            return Invoke<typename Tr::Ret>(c, static_cast<Args*>(nullptr), call);
        };
    }
}

template <class F>
void FillRoutine(ScriptEntry& e, F f) {
    using Tr = Fn<F>;
    using Args = typename Tr::Args;
    e.minArgs = e.maxArgs = TupleSize<Args>::value;
    e.byRef = RefFlags(static_cast<Args*>(nullptr));
    e.params = ParamsOf(static_cast<Args*>(nullptr));
    e.result = ParamOf<typename Tr::Ret>();
    e.invoke = [f](ScriptCall& c) {
        auto call = [&](auto&&... a) -> decltype(auto) { return f(std::forward<decltype(a)>(a)...); };
        return Invoke<typename Tr::Ret>(c, static_cast<Args*>(nullptr), call);
    };
}

template <class T, class G>
Variant GetProp(G& g, T& self) {
    return ToVariant(std::invoke(g, self));
}

// Value type a setter takes: the field's type, or the last parameter.
template <class S, class = void> struct SetterValue { using type = std::tuple_element_t<TupleSize<typename Fn<S>::Args>::value - 1, typename Fn<S>::Args>; };
template <class S> struct SetterValue<S, std::enable_if_t<std::is_member_object_pointer_v<S>>> {
    template <class C, class V> static V Deduce(V C::*);
    using type = decltype(Deduce(std::declval<S>()));
};

template <class T, bool Indexed, class S>
void SetProp(S& s, T& self, const Variant& v, const Variant* idx) {
    using V = std::remove_cvref_t<typename SetterValue<S>::type>;
    V value{};
    if constexpr (kIsRecord<V>) {
        ScriptRecordBox* b = RecordBoxOf<V>(v);
        if (!b) return;  // Null or no record: nothing changes
        value = *static_cast<V*>(b->Data());
    } else {
        value = FromVariant<V>(v);
    }
    if constexpr (std::is_member_object_pointer_v<S>) {
        self.*s = std::move(value);
    } else if constexpr (Indexed) {
        using Args = typename Fn<S>::Args;
        constexpr int n = TupleSize<Args>::value;
        using I = std::remove_cvref_t<std::tuple_element_t<n - 2, Args>>;
        std::invoke(s, self, FromVariant<I>(*idx), std::move(value));
    } else {
        std::invoke(s, self, std::move(value));
    }
}

}  // namespace scriptdetail

template <class T>
class ScriptClassBuilder {
public:
    ScriptClassBuilder(ScriptRegistry& r, ScriptClass* c) : reg_(r), cls_(c) {}
    ScriptClass* Class() const { return cls_; }
    // The entry the last call added (null when the name was taken).
    ScriptEntry* Last() const { return last_; }

    // Instance method: a member function pointer (virtual ones dispatch to
    // the override) or a callable taking T& first.
    template <class F>
    ScriptClassBuilder& Method(std::string_view name, F f, ScriptCaps caps = capWrite) {
        auto e = NewEntry(name, ScriptEntryKind::Method, caps);
        scriptdetail::FillMethod<T>(*e, f);
        return Add(std::move(e));
    }
    // Argument-count method: the callable gets every argument the script gave.
    ScriptClassBuilder& MethodN(std::string_view name, int minArgs, int maxArgs,
                                std::function<Variant(T&, std::span<const Variant>)> f, ScriptCaps caps = capWrite) {
        auto e = NewEntry(name, ScriptEntryKind::ArgCountMethod, caps);
        e->minArgs = minArgs;
        e->maxArgs = maxArgs;
        e->invoke = [f](ScriptCall& c) {
            return f(scriptdetail::SelfAs<T>(c), std::span<const Variant>(c.args, static_cast<size_t>(c.count)));
        };
        return Add(std::move(e));
    }
    // Class method: f(const ScriptClass& calledOn, args...); on an instance
    // it gets the instance's dynamic class.
    template <class F>
    ScriptClassBuilder& ClassMethod(std::string_view name, F f, ScriptCaps caps = capRead) {
        using Tr = scriptdetail::Fn<F>;
        using Args = typename scriptdetail::Tail<typename Tr::Args>::type;
        auto e = NewEntry(name, ScriptEntryKind::ClassMethod, caps);
        e->minArgs = e->maxArgs = scriptdetail::TupleSize<Args>::value;
        e->byRef = scriptdetail::RefFlags(static_cast<Args*>(nullptr));
        e->params = scriptdetail::ParamsOf(static_cast<Args*>(nullptr));
        e->result = scriptdetail::ParamOf<typename Tr::Ret>();
        e->invoke = [f](ScriptCall& c) {
            const ScriptClass& k = *c.cls;
            auto call = [&](auto&&... a) -> decltype(auto) { return f(k, std::forward<decltype(a)>(a)...); };
            return scriptdetail::Invoke<typename Tr::Ret>(c, static_cast<Args*>(nullptr), call);
        };
        return Add(std::move(e));
    }
    // Constructor `new T(args...)`; the script owns the object until an
    // entry marked Adopts hands it to the program, or it calls Free.
    template <class... A>
    ScriptClassBuilder& Constructor(std::string_view name, ScriptCaps caps = capWrite) {
        return Ctor<A...>(name, caps, false);
    }
    // Virtual constructor: every class that can be created this way
    // registers it; calling it on a class that did not gives an error
    // rather than an object of the wrong class.
    template <class... A>
    ScriptClassBuilder& VirtualConstructor(std::string_view name, ScriptCaps caps = capWrite) {
        return Ctor<A...>(name, caps, true);
    }
    // Wrapper constructor: f(args...) returns the new T*.
    template <class F>
    ScriptClassBuilder& ConstructorFn(std::string_view name, F f, ScriptCaps caps = capWrite) {
        auto e = NewEntry(name, ScriptEntryKind::Constructor, caps);
        scriptdetail::FillRoutine(*e, f);
        return Add(std::move(e));
    }
    // The new object belongs to the program at once (a parent took it).
    ScriptClassBuilder& OwnedByProgram() {
        if (last_) last_->ownedByProgram = true;
        return *this;
    }
    // The method's result is a new object that the caller owns (Split, a copy):
    // the script frees it, or the run-time when it ends.
    ScriptClassBuilder& ReturnsNew() {
        if (last_) last_->returnsNew = true;
        return *this;
    }
    // The object passed as argument `index` now belongs to the program. On a
    // property, kAdoptValue: the setter keeps the object written, so only nil
    // or an object the script owns may be written, and the program owns it then.
    ScriptClassBuilder& Adopts(int index) {
        if (last_) last_->adopts.push_back(index);
        return *this;
    }
    // The same, for a structure that can also move an object it holds already
    // to another place: holds(self, obj) tells whether it does.
    template <class O, class H>
    ScriptClassBuilder& Adopts(int index, H holds) {
        Adopts(index);
        if (!last_) return *this;
        last_->holdsAlready = [holds](ScriptTracked* self, ScriptTracked* obj) {
            auto* s = dynamic_cast<T*>(self);
            auto* o = dynamic_cast<O*>(obj);
            return s && o && holds(*s, *o);
        };
        return *this;
    }
    // The native code uses every object it is given: nil for one of them is a
    // script error ("Object reference is nil"), as the original's access was.
    ScriptClassBuilder& NeedsObjects() {
        if (last_) last_->needsObjects = true;
        return *this;
    }
    // The object passed as argument `index` (kAdoptSelf: the one called on)
    // leaves a structure that owned it: the script owns it after the call.
    // The entry raises when the object is in no such structure.
    ScriptClassBuilder& Releases(int index) {
        if (last_) last_->releases.push_back(index);
        return *this;
    }

    // Property read through a field, a const getter or a callable (T&) -> V.
    template <class G>
    ScriptClassBuilder& Property(std::string_view name, G get, ScriptCaps caps = capRead) {
        auto e = NewEntry(name, ScriptEntryKind::Property, caps);
        e->result = scriptdetail::ParamOf<decltype(std::invoke(get, std::declval<T&>()))>();
        e->invoke = [get](ScriptCall& c) mutable { return scriptdetail::GetProp<T>(get, scriptdetail::SelfAs<T>(c)); };
        return Add(std::move(e));
    }
    template <class G, class S>
    ScriptClassBuilder& Property(std::string_view name, G get, S set, ScriptCaps caps = capRead,
                                 ScriptCaps setCaps = capWrite) {
        Property(name, get, caps);
        if (last_) {
            last_->setCaps = setCaps;
            last_->valueParam = scriptdetail::ParamOf<typename scriptdetail::SetterValue<S>::type>();
            last_->set = [set](ScriptCall& c, const Variant& v) mutable {
                scriptdetail::SetProp<T, false>(set, scriptdetail::SelfAs<T>(c), v, nullptr);
            };
        }
        return *this;
    }
    // Indexed property (one index): getter (T&, I) -> V, setter (T&, I, V).
    template <class G>
    ScriptClassBuilder& IndexedProperty(std::string_view name, G get, bool isDefault = false, ScriptCaps caps = capRead) {
        auto e = NewEntry(name, ScriptEntryKind::Property, caps);
        e->indexCount = 1;
        e->isDefault = isDefault;
        e->minArgs = e->maxArgs = 1;
        {
            using Args = typename scriptdetail::Fn<G>::Args;
            e->params = {scriptdetail::ParamOf<std::tuple_element_t<scriptdetail::TupleSize<Args>::value - 1, Args>>()};
            e->result = scriptdetail::ParamOf<typename scriptdetail::Fn<G>::Ret>();
        }
        e->invoke = [get](ScriptCall& c) mutable {
            using Args = typename scriptdetail::Fn<G>::Args;
            using I = std::remove_cvref_t<std::tuple_element_t<scriptdetail::TupleSize<Args>::value - 1, Args>>;
            T& self = scriptdetail::SelfAs<T>(c);
            return scriptdetail::ToVariant(std::invoke(get, self, scriptdetail::FromVariant<I>(c.args[0])));
        };
        return Add(std::move(e));
    }
    template <class G, class S>
    ScriptClassBuilder& IndexedProperty(std::string_view name, G get, S set, bool isDefault = false,
                                        ScriptCaps caps = capRead, ScriptCaps setCaps = capWrite) {
        IndexedProperty(name, get, isDefault, caps);
        if (last_) {
            last_->setCaps = setCaps;
            last_->valueParam = scriptdetail::ParamOf<typename scriptdetail::SetterValue<S>::type>();
            last_->set = [set](ScriptCall& c, const Variant& v) mutable {
                scriptdetail::SetProp<T, true>(set, scriptdetail::SelfAs<T>(c), v, c.args);
            };
        }
        return *this;
    }

private:
    template <class... A>
    ScriptClassBuilder& Ctor(std::string_view name, ScriptCaps caps, bool isVirtual) {
        auto e = NewEntry(name, ScriptEntryKind::Constructor, caps);
        e->isVirtual = isVirtual;
        auto make = [](A... a) -> T* { return new T(std::forward<A>(a)...); };
        scriptdetail::FillRoutine(*e, +make);
        return Add(std::move(e));
    }
    std::unique_ptr<ScriptEntry> NewEntry(std::string_view name, ScriptEntryKind kind, ScriptCaps caps) {
        auto e = std::make_unique<ScriptEntry>();
        e->name = std::string(name);
        e->kind = kind;
        e->caps = caps;
        e->owner = cls_;
        return e;
    }
    ScriptClassBuilder& Add(std::unique_ptr<ScriptEntry> e) {
        last_ = reg_.AddMember(cls_, std::move(e));
        return *this;
    }

    ScriptRegistry& reg_;
    ScriptClass* cls_;
    ScriptEntry* last_ = nullptr;
};

template <class T>
class ScriptRecordBuilder {
public:
    explicit ScriptRecordBuilder(ScriptRecordType* t) : t_(t) {}
    // A field of a simple type (number, Boolean, string, object pointer).
    template <class V>
    ScriptRecordBuilder& Field(std::string_view name, V T::*m) {
        if (!t_) return *this;
        ScriptRecordType::Field f;
        f.name = std::string(name);
        f.get = [m](const void* p) { return scriptdetail::ToVariant(static_cast<const T*>(p)->*m); };
        f.set = [m](void* p, const Variant& v) { static_cast<T*>(p)->*m = scriptdetail::FromVariant<V>(v); };
        t_->fields_.push_back(std::move(f));
        return *this;
    }
    // A field read and written through accessors: get(const T&) -> V, set(T&, V)
    // (packed records, or a script name that differs from the member's).
    template <class G, class S>
    ScriptRecordBuilder& Field(std::string_view name, G get, S set) {
        if (!t_) return *this;
        using V = std::remove_cvref_t<decltype(get(std::declval<const T&>()))>;
        ScriptRecordType::Field f;
        f.name = std::string(name);
        f.get = [get](const void* p) { return scriptdetail::ToVariant(get(*static_cast<const T*>(p))); };
        f.set = [set](void* p, const Variant& v) { set(*static_cast<T*>(p), scriptdetail::FromVariant<V>(v)); };
        t_->fields_.push_back(std::move(f));
        return *this;
    }
    // The value the creation routine starts from, when T{} is not all zero
    // (members with default initialisers): scripts get a zeroed record.
    template <class F>
    ScriptRecordBuilder& Zero(F zero) {
        if (!t_) return *this;
        ScriptRecordType* raw = t_;
        t_->make_ = [raw, zero]() -> ScriptRecordBox* {
            auto* b = new RecordBoxT<T>;
            b->type = raw;
            b->value = zero();
            return b;
        };
        return *this;
    }
    ScriptRecordType* Type() const { return t_; }

private:
    ScriptRecordType* t_;
};

class ScriptBinder {
public:
    explicit ScriptBinder(ScriptRegistry& r = ScriptRegistry::Global()) : reg_(r) {}
    ScriptRegistry& Registry() const { return reg_; }

    // Makes T known (Base registered before; ScriptTracked means TObject).
    template <class T, class Base = ScriptTracked>
    ScriptClassBuilder<T> Class(std::string_view name) {
        static_assert(std::is_base_of_v<ScriptTracked, T>, "bound classes derive from ScriptTracked");
        static_assert(std::is_base_of_v<Base, T>, "Base must be a base of T");
        const ScriptClass* base = reg_.ClassOfType(typeid(Base));
        if (!base) base = reg_.TObjectClass();
        ScriptClass* c = reg_.AddClass(name, base, typeid(T),
                                       [](const ScriptTracked* p) { return dynamic_cast<const T*>(p) != nullptr; });
        return ScriptClassBuilder<T>(reg_, c);
    }
    // A script-side exception class below Exception (or another such class).
    const ScriptClass* ExceptionClass(std::string_view name, std::string_view base = "Exception");
    // The same for a C++ exception type: a native E raised under a script's
    // `try` is caught by `on X: Name do` (register bases before descendants).
    template <class E>
    const ScriptClass* NativeException(std::string_view name, std::string_view base = "Exception") {
        const ScriptClass* c = ExceptionClass(name, base);
        reg_.AddNativeException(c, [](const std::exception_ptr& p) {
            try {
                std::rethrow_exception(p);
            } catch (const E&) {
                return true;
            } catch (...) {
                return false;
            }
        });
        return c;
    }

    template <class F>
    const ScriptEntry* Routine(std::string_view name, F f, ScriptCaps caps = capWrite) {
        auto e = NewEntry(name, ScriptEntryKind::Routine, caps);
        scriptdetail::FillRoutine(*e, f);
        return reg_.AddGlobal(std::move(e));
    }

    // Record type with its creation routine of the same name (zero-filled).
    template <class T>
    ScriptRecordBuilder<T> Record(std::string_view name) {
        auto t = std::make_unique<ScriptRecordType>();
        t->name_ = std::string(name);
        t->type_ = typeid(T);
        ScriptRecordType* raw = t.get();
        t->make_ = [raw]() -> ScriptRecordBox* {
            auto* b = new RecordBoxT<T>;
            b->type = raw;
            return b;
        };
        ScriptRecordType* added = reg_.AddRecord(std::move(t));
        if (added) {
            auto e = NewEntry(name, ScriptEntryKind::RecordCreator, capPure);
            e->invoke = [added](ScriptCall&) { return Variant::FromHeap(VarKind::Record, added->NewBox()); };
            reg_.AddGlobal(std::move(e));
        }
        return ScriptRecordBuilder<T>(added);
    }

    // A program global by address: read with getCaps, written with setCaps.
    template <class T>
    const ScriptEntry* Variable(std::string_view name, T* p, ScriptCaps getCaps = capRead,
                                ScriptCaps setCaps = capWrite | capGlobal) {
        auto e = NewEntry(name, ScriptEntryKind::Variable, getCaps);
        e->setCaps = setCaps;
        e->valueParam = scriptdetail::ParamOf<T>();
        e->result = e->valueParam;
        e->invoke = [p](ScriptCall&) { return scriptdetail::ToVariant(*p); };
        e->set = [p](ScriptCall&, const Variant& v) {
            if constexpr (scriptdetail::kIsRecord<T>) {
                ScriptRecordBox* b = scriptdetail::RecordBoxOf<T>(v);
                if (b) *p = *static_cast<T*>(b->Data());
            } else {
                *p = scriptdetail::FromVariant<T>(v);
            }
        };
        return reg_.AddGlobal(std::move(e));
    }
    // A read-only variable from a getter.
    template <class G>
    const ScriptEntry* ReadOnlyVariable(std::string_view name, G get, ScriptCaps getCaps = capRead) {
        auto e = NewEntry(name, ScriptEntryKind::Variable, getCaps);
        e->result = scriptdetail::ParamOf<decltype(get())>();
        e->invoke = [get](ScriptCall&) { return scriptdetail::ToVariant(get()); };
        return reg_.AddGlobal(std::move(e));
    }
    const ScriptEntry* Constant(std::string_view name, Variant value);
    // An event type scripts may assign routines to (`Obj.OnX := @MyProc`).
    template <class Sig>
    const ScriptEntry* EventType(std::string_view name) {
        auto e = NewEntry(name, ScriptEntryKind::EventType, capPure);
        e->minArgs = e->maxArgs = scriptdetail::TupleSize<typename scriptdetail::Fn<Sig*>::Args>::value;
        return reg_.AddGlobal(std::move(e));
    }

private:
    std::unique_ptr<ScriptEntry> NewEntry(std::string_view name, ScriptEntryKind kind, ScriptCaps caps) {
        auto e = std::make_unique<ScriptEntry>();
        e->name = std::string(name);
        e->kind = kind;
        e->caps = caps;
        return e;
    }
    ScriptRegistry& reg_;
};

}  // namespace kv
