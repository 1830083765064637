/*
 * Stores what scripts can name in hash maps that own their entries under lower-case keys, and
 * hands out raw pointers into them. Binders add entries first; lookups then go by name or by C++
 * type, with class lookups climbing the base chain. At run time the same tables turn native
 * objects into script handles and back, pick the script class for a native exception, and let a
 * stored routine reference be called later.
 */
#include "platform/script/registry.h"

#include <algorithm>

#include "foundation/sysutils.h"
#include "platform/script/interp.h"
#include "platform/script/scriptbind.h"

namespace kv {

// Makes the keys of the global, class, member and record maps. Adding and looking up must both go
// through it, or an entry is stored but not found.
std::string ScriptLower(std::string_view s) { return LowerCase(s); }

// Expects a name already lowered and doesn't convert it: "create" finds an entry registered as
// "Create", while "Create" itself finds nothing.
const ScriptEntry* ScriptClass::FindOwn(std::string_view lowerName) const {
    auto it = members_.find(std::string(lowerName));
    return it == members_.end() ? nullptr : it->second.get();
}

const ScriptEntry* ScriptClass::Find(std::string_view name) const {
    std::string ln = ScriptLower(name);
    for (auto* k = this; k; k = k->base_)
        if (const ScriptEntry* e = k->FindOwn(ln)) return e;
    return nullptr;
}

std::vector<const ScriptEntry*> ScriptClass::Members() const {
    std::vector<const ScriptEntry*> out;
    for (auto& [k, e] : members_) out.push_back(e.get());
    // The hash map has no useful order, so the list is sorted by the names as registered. The
    // comparison is case-sensitive: "Zoom" comes before "add".
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

// The nearest class with a default wins, so a derived class's default property hides that of its
// base.
const ScriptEntry* ScriptClass::DefaultProperty() const {
    for (auto* k = this; k; k = k->base_)
        if (k->default_) return k->default_;
    return nullptr;
}

// The result points into fields_, so adding a field later can leave it dangling.
const ScriptRecordType::Field* ScriptRecordType::FindField(std::string_view name) const {
    for (auto& f : fields_)
        if (SameText(f.name, name)) return &f;
    return nullptr;
}

ScriptRegistry::ScriptRegistry() {
    // TObject must come first: its test accepts every object, which makes it the fallback of
    // DynamicClass. The binder below gets *this because Global() can't be called again while its
    // static is still being built.
    tobject_ = AddClass("TObject", nullptr, typeid(ScriptTracked), [](const ScriptTracked*) { return true; });
    ScriptBinder b(*this);
    auto ex = b.Class<ScriptException>("Exception");
    exception_ = ex.Class();
    ex.ConstructorFn(
          "Create", [](std::string m) { return new ScriptException(std::move(m)); }, capPure)
        .Property(
            "Message", [](ScriptException& e) { return e.Message; },
            [](ScriptException& e, std::string m) { e.Message = std::move(m); }, capPure, capPure);
}

ScriptRegistry& ScriptRegistry::Global() {
    static ScriptRegistry r;
    return r;
}

// Takes ownership in either case: a refused entry is destroyed on return, so a caller must test
// for null before it goes on filling the entry.
ScriptEntry* ScriptRegistry::AddGlobal(std::unique_ptr<ScriptEntry> e) {
    std::string ln = ScriptLower(e->name);
    if (globals_.count(ln) || classes_.count(ln)) {  // the first registration stays
        refused_.push_back(e->name);
        return nullptr;
    }
    ScriptEntry* raw = e.get();
    globals_.emplace(std::move(ln), std::move(e));
    return raw;
}

ScriptEntry* ScriptRegistry::AddMember(ScriptClass* cls, std::unique_ptr<ScriptEntry> e) {
    std::string ln = ScriptLower(e->name);
    if (cls->members_.count(ln)) {
        refused_.push_back(cls->name_ + "." + e->name);
        return nullptr;
    }
    ScriptEntry* raw = e.get();
    raw->owner = cls;
    // The first default property registered stays; a later one is still added as an ordinary
    // member.
    if (raw->isDefault && !cls->default_) cls->default_ = raw;
    cls->members_.emplace(std::move(ln), std::move(e));
    return raw;
}

ScriptClass* ScriptRegistry::AddClass(std::string_view name, const ScriptClass* base, std::type_index type,
                                      bool (*isA)(const ScriptTracked*)) {
    std::string ln = ScriptLower(name);
    auto it = classes_.find(ln);
    // For a known name the base, type and test passed in are ignored.
    if (it != classes_.end()) return it->second.get();
    auto c = std::make_unique<ScriptClass>();
    c->name_ = std::string(name);
    c->base_ = base;
    c->type_ = type;
    c->isA_ = isA;
    ScriptClass* raw = c.get();
    classes_.emplace(ln, std::move(c));
    // Classes registered with void have no C++ type of their own and are left out of byType_. When
    // two classes share a type, the first keeps it.
    if (type != std::type_index(typeid(void)) && !byType_.count(type)) byType_[type] = raw;
    classOrder_.push_back(raw);
    // A new class may be a closer match for a type resolved earlier, so the cached answers are
    // dropped.
    dynCache_.clear();
    return raw;
}

ScriptRecordType* ScriptRegistry::AddRecord(std::unique_ptr<ScriptRecordType> r) {
    std::string ln = ScriptLower(r->Name());
    // Both the name and the C++ type must be new. A refusal here shows only as null and isn't
    // listed in refused_.
    if (records_.count(ln) || recordsByType_.count(r->Type())) return nullptr;
    ScriptRecordType* raw = r.get();
    recordsByType_[r->Type()] = raw;
    records_.emplace(std::move(ln), std::move(r));
    return raw;
}

const ScriptEntry* ScriptRegistry::FindGlobal(std::string_view lowerName) const {
    auto it = globals_.find(std::string(lowerName));
    return it == globals_.end() ? nullptr : it->second.get();
}

const ScriptClass* ScriptRegistry::FindClass(std::string_view name) const {
    auto it = classes_.find(ScriptLower(name));
    return it == classes_.end() ? nullptr : it->second.get();
}

const ScriptClass* ScriptRegistry::ClassOfType(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

const ScriptRecordType* ScriptRegistry::FindRecord(std::string_view name) const {
    auto it = records_.find(ScriptLower(name));
    return it == records_.end() ? nullptr : it->second.get();
}

const ScriptRecordType* ScriptRegistry::RecordOfType(std::type_index t) const {
    auto it = recordsByType_.find(t);
    return it == recordsByType_.end() ? nullptr : it->second;
}

// Needs a non-null object, since typeid(*p) throws on null. Script exceptions that carry their own
// class are answered before the cache, because many script classes share that one C++ type.
const ScriptClass* ScriptRegistry::DynamicClass(const ScriptTracked* p) const {
    if (auto* se = dynamic_cast<const ScriptException*>(p); se && se->cls) return se->cls;
    std::type_index t = typeid(*p);
    auto it = dynCache_.find(t);
    if (it != dynCache_.end()) return it->second;
    const ScriptClass* best = ClassOfType(t);
    if (!best) {
        // an unregistered class: the deepest registered class it belongs to
        int bestDepth = -1;
        for (const ScriptClass* c : classOrder_) {
            if (!c->IsInstance(p)) continue;
            int d = 0;
            for (auto* k = c->Base(); k; k = k->Base()) ++d;
            // Depth counts the bases above a class: one with two bases above it beats one with a
            // single base. On a tie the class registered first stays.
            if (d > bestDepth) {
                bestDepth = d;
                best = c;
            }
        }
    }
    if (!best) best = tobject_;
    dynCache_[t] = best;
    return best;
}

Variant ScriptRegistry::ObjectToVariant(ScriptTracked* p) const {
    if (!p) return Variant::Null();
    // The handle keeps the object's live cell beside the pointer, so VariantToObject can notice a
    // freed object without touching it.
    return Variant::FromHeap(VarKind::Object, new VarObject(p, p->LiveCell(), DynamicClass(p)));
}

ScriptTracked* ScriptRegistry::VariantToObject(const Variant& v) const {
    switch (v.Kind()) {
    case VarKind::Null:
    case VarKind::Empty: return nullptr;
    case VarKind::Object: {
        VarObject* o = v.RawObject();
        if (!o->live || !o->live->alive) ScriptRaise("object no longer exists");
        return o->obj;
    }
    default: ScriptRaiseCast();
    }
}

const ScriptClass* ScriptRegistry::ClassOfNative(const std::exception_ptr& p) const {
    // Searched from the newest to the oldest, so register a general exception test before the more
    // specific ones.
    for (auto it = natives_.rbegin(); it != natives_.rend(); ++it)
        if (it->second(p)) return it->first;
    return exception_;
}

void ScriptRegistry::AddNativeException(const ScriptClass* cls, std::function<bool(const std::exception_ptr&)> test) {
    natives_.emplace_back(cls, std::move(test));
}

std::vector<const ScriptEntry*> ScriptRegistry::Globals() const {
    std::vector<const ScriptEntry*> out;
    for (auto& [k, e] : globals_) out.push_back(e.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

std::vector<const ScriptRecordType*> ScriptRegistry::Records() const {
    std::vector<const ScriptRecordType*> out;
    for (auto& [k, r] : records_) out.push_back(r.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Name() < b->Name(); });
    return out;
}

const ScriptClass* ScriptBinder::ExceptionClass(std::string_view name, std::string_view base) {
    const ScriptClass* b = reg_.FindClass(base);
    if (!b) b = reg_.ExceptionClass();
    // This test accepts every ScriptException, whatever its script class; the cls set in Create is
    // what tells them apart.
    ScriptClass* c = reg_.AddClass(name, b, typeid(void), [](const ScriptTracked* p) {
        return dynamic_cast<const ScriptException*>(p) != nullptr;
    });
    auto e = std::make_unique<ScriptEntry>();
    e->name = "Create";
    e->kind = ScriptEntryKind::Constructor;
    e->caps = capPure;
    e->minArgs = e->maxArgs = 1;
    e->invoke = [c](ScriptCall& call) {
        auto* ex = new ScriptException(call.args[0].AsString());
        ex->cls = c;
        return ScriptRegistry::Current().ObjectToVariant(ex);
    };
    reg_.AddMember(c, std::move(e));
    return c;
}

const ScriptEntry* ScriptBinder::Constant(std::string_view name, Variant value) {
    auto e = NewEntry(name, ScriptEntryKind::Constant, capPure);
    e->value = std::move(value);
    return reg_.AddGlobal(std::move(e));
}

Variant ScriptCallRoutineRef(const Variant& ref, std::vector<Variant> args, ScriptCaps ceiling) {
    if (ref.Kind() != VarKind::Routine) return {};
    auto* r = static_cast<VarRoutineRef*>(ref.RawHeap());
    // Locking keeps the run-time alive until the call has returned.
    auto rt = r->rt.lock();
    if (!rt || !r->engine) return {};  // the run-time was reset: the handler does nothing
    // The routine gets only rights present in both masks: caps 6 (read, write) under a ceiling of
    // 3 (pure, read) leaves 2, read alone.
    ScriptInterp in(*r->engine, rt, r->expressionMode, r->caps & ceiling);
    return in.CallRoutine(r->index, args.data(), static_cast<int>(args.size()), nullptr, nullptr);
}

}  // namespace kv
