// Internal: the run-time and the tree-walking interpreter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/script/ast.h"
#include "platform/script/budget.h"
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
    // The rights of the code that took the reference: a routine handed out
    // by a formula runs as a formula wherever it is called from.
    ScriptCaps caps = capAll;
    bool expressionMode = false;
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

// Runs compiled code. Interpreters nest on a thread (a formula evaluated by
// a native routine, a callback run by one): the inner one gets at most the
// rights, steps, call depth, time and memory the outer one has left, and
// spends the outer one's steps.
class ScriptInterp {
public:
    // The caller keeps `rt` alive while the interpreter runs (a reset during a
    // run must not free the running code). capsCeiling: rights that may not be
    // exceeded whatever the mode (a callback's).
    ScriptInterp(ScriptEngine& engine, const std::shared_ptr<ScriptRuntime>& rt, bool expressionMode,
                 ScriptCaps capsCeiling = capAll);
    ~ScriptInterp();
    ScriptInterp(const ScriptInterp&) = delete;
    ScriptInterp& operator=(const ScriptInterp&) = delete;

    Variant Eval(Node* n);
    Flow Exec(Node* n);
    void Assign(Node* target, Variant v);
    void InitGlobals();
    // argNodes (may be null): the caller's argument expressions, so that var
    // parameters can refer to the caller's variables.
    Variant CallRoutine(int index, Variant* args, int n, Node* at, Node** argNodes);

    // Members of objects, classes and records.
    Variant GetMember(const Variant& obj, Node* at);
    void SetMember(const Variant& obj, Node* at, Variant v);
    Variant CallMember(const Variant& obj, const std::string& lname, const std::string& name, Node* at,
                       Node** argNodes, int n);
    Variant InvokeEntry(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* cls, Variant* args,
                        int n, Node* at, Node** argNodes);
    bool FindWithMember(const std::string& lname, Variant& target, const ScriptEntry*& entry);
    ScriptTracked* LiveObject(const Variant& v);
    void CheckCaps(ScriptCaps need, std::string_view name) {
        if (need & ~caps) Denied(name);
    }
    [[noreturn]] void Denied(std::string_view name);
    void Step() {
        if (--steps_ < nextTick_) Tick();
    }
    void CheckStack() { ScriptCheckStack(stackFloor_); }
    [[noreturn]] void LimitStep();
    void TakeOwnership(ScriptTracked* p);
    void Adopted(ScriptTracked* p);
    // The objects an entry keeps (its adopts marks): before the call each must
    // be nil or the script's own, and none may come twice; after it returns
    // the program owns them and the script's handles only borrow them.
    struct HandOver {
        ScriptTracked* obj;
        std::shared_ptr<ScriptLiveCell> live;
    };
    std::vector<HandOver> CheckHandOver(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* selfCls,
                                        const Variant* args, int n, const Variant* value);
    void HandedOver(const std::vector<HandOver>& objs);
    void RefuseTwice(const ScriptEntry* e, const Variant* args, int n);
    // Raises, naming the entry, for an object given (or called on) whose links
    // lead to an object gone since (ScriptTracked::GoneLink).
    void RefuseGoneLinks(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* selfCls, const Variant* args,
                         int n);
    // The objects an entry takes out of a structure (its releases marks) are
    // the script's after the call, unless the call freed them.
    std::vector<HandOver> ReleasesOf(const ScriptEntry* e, ScriptTracked* self, const Variant* args, int n);
    void Released(const std::vector<HandOver>& objs);
    // A property setter with its hand-over (value first, then the index arguments in c).
    void CallSetter(const ScriptEntry* e, ScriptCall& c, const Variant& v, const Node* at);
    void FreeObject(const Variant& v);
    Variant ZeroOf(const TypeSpec* t);

    ScriptEngine& engine;
    ScriptRuntime& rt;
    bool expressionMode;
    ScriptCaps caps;

private:
    Variant EvalChain(Node* n, Variant acc, size_t from);
    Variant Link(Node* n, size_t k, Variant acc, const Variant& b);
    [[gnu::noinline]] void AppendAssign(Node* n);
    Variant* VarSlot(Node* n);  // a Local or Global node's variable
    Variant EvalCall(Node* n);
    void RereadVarArg(Node* arg, Variant& value);
    [[gnu::noinline]] Variant EvalIndex(Node* n);
    // The host's id for a user variable: kept on the node while the host lets ids be kept and has not changed them.
    int UserVarId(Node* n) {
        return engine.UserVarIdsStamp && n->stamp == engine.UserVarIdsStamp() ? n->slot : AskUserVarId(n);
    }
    int AskUserVarId(Node* n);
    Variant UserVarGet(Node* n);
    Variant UserVarSet(Node* n, const Variant& v);
    void AssignIndex(Node* target, Variant v);
    // One routine per statement and expression kind; the rare ones are kept
    // out of Exec and Eval, whose frames every nesting level pays for.
    [[gnu::noinline]] Flow ExecTry(Node* n);
    [[gnu::noinline]] Flow ExecFor(Node* n);
    [[gnu::noinline]] Flow ExecCase(Node* n);
    [[gnu::noinline]] Flow ExecWith(Node* n);
    [[gnu::noinline]] Flow ExecWhile(Node* n);
    [[gnu::noinline]] Flow ExecRepeat(Node* n);
    [[noreturn, gnu::noinline]] void ExecRaise(Node* n);
    [[gnu::noinline]] Variant EvalUnary(Node* n);
    [[gnu::noinline]] Variant EvalRegVar(Node* n);
    [[gnu::noinline]] Variant EvalCallMember(Node* n);
    [[gnu::noinline]] Variant EvalWithName(Node* n);
    [[gnu::noinline]] Variant EvalWithCall(Node* n);
    [[gnu::noinline]] Variant EvalIn(Node* n);
    [[gnu::noinline]] Variant EvalIs(Node* n);
    [[gnu::noinline]] Variant EvalArray(Node* n);
    [[gnu::noinline]] Variant EvalAddrOf(Node* n);

    void Tick();  // every few hundred steps: the step budget and the clock

    ScriptInterp* outer_;      // the interpreter this one runs inside, on this thread
    int64_t steps_;            // left
    int64_t stepsGiven_;
    int64_t nextTick_ = 0;
    int depth_ = 0, maxDepth_;
    uintptr_t stackFloor_;
    bool ownsStackBase_ = false;
    int64_t savedHeapLimit_, savedDeadline_;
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

}  // namespace kv
