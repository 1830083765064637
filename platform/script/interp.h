// Internal: the run-time and the tree-walking interpreter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/script/ast.h"
#include "platform/script/engine.h"

namespace kv {

struct ScriptStrHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// An object a script created. It is freed with the run-time, unless the
// program freed it first (a list that took it over without the entry saying so).
struct ScriptOwned {
    std::unique_ptr<ScriptTracked> obj;
    std::shared_ptr<ScriptLiveCell> live;
    explicit ScriptOwned(ScriptTracked* p) : obj(p), live(p->LiveCell()) {}
    ScriptOwned(ScriptOwned&&) noexcept = default;
    ScriptOwned& operator=(ScriptOwned&&) noexcept = default;
    ~ScriptOwned() {
        if (live && !live->alive) (void)obj.release();
    }
    bool Alive() const { return live && live->alive; }
};

struct ScriptRuntime {
    std::shared_ptr<ScriptProgram> prog;  // never null (an empty program for the empty run-time)
    std::vector<Variant> globals;
    bool initialised = false;
    std::unordered_map<std::string, std::shared_ptr<Node>, ScriptStrHash, std::equal_to<>> cache;
    // Objects the script created and the program has not taken over.
    std::unordered_map<ScriptTracked*, ScriptOwned> owned;
    std::weak_ptr<ScriptRuntime> self;
};

// Routine reference (events, `@Proc`).
struct VarRoutineRef final : VarRoutine {
    std::weak_ptr<ScriptRuntime> rt;
    int index = -1;
    ScriptEngine* engine = nullptr;
};

class ScriptInterp;
using ScriptBuiltinFn = Variant (*)(ScriptInterp&, Variant* args, int n);

struct ScriptBuiltin {
    const char* name;
    int minArgs, maxArgs;  // maxArgs -1: any
    uint32_t varMask;      // bit i: argument i is a var parameter
    ScriptCaps caps;
    ScriptBuiltinFn fn;
};
// Builtin by lower-case name; null when there is none.
const ScriptBuiltin* ScriptFindBuiltin(std::string_view lname);

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

class ScriptInterp {
public:
    ScriptInterp(ScriptEngine& engine, std::shared_ptr<ScriptRuntime> rt, bool expressionMode);
    ~ScriptInterp();

    Variant Eval(Node* n);
    Flow Exec(Node* n);
    void Assign(Node* target, Variant v);
    void InitGlobals();
    // argNodes (may be null): the caller's argument expressions, so that var
    // parameters can refer to the caller's variables.
    Variant CallRoutine(int index, Variant* args, int n, Node* at, Node** argNodes);
    Variant CallValue(const Variant& routine, std::vector<Variant> args);  // routine references

    // Members of objects, classes and records.
    Variant GetMember(const Variant& obj, Node* at);
    void SetMember(const Variant& obj, Node* at, Variant v);
    Variant CallMember(const Variant& obj, const std::string& lname, const std::string& name, Node* at,
                       Node** argNodes, int n);
    Variant InvokeEntry(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* cls, Variant* args,
                        int n, Node* at, Node** argNodes);
    bool FindWithMember(const std::string& lname, Variant& target, const ScriptEntry*& entry);
    ScriptTracked* LiveObject(const Variant& v);
    void CheckCaps(ScriptCaps caps, const std::string& name);
    void Step() {
        if (--steps_ < 0) LimitStep();
    }
    void CheckStack();
    [[noreturn]] void LimitStep();
    void TakeOwnership(ScriptTracked* p);
    void Adopted(const Variant& v);
    void Adopted(ScriptTracked* p);
    void FreeObject(const Variant& v);
    Variant ZeroOf(const TypeSpec* t);

    ScriptEngine& engine;
    ScriptRuntime& rt;
    bool expressionMode;
    ScriptCaps caps;

private:
    Variant EvalCall(Node* n);
    void RereadVarArg(Node* arg, Variant& value);
    Variant EvalIndex(Node* n);
    Variant UserVarGet(Node* n);
    Variant UserVarSet(Node* n, const Variant& v);
    void AssignIndex(Node* target, Variant v);
    Flow ExecTry(Node* n);
    Flow ExecFor(Node* n);
    Flow ExecCase(Node* n);
    Flow ExecWith(Node* n);

    std::shared_ptr<ScriptRuntime> hold_;
    int64_t steps_;
    int depth_ = 0, maxDepth_;
    const char* stackBase_;
    bool ownsStackBase_ = false;
    ScriptRegistry* prevRegistry_;
    Variant* frame_ = nullptr;
    Variant** refs_ = nullptr;  // per var parameter of the running routine: the caller's variable, or null
    Variant* LocalRef(Node* n) {
        Variant* p = n->op && refs_ ? refs_[n->slot] : nullptr;
        return p ? p : &frame_[n->slot];
    }
    ScriptRoutine* routine_ = nullptr;
    std::vector<Variant> with_;
    size_t withBase_ = 0;
    Variant current_;  // the exception being handled, for a bare `raise`
};

// Sets the registry conversions use while an engine runs.
void ScriptSetCurrentRegistry(ScriptRegistry* r);
ScriptRegistry* ScriptCurrentRegistry();

}  // namespace kv
