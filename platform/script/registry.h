// Engine-wide registrations of the program's routines, classes, records,
// variables and constants. One registry serves every engine instance; the
// typed builders in scriptbind.h fill it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/script/scripterror.h"
#include "platform/script/variant.h"

namespace kv {

// What a registered entry may do; a formula runs with Pure and Read only.
enum ScriptCap : uint8_t {
    capPure = 1,     // result depends on the arguments only
    capRead = 2,     // reads program state
    capWrite = 4,    // changes objects, creates or frees them
    capFile = 8,     // reads or writes files
    capUI = 16,      // shows dialogs or draws
    capGlobal = 32,  // assigns program globals
};
using ScriptCaps = uint8_t;
constexpr ScriptCaps capAll = 63;
constexpr ScriptCaps capExpression = capPure | capRead;

class ScriptInterp;
class ScriptClass;

// One native call as the engine makes it.
struct ScriptCall {
    ScriptTracked* self = nullptr;      // the instance, or null
    const ScriptClass* cls = nullptr;   // the class called on (class methods, constructors)
    Variant* args = nullptr;            // script order; var arguments are written back
    int count = 0;
    ScriptInterp* interp = nullptr;
    bool skipped = false;               // a record argument was no record: native not called
};

enum class ScriptEntryKind : uint8_t {
    Routine, Method, ClassMethod, Constructor, ArgCountMethod, RecordCreator,
    Property, Variable, Constant, EventType,
};

// In ScriptEntry::adopts: the object the method is called on (node.AppendTo(list)).
constexpr int kAdoptSelf = -1;
// In ScriptEntry::adopts of a property: the object written to it (a slot that owns what it holds).
constexpr int kAdoptValue = -2;

// What an argument (or the value a property is written) is, as its C++ type
// says: tools that call any entry with a fitting value read it (the macro
// generator of the fuzz targets does).
struct ScriptParam {
    enum class Kind : uint8_t { Any, Boolean, Integer, Real, Text, Object, Record, Array, Routine, None };
    Kind kind = Kind::Any;
    // Object: the class (a registered C++ type); Record: the record type;
    // Array: its element's, when that is an object or a record. None: no
    // value (a procedure's result).
    std::type_index type = typeid(void);
    bool byRef = false;
};

struct ScriptEntry {
    std::string name;
    ScriptEntryKind kind = ScriptEntryKind::Routine;
    ScriptCaps caps = capWrite;
    ScriptCaps setCaps = capWrite;           // properties and variables: the setter's
    int minArgs = 0, maxArgs = 0;            // maxArgs -1: any number
    std::vector<bool> byRef;                 // argument i is written back
    std::vector<ScriptParam> params;         // the arguments (a property: its index), when the C++ type tells
    ScriptParam valueParam;                  // properties and variables: what the setter takes
    ScriptParam result;                      // what a call or a getter gives
    std::function<Variant(ScriptCall&)> invoke;                     // call or getter
    std::function<void(ScriptCall&, const Variant&)> set;           // setter (value, then args as index)
    int indexCount = 0;
    bool isDefault = false;
    bool isVirtual = false;                  // virtual constructor: only on the class that registered it
    bool ownedByProgram = false;             // constructor: the new object belongs to the program at once
    bool returnsNew = false;                 // method: the result is a new object the script owns
    bool needsObjects = false;               // nil for an object parameter is a script error
    // What the entry keeps: argument indexes whose objects the program takes
    // over (kAdoptSelf: the object called on, kAdoptValue: the value written).
    // The engine hands over only objects the script owns at the call, each once.
    std::vector<int> adopts;
    // Whether the object called on holds the object given already: then the
    // call moves it within (a new place in the same list) and hands nothing over.
    std::function<bool(ScriptTracked* self, ScriptTracked* obj)> holdsAlready;
    // Argument indexes (kAdoptSelf: the object called on) whose objects the
    // entry takes out of a structure of the program: the script owns them then.
    std::vector<int> releases;
    Variant value;                           // constants
    const ScriptClass* owner = nullptr;
};

class ScriptClass {
public:
    const std::string& Name() const { return name_; }
    const ScriptClass* Base() const { return base_; }
    bool InheritsFrom(const ScriptClass* c) const {
        for (auto* k = this; k; k = k->base_)
            if (k == c) return true;
        return false;
    }
    // Member lookup: this class first, then each base; the first hit hides the rest.
    const ScriptEntry* Find(std::string_view name) const;
    const ScriptEntry* FindOwn(std::string_view lowerName) const;
    const ScriptEntry* DefaultProperty() const;
    // The class's own members (not the bases'), by name.
    std::vector<const ScriptEntry*> Members() const;
    // Tests whether a live object is an instance of this class (dynamic_cast).
    bool IsInstance(const ScriptTracked* p) const { return isA_ && isA_(p); }
    void* Tag() const { return tag_; }
    void SetTag(void* t) { tag_ = t; }
    std::type_index Type() const { return type_; }

private:
    friend class ScriptRegistry;
    std::string name_;
    const ScriptClass* base_ = nullptr;
    std::type_index type_ = typeid(void);
    bool (*isA_)(const ScriptTracked*) = nullptr;
    std::unordered_map<std::string, std::unique_ptr<ScriptEntry>> members_;  // lower-case names
    const ScriptEntry* default_ = nullptr;
    void* tag_ = nullptr;
};

// A registered record type: its fields and how to make a zero-filled box.
class ScriptRecordType {
public:
    struct Field {
        std::string name;
        std::function<Variant(const void*)> get;
        std::function<void(void*, const Variant&)> set;
    };
    const std::string& Name() const { return name_; }
    const Field* FindField(std::string_view name) const;
    ScriptRecordBox* NewBox() const { return make_(); }
    const std::vector<Field>& Fields() const { return fields_; }
    std::type_index Type() const { return type_; }

private:
    friend class ScriptRegistry;
    template <class T> friend class ScriptRecordBuilder;
    friend class ScriptBinder;
    std::string name_;
    std::type_index type_ = typeid(void);
    std::function<ScriptRecordBox*()> make_;
    std::vector<Field> fields_;
};

template <class T>
struct RecordBoxT final : ScriptRecordBox {
    T value{};
    void* Data() override { return &value; }
    ScriptRecordBox* Clone() const override {
        auto* b = new RecordBoxT<T>;
        b->type = type;
        b->value = value;
        return b;
    }
};

std::string ScriptLower(std::string_view s);

class ScriptRegistry {
public:
    ScriptRegistry();
    ScriptRegistry(const ScriptRegistry&) = delete;
    ScriptRegistry& operator=(const ScriptRegistry&) = delete;

