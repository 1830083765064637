// Resolver: binds the names of a parsed program or expression to slots,
// routines, registrations and builtins, and checks what can be checked
// before running (argument counts, var arguments, assignable targets).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/script/ast.h"
#include "platform/script/budget.h"
#include "platform/script/interp.h"

namespace kv {

namespace {

// Reports at the position of the node passed in, so callers hand over the part at fault:
// CheckVarArgs passes the argument, not the call. It does not return, so code after a failed check
// may rely on the condition.
[[noreturn]] void SyntaxAt(const Node* n, const std::string& m) {
    throw EScriptError(ScriptErrorKind::Syntax, m, n->line, n->col);
}

// Judges a node by its resolved kind. A plain Name is not in the list, so this gives the right
// answer only after Expr has rewritten the node.
bool IsAssignable(const Node* n) {
    switch (n->k) {
    case NK::Local: case NK::Global: case NK::UserVar: case NK::RegVar: case NK::Member:
    case NK::Index: case NK::WithName:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Resolver: binds names to slots, routines, registrations and builtins.

struct Resolver {
    Resolver(ScriptRegistry& r, ScriptProgram& p) : reg(r), prog(p) {}
    ScriptRegistry& reg;
    ScriptProgram& prog;
    // Null while globals, parameter defaults, the main block or a lone expression are resolved;
    // names then skip the local slots and handler variables live in globals.
    ScriptRoutine* r = nullptr;
    // Counts open with targets, not with statements: `with a, b do` adds 2.
    int withDepth = 0;
    int loopDepth = 0;
    // Used as a stack: searched from the back, so the innermost handler's name hides an outer one
    // of the same name.
    std::vector<std::pair<std::string, int>> handlerVars;  // on E: ... names in scope (slot)

    // Takes the owning pointer by reference because resolving may replace the whole node, as for a
    // type cast or a call under `with`. With target set, the name is about to be written, which
    // changes what it may bind to.
    void Expr(NodeP& n, bool target = false);
    void Stmt(NodeP& n);
    void Args(Node* call, size_t first);
    // Resolves a bare name (no call parentheses) in place.
    void Name(Node& n, bool target);
    // Turns Call(Name, args) into a direct call; returns false when the name is no routine.
    bool CallByName(NodeP& n);
    bool IntegerTypeBound(NodeP& n, bool high);
    void CheckVarArgs(Node* call, size_t first, const std::vector<bool>& byRef, uint32_t mask);
    // Reserves storage for a handler variable. In a routine the frame grows by one; otherwise an
    // unnamed global is appended, which no name can find because globalIndex gets no entry.
    // Appending may move prog.globals, so hold no reference into it across this call.
    int NewHiddenSlot() {
        if (r) return r->frameSize++;
        VarDecl d;
        prog.globals.push_back(std::move(d));
        return static_cast<int>(prog.globals.size()) - 1;
    }
};

// Tries the scopes from the inside out and stops at the first hit: handler variables, routine
// slots, script globals, script routines, registered globals, classes, then true/false and
// builtins. Changing the order changes which declaration hides which.
void Resolver::Name(Node& n, bool target) {
    const std::string& ln = n.lname;
    for (auto it = handlerVars.rbegin(); it != handlerVars.rend(); ++it) {
        if (it->first == ln) {
            n.k = r ? NK::Local : NK::Global;
            n.slot = it->second;
            return;
        }
    }
    if (r) {
        // The function's own name means its result only when written. When read, it falls through
        // to the routine lookup below and becomes a call.
        if (r->isFunction && (ln == "result" || (target && ln == r->lname))) {
            n.k = NK::Local;
            n.slot = r->resultSlot;
            return;
        }
        auto it = r->slots.find(ln);
        if (it != r->slots.end()) {
            n.k = NK::Local;
            n.slot = it->second;
            // a var parameter may stand for the caller's variable
            n.op = it->second < static_cast<int>(r->params.size()) &&
                   r->params[static_cast<size_t>(it->second)].mode == ParamDecl::Var;
            return;
        }
    }
    auto g = prog.globalIndex.find(ln);
    if (g != prog.globalIndex.end()) {
        n.k = NK::Global;
        n.slot = g->second;
        if (target && prog.globals[g->second].isConst) SyntaxAt(&n, "Cannot assign to constant '" + n.name + "'");
        return;
    }
    if (target) {
        if (prog.routineIndex.count(ln)) SyntaxAt(&n, "Cannot assign to routine '" + n.name + "'");
    } else {
        // A routine name that is read without parentheses is a call with no arguments, allowed
        // only if each parameter has a default.
        auto ri = prog.routineIndex.find(ln);
        if (ri != prog.routineIndex.end()) {
            n.k = NK::CallScript;
            n.slot = ri->second;
            auto& rt = *prog.routines[ri->second];
            size_t required = 0;
            for (auto& p : rt.params) if (!p.def) ++required;
            if (required > 0) SyntaxAt(&n, "Not enough actual parameters");
            return;
        }
    }
    if (const ScriptEntry* e = reg.FindGlobal(ln)) {
        switch (e->kind) {
        case ScriptEntryKind::Constant:
            if (target) SyntaxAt(&n, "Cannot assign to constant '" + n.name + "'");
            n.k = NK::Lit;
            n.value = e->value;
            return;
        case ScriptEntryKind::Variable:
            n.k = NK::RegVar;
            n.entry = e;
            return;
        // An event type is no value, so the search goes on with classes and builtins.
        case ScriptEntryKind::EventType:
            break;
        default:
            if (target) SyntaxAt(&n, "Cannot assign to routine '" + n.name + "'");
            if (e->minArgs > 0) SyntaxAt(&n, "Not enough actual parameters");
            n.k = NK::CallNative;
            n.entry = e;
            return;
        }
    }
    if (const ScriptClass* c = reg.FindClass(ln)) {
        if (target) SyntaxAt(&n, "Cannot assign to class '" + n.name + "'");
        n.k = NK::Lit;
        n.value = Variant::ClassRef(c);
        return;
    }
    // These names are looked up only for reading; assigning to one makes it a user variable
    // instead.
    if (!target) {
        if (ln == "true" || ln == "false") {
            n.k = NK::Lit;
            n.value = Variant(ln == "true");
            return;
        }
        if (const ScriptBuiltin* b = ScriptFindBuiltin(ln)) {
            if (b->minArgs > 0) SyntaxAt(&n, "Not enough actual parameters");
            n.k = NK::CallBuiltin;
            n.builtin = b;
            return;
        }
    }
    // An unknown bare name is no error here, unlike an unknown call outside `with`, which Expr
    // rejects.
    n.k = NK::UserVar;
}

// Runs after the arguments are resolved, since IsAssignable needs their final kinds. An argument
// counts as var if either source says so: byRef by position, or mask by bit, where mask 5 marks
// arguments 0 and 2. The limit of 32 keeps the shift within the width of the mask.
void Resolver::CheckVarArgs(Node* call, size_t first, const std::vector<bool>& byRef, uint32_t mask) {
    for (size_t i = first; i < call->kids.size(); ++i) {
        size_t a = i - first;
        bool isRef = (a < byRef.size() && byRef[a]) || (a < 32 && (mask >> a) & 1);
        if (isRef && !IsAssignable(call->kids[i].get()))
            SyntaxAt(call->kids[i].get(), "Variable required");
    }
}

// On false the node is unchanged, so the caller can still read the callee and arguments. Counts
// are checked before the node is rewritten.
bool Resolver::CallByName(NodeP& n) {
    Node* callee = n->kids[0].get();
    // A copy, because direct() erases the callee node that holds the string. After direct(),
    // callee must not be used.
    const std::string ln = callee->lname;
    int argc = static_cast<int>(n->kids.size()) - 1;
    auto direct = [&](NK kind) {
        n->k = kind;
        n->name = callee->name;
        n->lname = ln;
        n->kids.erase(n->kids.begin());
        Args(n.get(), 0);
    };
    // A variable of this name hides any routine, as in Name, and a variable cannot be called this
    // way.
    for (auto& hv : handlerVars)
        if (hv.first == ln) return false;
    if (r && (r->slots.count(ln) || (ln == "result" && r->isFunction))) return false;
    if (prog.globalIndex.count(ln)) return false;
    auto ri = prog.routineIndex.find(ln);
    if (ri != prog.routineIndex.end()) {
        auto& rt = *prog.routines[ri->second];
        int required = 0;
        // Parameters with a default may be left out: 3 parameters, one with a default, accept 2 or
        // 3 arguments.
        for (auto& p : rt.params) if (!p.def) ++required;
        if (argc < required) SyntaxAt(n.get(), "Not enough actual parameters");
        if (argc > static_cast<int>(rt.params.size())) SyntaxAt(n.get(), "Too many actual parameters");
        direct(NK::CallScript);
        n->slot = ri->second;
        std::vector<bool> byRef;
        for (auto& p : rt.params) byRef.push_back(p.mode == ParamDecl::Var);
        CheckVarArgs(n.get(), 0, byRef, 0);
        return true;
    }
    if (const ScriptEntry* e = reg.FindGlobal(ln)) {
        if (e->kind != ScriptEntryKind::Constant && e->kind != ScriptEntryKind::Variable &&
            e->kind != ScriptEntryKind::EventType) {
            if (argc < e->minArgs) SyntaxAt(n.get(), "Not enough actual parameters");
            // A negative maxArgs means no upper limit.
            if (e->maxArgs >= 0 && argc > e->maxArgs) SyntaxAt(n.get(), "Too many actual parameters");
            direct(NK::CallNative);
            n->entry = e;
            CheckVarArgs(n.get(), 0, e->byRef, 0);
            return true;
        }
        return false;
    }
    if (const ScriptClass* c = reg.FindClass(ln)) {
        // TFoo(x): a type cast, the value itself
        if (argc != 1) SyntaxAt(n.get(), "Invalid type cast");
        (void)c;
        // The argument is handed back unresolved in place of the call; Expr sees that the kind is
        // no call to a routine and resolves it.
        NodeP arg = std::move(n->kids[1]);
        n = std::move(arg);
        return true;
    }
    // Tried before the builtins, because a type name resolved as an ordinary argument would not
    // give a bound.
    if ((ln == "low" || ln == "high") && argc == 1 && IntegerTypeBound(n, ln == "high")) return true;
    if (const ScriptBuiltin* b = ScriptFindBuiltin(ln)) {
        if (argc < b->minArgs) SyntaxAt(n.get(), "Not enough actual parameters");
        if (b->maxArgs >= 0 && argc > b->maxArgs) SyntaxAt(n.get(), "Too many actual parameters");
        direct(NK::CallBuiltin);
        n->builtin = b;
        CheckVarArgs(n.get(), 0, {}, b->varMask);
        return true;
    }
    return false;
}

// Low(T) and High(T) of an integer type: the bound, as a constant. A name the
// script declares is no type here.
bool Resolver::IntegerTypeBound(NodeP& n, bool high) {
    const Node* arg = n->kids[1].get();
    // The argument has not been resolved yet, so a type name still has the kind Name here.
    if (arg->k != NK::Name) return false;
    const std::string& t = arg->lname;
    if ((r && r->slots.count(t)) || prog.globalIndex.count(t)) return false;
    static const struct {
        const char* name;
        int64_t low, high;
    } kTypes[] = {
        {"int64", INT64_MIN, INT64_MAX},  {"integer", INT32_MIN, INT32_MAX}, {"longint", INT32_MIN, INT32_MAX},
        {"cardinal", 0, UINT32_MAX},      {"longword", 0, UINT32_MAX},       {"smallint", INT16_MIN, INT16_MAX},
        {"shortint", INT8_MIN, INT8_MAX}, {"word", 0, UINT16_MAX},           {"byte", 0, UINT8_MAX},
    };
    for (const auto& k : kTypes) {
        if (t != k.name) continue;
        auto lit = std::make_unique<Node>(NK::Lit, n->line, n->col);
        // High(Word) gives 65535 and Low(SmallInt) gives -32768.
        lit->value = Variant(static_cast<long long>(high ? k.high : k.low));
        // Frees the old node and with it the string t refers to, so t must not be read after this.
        n = std::move(lit);
        return true;
    }
    return false;
}

// Resolves arguments as reads, var ones too. A routine name passed to a var parameter thus becomes
// a call, which CheckVarArgs then refuses.
void Resolver::Args(Node* call, size_t first) {
    for (size_t i = first; i < call->kids.size(); ++i) Expr(call->kids[i]);
}

void Resolver::Expr(NodeP& n, bool target) {
    // Recursion follows the nesting of the source, so the stack is checked at each level.
    ScriptCheckStack(ScriptStackFloor());
    switch (n->k) {
    case NK::Name: {
        // Whether a with target has a member of this name is left open. The node becomes WithName
        // and carries the ordinary meaning of the name as a child, to be used as the fallback.
        if (withDepth > 0) {
            auto fallback = std::make_unique<Node>(NK::Name, n->line, n->col);
            fallback->name = n->name;
            fallback->lname = n->lname;
            Name(*fallback, target);
            n->k = NK::WithName;
            if (fallback->k == NK::UserVar && !target && false) fallback.reset();
            n->kids.push_back(std::move(fallback));
        } else {
            Name(*n, target);
        }
        return;
    }
    case NK::Call: {
        Node* callee = n->kids[0].get();
        if (callee->k == NK::Name) {
            if (withDepth > 0) {
                // Copied first, since n is moved away and the callee may be freed by CallByName.
                std::string name = callee->name, lname = callee->lname;
                int line = n->line, col = n->col;
                NodeP call = std::move(n);
                bool ok = CallByName(call);
                if (!ok) {
                    // no routine of that name: only a with target can answer it
                    auto none = std::make_unique<Node>(NK::CallNative, line, col);
                    none->name = name;
                    none->lname = lname;
                    for (size_t i = 1; i < call->kids.size(); ++i) none->kids.push_back(std::move(call->kids[i]));
                    call = std::move(none);
                }
                // For a routine, native or builtin that was found, CallByName has resolved the
                // arguments already.
                if (!ok) Args(call.get(), 0);
                n = std::make_unique<Node>(NK::CallWith, line, col);
                n->name = name;
                n->lname = lname;
                n->kids.push_back(std::move(call));
                return;
            }
            if (!CallByName(n)) {
                if (n->k == NK::Call) SyntaxAt(n.get(), "Undeclared identifier: '" + callee->name + "'");
            }
            if (n->k != NK::CallScript && n->k != NK::CallNative && n->k != NK::CallBuiltin)
                Expr(n, target);  // a type cast left its argument
            return;
        }
        if (callee->k == NK::Member) {
            // Flattens the tree: `obj.M(a, b)` becomes CallMember with the children obj, a, b, so
            // arguments start at 1. No signature is checked, as the class of obj is not known
            // here.
            NodeP member = std::move(n->kids[0]);
            n->k = NK::CallMember;
            n->name = member->name;
            n->lname = member->lname;
            n->kids[0] = std::move(member->kids[0]);
            Expr(n->kids[0]);
            Args(n.get(), 1);
            return;
        }
        SyntaxAt(n.get(), "Routine name expected");
    }
    case NK::Member:
        // The object is read even if the member is written: inside function F, `F.x := 1` treats F
        // as a call, while `Result.x := 1` uses the result slot.
        Expr(n->kids[0]);
        return;
    case NK::Index:
        Expr(n->kids[0]);
        Args(n.get(), 1);
        return;
    case NK::AddrOf: {
        // Only routines of the script qualify; a registered native name is reported as undeclared.
        auto ri = prog.routineIndex.find(n->lname);
        if (ri == prog.routineIndex.end()) SyntaxAt(n.get(), "Undeclared routine: '" + n->name + "'");
        n->slot = ri->second;
        return;
    }
    case NK::Is: {
        Expr(n->kids[0]);
        Node* c = n->kids[1].get();
        if (c->k != NK::Name) SyntaxAt(c, "Class name expected");
        // Looked up among the classes directly, so a script variable of the same name does not get
        // in the way.
        const ScriptClass* cls = reg.FindClass(c->lname);
        if (!cls) SyntaxAt(c, "Undeclared class: '" + c->name + "'");
        c->k = NK::Lit;
        c->value = Variant::ClassRef(cls);
        return;
    }
    default:
        if (target && !IsAssignable(n.get())) SyntaxAt(n.get(), "Left side cannot be assigned to");
        for (auto& k : n->kids) Expr(k);
    }
}

void Resolver::Stmt(NodeP& n) {
    ScriptCheckStack(ScriptStackFloor());
    switch (n->k) {
    case NK::Assign: {
        Expr(n->kids[0], true);
        // Still needed after Expr with target set: a member call such as `a.b(1)` returns from
        // there without this check.
        if (!IsAssignable(n->kids[0].get())) SyntaxAt(n->kids[0].get(), "Left side cannot be assigned to");
        Expr(n->kids[1]);
        const Node* t = n->kids[0].get();
        const Node* v = n->kids[1].get();
        // Marks `s := s + ...`, comparing slots and therefore only valid once both sides are
        // resolved. With s in local slot 2, `s := s + 'x'` sets the flag; `s := 'x' + s` does not,
        // as its first operand is a literal. Under `with` the names are WithName and the flag
        // stays false.
        n->op = (t->k == NK::Local || t->k == NK::Global) && v->k == NK::Binary && v->links[0].op == VarOp::Add &&
                v->kids[0]->k == t->k && v->kids[0]->slot == t->slot && v->kids[0]->op == t->op;
        return;
    }
    case NK::ExprStmt:
        Expr(n->kids[0]);
        return;
    case NK::For:
        Expr(n->kids[0], true);
        if (!IsAssignable(n->kids[0].get())) SyntaxAt(n->kids[0].get(), "Variable required");
        Expr(n->kids[1]);
        Expr(n->kids[2]);
        ++loopDepth;
        Stmt(n->kids[3]);
        --loopDepth;
        return;
    case NK::While:
        Expr(n->kids[0]);
        ++loopDepth;
        Stmt(n->kids[1]);
        --loopDepth;
        return;
    case NK::Repeat:
        // Body first, condition second, the reverse of While.
        ++loopDepth;
        Stmt(n->kids[0]);
        --loopDepth;
        Expr(n->kids[1]);
        return;
    case NK::If:
        Expr(n->kids[0]);
        for (size_t i = 1; i < n->kids.size(); ++i) Stmt(n->kids[i]);
        return;
    case NK::Case:
        Expr(n->kids[0]);
        for (size_t i = 1; i < n->kids.size(); ++i) {
            Node* b = n->kids[i].get();
            // A child that is no CaseBranch is the else statement.
            if (b->k == NK::CaseBranch) {
                Expr(b->kids[0]);
                Stmt(b->kids[1]);
            } else {
                Stmt(n->kids[i]);
            }
        }
        return;
    case NK::With:
        // All targets are resolved before withDepth grows, so b in `with a, b do` is not looked up
        // in a, only in targets of enclosing with statements.
        for (size_t i = 0; i + 1 < n->kids.size(); ++i) Expr(n->kids[i]);
        withDepth += static_cast<int>(n->kids.size()) - 1;
        Stmt(n->kids.back());
        withDepth -= static_cast<int>(n->kids.size()) - 1;
        return;
    case NK::TryExcept:
        Stmt(n->kids[0]);
        for (size_t i = 1; i < n->kids.size(); ++i) {
            Node* h = n->kids[i].get();
            if (h->k == NK::OnHandler) {
                // The parser leaves the class name here as text; it is replaced by the class
                // itself.
                std::string cls = h->value.AsString();
                const ScriptClass* c = reg.FindClass(cls);
                if (!c) SyntaxAt(h, "Undeclared class: '" + cls + "'");
                h->value = Variant::ClassRef(c);
                if (!h->lname.empty()) {
                    // Each named handler gets a slot of its own, and the name is visible only
                    // while its body is resolved.
                    h->slot = NewHiddenSlot();
                    handlerVars.emplace_back(h->lname, h->slot);
                    Stmt(h->kids[0]);
                    handlerVars.pop_back();
                } else {
                    Stmt(h->kids[0]);
                }
            } else {
                Stmt(n->kids[i]);
            }
        }
        return;
    case NK::Break:
    case NK::Continue:
        // Each routine is resolved by its own Resolver, so a loop elsewhere never counts.
        if (loopDepth == 0) SyntaxAt(n.get(), "BREAK or CONTINUE outside of loop");
        return;
    case NK::Exit:
        if (!n->kids.empty()) {
            if (!r || !r->isFunction) SyntaxAt(n.get(), "Exit with a value outside a function");
            Expr(n->kids[0]);
            // The value goes to the slot that `result` names.
            n->slot = r->resultSlot;
        }
        return;
    case NK::Raise:
        if (!n->kids.empty()) Expr(n->kids[0]);
        return;
    default:
        // Treats children as statements. A new statement kind that holds expressions needs its own
        // case, or their names stay unbound.
        for (auto& k : n->kids) Stmt(k);
    }
}

// Lays out the frame as parameters, result, locals, then handler variables. A function with 2
// parameters and 1 local has slots 0 and 1, result 2, local 3 and frameSize 4; a first `on E`
// takes slot 4 and makes it 5.
void ResolveRoutine(ScriptRegistry& reg, ScriptProgram& prog, ScriptRoutine& r) {
    int slot = 0;
    for (auto& p : r.params) {
        if (r.slots.count(p.lname)) throw EScriptError(ScriptErrorKind::Syntax, "Identifier redeclared: '" + p.name + "'", r.line, r.col);
        r.slots[p.lname] = slot++;
    }
    if (r.isFunction) r.resultSlot = slot++;
    r.firstLocal = slot;
    for (auto& d : r.locals) {
        // `result` is refused as a local in procedures too, though they have no result slot.
        if (r.slots.count(d.lname) || d.lname == "result")
            throw EScriptError(ScriptErrorKind::Syntax, "Identifier redeclared: '" + d.name + "'", d.line, d.col);
        r.slots[d.lname] = slot++;
    }
    // Must be set before the body is resolved, because NewHiddenSlot counts on from it.
    r.frameSize = slot;
    Resolver res{reg, prog};
    // defaults and local initialisers see the globals only
    for (auto& p : r.params)
        if (p.def) res.Expr(p.def);
    // Set only after the defaults, which must not bind to slots of the frame.
    res.r = &r;
    for (auto& d : r.locals) {
        if (d.type && d.type->lo) { res.Expr(d.type->lo); res.Expr(d.type->hi); }
        if (d.init) res.Expr(d.init);
    }
    res.Stmt(r.body);
}

}  // namespace

// Globals come first so that routines and the main block see all of them, whatever the order of
// declaration. The reference d stays valid in the loop because Expr adds no globals; handlers of
// the main block append theirs later.
void ScriptResolveProgram(ScriptRegistry& reg, ScriptProgram& prog) {
    Resolver res{reg, prog};
    size_t declared = prog.globals.size();
    for (size_t i = 0; i < declared; ++i) {
        auto& d = prog.globals[i];
        if (d.type && d.type->lo) { res.Expr(d.type->lo); res.Expr(d.type->hi); }
        if (d.init) res.Expr(d.init);
        if (prog.globalIndex.count(d.lname) || prog.routineIndex.count(d.lname))
            throw EScriptError(ScriptErrorKind::Syntax, "Identifier redeclared: '" + d.name + "'", d.line, d.col);
        // Entered after its own initialiser is resolved, so an initialiser finds only globals
        // declared before it.
        prog.globalIndex[d.lname] = static_cast<int>(i);
    }
    for (auto& r : prog.routines) ResolveRoutine(reg, prog, *r);
    if (prog.main) res.Stmt(prog.main);
}

// Binds against the globals and routines already indexed in prog, with no routine frame. The
// caller's pointer may end up holding a different root node.
void ScriptResolveExpression(ScriptRegistry& reg, ScriptProgram& prog, NodeP& expression) {
    Resolver res{reg, prog};
    res.Expr(expression);
}

}  // namespace kv