    // The program's registry, shared by every engine.
    static ScriptRegistry& Global();
    // The registry of the engine that runs on this thread (conversions use it).
    static ScriptRegistry& Current();

    // Adds a global entry; null when the name exists (the first stays).
    ScriptEntry* AddGlobal(std::unique_ptr<ScriptEntry> e);
    // Adds a member; null when the class already has the name itself.
    ScriptEntry* AddMember(ScriptClass* cls, std::unique_ptr<ScriptEntry> e);
    // Adds a class (null base: TObject); returns the existing one for a known name.
    ScriptClass* AddClass(std::string_view name, const ScriptClass* base, std::type_index type,
                          bool (*isA)(const ScriptTracked*));
    ScriptRecordType* AddRecord(std::unique_ptr<ScriptRecordType> r);

    const ScriptEntry* FindGlobal(std::string_view lowerName) const;
    const ScriptClass* FindClass(std::string_view name) const;
    const ScriptClass* ClassOfType(std::type_index t) const;
    const ScriptRecordType* FindRecord(std::string_view name) const;
    const ScriptRecordType* RecordOfType(std::type_index t) const;
    const ScriptClass* TObjectClass() const { return tobject_; }
    // The script exception class of a native exception (`on E: EConvertError`):
    // the class registered last whose test accepts it, else Exception.
    const ScriptClass* ClassOfNative(const std::exception_ptr& p) const;
    void AddNativeException(const ScriptClass* cls, std::function<bool(const std::exception_ptr&)> test);
    const ScriptClass* ExceptionClass() const { return exception_; }

    // Object handles: nil <-> Null. The handle's class is the object's
    // dynamic class as far as registered.
    Variant ObjectToVariant(ScriptTracked* p) const;
    // Null and Empty give null; a freed object raises "object no longer exists".
    ScriptTracked* VariantToObject(const Variant& v) const;
    const ScriptClass* DynamicClass(const ScriptTracked* p) const;

    // Names refused because their scope had them already ("Class.Name" for
    // members): a binding mistake shows here instead of passing silently.
    const std::vector<std::string>& Refused() const { return refused_; }
    // Count of entries, for the name-list checks of the binding units.
    size_t GlobalCount() const { return globals_.size(); }
    std::vector<const ScriptEntry*> Globals() const;
    // Classes in the order of registration, TObject and Exception first.
    std::vector<const ScriptClass*> Classes() const { return {classOrder_.begin(), classOrder_.end()}; }
    std::vector<const ScriptRecordType*> Records() const;

private:
    std::unordered_map<std::string, std::unique_ptr<ScriptEntry>> globals_;
    std::unordered_map<std::string, std::unique_ptr<ScriptClass>> classes_;
    std::unordered_map<std::type_index, ScriptClass*> byType_;
    std::vector<ScriptClass*> classOrder_;
    std::unordered_map<std::string, std::unique_ptr<ScriptRecordType>> records_;
    std::unordered_map<std::type_index, ScriptRecordType*> recordsByType_;
    mutable std::unordered_map<std::type_index, const ScriptClass*> dynCache_;
    ScriptClass* tobject_ = nullptr;
    ScriptClass* exception_ = nullptr;
    std::vector<std::string> refused_;
    std::vector<std::pair<const ScriptClass*, std::function<bool(const std::exception_ptr&)>>> natives_;
};

// The exception object scripts see (`Exception.Create`, `on E: Exception`).
class ScriptException : public ScriptTracked {
public:
    explicit ScriptException(std::string m) : Message(std::move(m)) {}
    std::string Message;
    const ScriptClass* cls = nullptr;
};

}  // namespace kv
