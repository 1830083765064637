// The tree-walking interpreter: expressions, statements, routine calls and
// the members of registered objects, classes and records.
#include <algorithm>
#include <cmath>

#include "foundation/sysutils.h"
#include "platform/script/interp.h"
#include "platform/script/scriptbind.h"

namespace kv {

namespace {

// ScriptInterp's constructor points this at its engine's registry and its destructor puts the
// former value back, so ScriptRegistry::Current answers with the innermost running engine's
// registry on this thread and falls back to Global() when no script runs.
thread_local ScriptRegistry* g_current = nullptr;

// A script `raise` of an object.
class EScriptRaise : public EScriptError {
public:
    // The raised object travels with the error, so ExecTry can hand a handler the very object the
    // script raised. ExecTry must catch this type ahead of its base EScriptError, whose branch
    // would wrap the text in a new ScriptException and lose the object.
    EScriptRaise(std::string m, Variant o) : EScriptError(ScriptErrorKind::Runtime, std::move(m)), obj(std::move(o)) {}
    Variant obj;
};

// Puts the caller's frame, routine and `with` range back when CallRoutine leaves, by return or by
// exception. The constructor copies the values it finds, so it has to be built while they are
// still the caller's. Cutting the `with` stack to its former size drops targets the routine left
// on it.
struct RestoreFrame {
    Variant*& frame;
    ScriptRoutine*& routine;
    size_t& withBase;
    std::vector<Variant>& with;
    int& depth;
    Variant* f;
    ScriptRoutine* r;
    size_t wb, ws;
    RestoreFrame(Variant*& fr, ScriptRoutine*& ro, size_t& b, std::vector<Variant>& w, int& d)
        : frame(fr), routine(ro), withBase(b), with(w), depth(d), f(fr), r(ro), wb(b), ws(w.size()) {}
    ~RestoreFrame() {
        frame = f;
        routine = r;
        withBase = wb;
        with.resize(ws);
        --depth;
    }
};

}  // namespace

ScriptRegistry& ScriptRegistry::Current() { return g_current ? *g_current : Global(); }

namespace {
// Interpreter running innermost on this thread, and the stack position of the
// outermost one (nested runs share one stack budget).
thread_local ScriptInterp* t_active = nullptr;
// Zero means that no interpreter runs on this thread. The interpreter that finds it zero stores
// its own stack address and clears it again at its end, so the next run measures its budget from
// where it starts itself.
thread_local uintptr_t t_stackBase = 0;
// Steps between two looks at the clock.
constexpr int64_t kStepsPerTick = 256;
// A run started from the program inside another run's call into it (a
// handler the document fires, a formula an item evaluates) stands on that
// call's native frames: they count as this many calls of the outer run, so
// routines that re-enter through the program end at the call-depth limit
// long before the stack does.
constexpr int kNativeCallDepth = 9;

// Calls into the program that scripts on this thread have open, and what waits
// for one of them to return (ScriptAfterNativeCall): each entry the call that
// was innermost when it was queued.
struct AfterNativeCall {
    int level;
    std::function<void()> fn;
};
thread_local int t_nativeLevel = 0;
// Has to be set again after each change of t_afterNative, as Take and ScriptAfterNativeCall do. A
// stale 0 would make Returned and the destructor pass over entries that still wait.
thread_local size_t t_afterCount = 0;  // t_afterNative's size, for the calls' quick look
thread_local std::vector<AfterNativeCall> t_afterNative;

// One call into the program: what was queued for it runs when it returns, and
// is dropped when it raises.
class NativeCall {
public:
    NativeCall() : level_(++t_nativeLevel) {}
    // After a normal return the loop in Returned has already emptied this level, so Take finds
    // something here when the call raised, and the functions are destroyed without running. The
    // level closes last, so a smaller level number means an outer call.
    ~NativeCall() {
        if (t_afterCount) Take();
        --t_nativeLevel;
    }
    NativeCall(const NativeCall&) = delete;
    NativeCall& operator=(const NativeCall&) = delete;
    // Calls the queued functions while this call still counts as open. One of them may queue
    // another at the same level: A queues B, the second Take returns B, the third returns nothing
    // and the loop ends. If one raises, the rest of its batch is lost and the destructor drops
    // what was queued since.
    void Returned() {
        if (!t_afterCount) return;
        for (auto due = Take(); !due.empty(); due = Take())
            for (auto& fn : due) fn();
    }

private:
    // Entries are queued for the innermost call, so this call's are the last.
    std::vector<std::function<void()>> Take() {
        std::vector<std::function<void()>> due;
        // The queue is ordered by level, since an inner call takes its entries out before it
        // closes. With entries of levels 1, 2 and 2, the call of level 2 takes the last two and
        // leaves the first for the outer call. They leave the queue before they run, so a function
        // may queue more without disturbing this walk.
        auto first = std::find_if(t_afterNative.begin(), t_afterNative.end(),
                                  [this](const AfterNativeCall& a) { return a.level >= level_; });
        for (auto it = first; it != t_afterNative.end(); ++it) due.push_back(std::move(it->fn));
        t_afterNative.erase(first, t_afterNative.end());
        t_afterCount = t_afterNative.size();
        return due;
    }
    int level_;
};
}  // namespace

// The pointers stay owned by the run-time; the caller merely borrows them. An object the program
// freed can still have an entry in the table until its address is looked up again, hence the Alive
// test. A call without an interpreter gives an empty list.
std::vector<ScriptTracked*> ScriptOwnedObjects(const ScriptCall& call) {
    std::vector<ScriptTracked*> objs;
    if (!call.interp) return objs;
    for (const auto& [p, owned] : call.interp->rt.owned)
        if (owned.Alive()) objs.push_back(p);
    return objs;
}

// False means that nothing was queued, because no script runs on this thread or none of its calls
// into the program is open. The caller then has to deal with the work itself, as no return will
// trigger it.
bool ScriptAfterNativeCall(std::function<void()> fn) {
    if (!t_active || t_nativeLevel == 0) return false;
    t_afterNative.push_back({t_nativeLevel, std::move(fn)});
    t_afterCount = t_afterNative.size();
    return true;
}

// A run started inside a formula is in expression mode too, even when it was asked to run as a
// script, so it gets the formula's capabilities and limits. The later initialisers read
// expressionMode, and members are initialised in the order of their declaration, so expressionMode
// has to be declared ahead of them.
ScriptInterp::ScriptInterp(ScriptEngine& e, const std::shared_ptr<ScriptRuntime>& rtp, bool exprMode,
                           ScriptCaps capsCeiling)
    : engine(e), rt(*rtp), expressionMode(exprMode || (t_active && t_active->expressionMode)),
      caps((expressionMode ? e.ExpressionCaps : e.ScriptCapsAllowed) & capsCeiling),
      outer_(t_active),
      steps_(expressionMode ? e.limits_.expressionSteps : e.limits_.scriptSteps),
      maxDepth_(expressionMode ? e.limits_.expressionCallDepth : e.limits_.scriptCallDepth) {
    // A nested run can narrow what the outer run has but not widen it. With the default limits, a
    // formula evaluated by a script that is 900 calls deep gets min(200, 1000 - 900 - 9) = 91
    // calls. The result may be zero or negative, and then CallRoutine refuses the first script
    // routine.
    if (outer_) {
        caps &= outer_->caps;
        steps_ = std::min(steps_, outer_->steps_);
        maxDepth_ = std::min(maxDepth_, outer_->maxDepth_ - outer_->depth_ - kNativeCallDepth);
    }
    stepsGiven_ = steps_;
    // steps_ counts down, and this is the value at which the clock is due again: a budget of
    // 1,000,000 puts the first look at 999,744. A budget below 256 puts it at 0 instead of a
    // negative mark.
    nextTick_ = std::max<int64_t>(steps_ - kStepsPerTick, 0);
    uintptr_t here = ScriptFrameAddress();
    if (!t_stackBase) {
        t_stackBase = here;
        ownsStackBase_ = true;
    }
    size_t own = e.limits_.stackBytes;
    // The floor is the higher of the thread's own limit and the base less the engine's budget. As
    // the base belongs to the outermost interpreter, a nested run does not get a fresh allowance.
    // The subtraction is unsigned and would wrap for a budget larger than the address, so 0 is
    // used there.
    stackFloor_ = std::max(ScriptStackFloor(), t_stackBase > own ? t_stackBase - own : 0);
    ScriptRunBudget& b = ScriptBudget();
    savedHeapLimit_ = b.heapLimit;
    savedDeadline_ = b.deadline;
    size_t memory = expressionMode ? e.limits_.expressionMemory : e.limits_.scriptMemory;
    // The limit is an absolute byte count: with 10 MiB in use and 64 MiB allowed it becomes 74
    // MiB, unless an enclosing run has set a lower one. The comparison comes first so that the sum
    // cannot overflow; an allowance too large to add leaves the present limit as it is.
    if (memory < static_cast<size_t>(INT64_MAX - b.heapBytes)) b.heapLimit = std::min(b.heapLimit, b.heapBytes + static_cast<int64_t>(memory));
    int millis = expressionMode ? e.limits_.expressionMillis : e.limits_.scriptMillis;
    // The earlier deadline wins, so a nested run cannot extend the time of the run around it. With
    // 0 milliseconds a run sets no deadline of its own but stays under the one already in force.
    if (millis > 0) b.deadline = std::min(b.deadline, ScriptNowMillis() + millis);
    prevRegistry_ = g_current;
    g_current = &e.registry_;
    t_active = this;
}

// Undoes the constructor's changes to the thread's state. Interpreters must therefore end in the
// reverse order of their creation and on the thread that created them, as local variables do;
// otherwise an older run's limits or registry would be put back while another still runs.
ScriptInterp::~ScriptInterp() {
    t_active = outer_;
    // Charges the outer run for the steps used here: given 1,000,000 and left with 999,400, it
    // takes 600 off. Without this a loop that evaluates formulas would get a full budget for each
    // of them.
    if (outer_) outer_->steps_ -= stepsGiven_ - steps_;
    ScriptRunBudget& b = ScriptBudget();
    b.heapLimit = savedHeapLimit_;
    b.deadline = savedDeadline_;
    g_current = prevRegistry_;
    if (ownsStackBase_) t_stackBase = 0;
}

void ScriptInterp::LimitStep() {
    throw EScriptError(ScriptErrorKind::Limit, "Step limit exceeded (endless loop?)");
}

// A budget that has come down to exactly 0 still passes; the step that takes it below raises. The
// next look is set 256 steps further on, or at 0 when fewer remain, and the deadline is tested at
// this same pace, which keeps clock reads rare.
void ScriptInterp::Tick() {
    if (steps_ < 0) LimitStep();
    nextTick_ = std::max<int64_t>(steps_ - kStepsPerTick, 0);
    ScriptCheckDeadline();
}

void ScriptInterp::Denied(std::string_view name) {
    throw EScriptError(ScriptErrorKind::Denied,
                       "'" + std::string(name) + "' is not allowed " + (expressionMode ? "in a formula" : "here"));
}

// Turns a handle into a pointer, telling nil, a value of another kind and a freed object apart by
// their messages. The live cell is tested before the pointer is given out, because after a free
// the pointer dangles. The result holds until code runs that may free the object, so callers ask
// again after such code.
ScriptTracked* ScriptInterp::LiveObject(const Variant& v) {
    if (v.Kind() == VarKind::Null || v.Kind() == VarKind::Empty) ScriptRaise("Object reference is nil");
    if (v.Kind() != VarKind::Object) ScriptRaise("Object expected");
    VarObject* o = v.RawObject();
    if (!o->live || !o->live->alive) ScriptRaise("object no longer exists");
    return o->obj;
}

// Makes the run-time the owner of p. An object it owns already is left alone, so a second call
// does not create a second owner that would free it again. Null is ignored.
void ScriptInterp::TakeOwnership(ScriptTracked* p) {
    if (!p) return;
    auto it = rt.owned.find(p);
    if (it != rt.owned.end()) {
        if (it->second.Alive()) return;
        rt.owned.erase(it);  // an object of the same address the program freed
    }
    rt.owned.emplace(p, ScriptOwned(p));
}

// Gives up ownership without destroying the object. The pointer has to be released before the
// entry is erased, because erasing an entry that still holds its object destroys it, which is how
// FreeObject works.
void ScriptInterp::Adopted(ScriptTracked* p) {
    auto it = rt.owned.find(p);
    if (it != rt.owned.end()) {
        (void)it->second.obj.release();
        rt.owned.erase(it);
    }
}

namespace {

std::string EntryName(const ScriptEntry* e) { return e->owner ? e->owner->Name() + "." + e->name : e->name; }

std::string ClassNameOf(const ScriptClass* cls) { return cls ? cls->Name() : std::string("TObject"); }

}  // namespace

// Collects the script-owned objects that a call is about to give to the program, and raises before
// the call has done anything if one may not be given. An adopts item is an argument index,
// kAdoptSelf for the object itself, or kAdoptValue for the value a setter receives. Ownership is
// not changed here: HandedOver does that once the call has succeeded, so after a raising call the
// object still belongs to the script.
std::vector<ScriptInterp::HandOver> ScriptInterp::CheckHandOver(const ScriptEntry* e, ScriptTracked* self,
                                                                 const ScriptClass* selfCls, const Variant* args,
                                                                 int n, const Variant* value) {
    std::vector<HandOver> objs;
    for (int a : e->adopts) {
        ScriptTracked* p = nullptr;
        const ScriptClass* cls = selfCls;
        if (a == kAdoptSelf) {
            p = self;
        } else {
            const Variant* v = a == kAdoptValue ? value : a >= 0 && a < n ? &args[a] : nullptr;
            // nil hands nothing over; a value that is no object the conversion refuses
            if (!v || v->Kind() != VarKind::Object) continue;
            p = LiveObject(*v);
            cls = v->RawObject()->cls;
        }
        if (!p) continue;
        // An object with an owner already would be freed by both, unless that
        // owner is the structure itself, which moves it.
        auto it = rt.owned.find(p);
        if (it == rt.owned.end() || !it->second.Alive()) {
            if (e->holdsAlready && e->holdsAlready(self, p)) continue;
            ScriptRaise(EntryName(e) + ": the " + ClassNameOf(cls) +
                        " object belongs to the program or to another owner; only an object the script owns can "
                        "be handed over");
        }
        for (const HandOver& h : objs)
            if (h.obj == p) ScriptRaise(EntryName(e) + ": the " + ClassNameOf(cls) + " object is handed over twice");
        objs.push_back(HandOver{p, it->second.live});
    }
    return objs;
}

// An object whose parents end in one that went is read, never worked on or
// handed to work: what it would do through its parents has no object to go to.
void ScriptInterp::RefuseGoneLinks(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* selfCls,
                                   const Variant* args, int n) {
    // GoneLink gives null for a usable object, or the reason that ends the message. InvokeEntry
    // and CallSetter come here just for entries that need more than capExpression, which is what
    // leaves plain reads of such an object possible.
    const auto refuse = [&](const ScriptTracked* p, const ScriptClass* cls) {
        const char* why = p->GoneLink();
        if (!why) return;
        // a constructor by the class it is called on (a virtual one is registered on a base)
        const bool onClass = !self && selfCls &&
                             (e->kind == ScriptEntryKind::Constructor || e->kind == ScriptEntryKind::ClassMethod);
        ScriptRaise((onClass ? selfCls->Name() + "." + e->name : EntryName(e)) + ": the " + ClassNameOf(cls) +
                    " object cannot be used, " + why);
    };
    if (self) refuse(self, selfCls);
    for (int i = 0; i < n; ++i) {
        if (args[i].Kind() != VarKind::Object) continue;
        // The pointer of a freed argument must not be followed, not even to ask for its links, so
        // such an argument is passed over here.
        const VarObject* o = args[i].RawObject();
        if (o->live && o->live->alive) refuse(o->obj, o->cls);
    }
}

// A routine given one object in two places would work on it as two (delete
// the second, go on with the first): every entry refuses that.
void ScriptInterp::RefuseTwice(const ScriptEntry* e, const Variant* args, int n) {
    if (n < 2) return;
    // Each argument is compared with those before it, by object and not by handle, so two
    // variables that refer to one object count as the same. Several nils pass, as they are not of
    // kind Object.
    for (int i = 1; i < n; ++i) {
        if (args[i].Kind() != VarKind::Object) continue;
        const ScriptTracked* p = args[i].RawObject()->obj;
        for (int j = 0; j < i; ++j)
            if (args[j].Kind() == VarKind::Object && args[j].RawObject()->obj == p && p)
                ScriptRaise(EntryName(e) + ": the same " + ClassNameOf(args[i].RawObject()->cls) +
                            " object is given twice");
    }
}

void ScriptInterp::HandedOver(const std::vector<HandOver>& objs) {
    for (const HandOver& h : objs) {
        auto it = rt.owned.find(h.obj);
        // the same object still (not another one at the address of one the call freed)
        if (it != rt.owned.end() && it->second.live == h.live) Adopted(h.obj);
    }
}

// The counterpart of CheckHandOver for objects that an entry gives back to the script. They are
// noted before the call together with their live cells, because afterwards the pointer alone could
// not tell Released whether the object survived.
std::vector<ScriptInterp::HandOver> ScriptInterp::ReleasesOf(const ScriptEntry* e, ScriptTracked* self,
                                                               const Variant* args, int n) {
    std::vector<HandOver> objs;
    for (int a : e->releases) {
        ScriptTracked* p = a == kAdoptSelf                                        ? self
                           : a >= 0 && a < n && args[a].Kind() == VarKind::Object ? LiveObject(args[a])
                                                                                  : nullptr;
        if (p) objs.push_back(HandOver{p, p->LiveCell()});
    }
    return objs;
}

void ScriptInterp::Released(const std::vector<HandOver>& objs) {
    for (const HandOver& h : objs)
        if (h.live->alive) TakeOwnership(h.obj);  // not when the call freed it
}

// Destroys an object for the script. The handle must be alive, the run must hold capWrite, and the
// run-time must own the object. An entry that is no longer alive under a live object's address
// belongs to an earlier object there, so it is removed and does not count as ownership.
void ScriptInterp::FreeObject(const Variant& v) {
    if (v.IsNull() || v.IsEmpty()) return;  // Free on nil does nothing
    ScriptTracked* p = LiveObject(v);
    CheckCaps(capWrite, "Free");
    auto it = rt.owned.find(p);
    if (it != rt.owned.end() && !it->second.Alive()) {
        rt.owned.erase(it);  // stale: another object had this address
        it = rt.owned.end();
    }
    if (it == rt.owned.end()) ScriptRaise("Object belongs to the program and cannot be freed by a script");
    rt.owned.erase(it);  // destroys it; handles see it dead
}

namespace {
// The element an index names: "Index out of range" for any index outside the
// array, however far (no subtraction leaves the Int64 range).
int64_t ArraySlot(const Variant& ix, const VarArray& a) {
    const int64_t i = ix.AsInteger();
    int64_t k;
    // With a low bound of 1 and three items, index 3 gives slot 2, while 0 gives -1 and 4 gives 3,
    // both refused. The lowest Int64 less 1 would wrap round to a large positive number; the
    // builtin reports that as an overflow instead.
    if (__builtin_sub_overflow(i, a.low, &k) || k < 0 || k >= static_cast<int64_t>(a.items.size()))
        ScriptRaise("Index out of range");
    return k;
}
}  // namespace

// Gives the starting value of a declared variable. Type names are compared in lower case, and the
// built-in names are tried before registered records and classes, so a record registered as "word"
// would not be reached. A class variable starts as nil, a variant or an unknown name as Empty.
Variant ScriptInterp::ZeroOf(const TypeSpec* t) {
    if (!t || t->kind == TypeSpec::Untyped) return {};
    if (t->kind == TypeSpec::DynArray) return Variant::NewArray({});
    if (t->kind == TypeSpec::StaticArray) {
        // Bounds 1 and 10 have a width of 9 and give 10 elements; 1 and 0 give an empty array; 1
        // and -1 are refused. The width must stay below 10,000,000, so 0 to 9,999,999 is the
        // largest array that passes. The element type's name, held in lname, then goes through
        // this same method.
        int64_t lo = Eval(t->lo.get()).AsInteger(), hi = Eval(t->hi.get()).AsInteger();
        // an empty array is hi = lo - 1; widths reckoned unsigned, whatever the bounds
        if (hi < lo ? static_cast<uint64_t>(lo) - static_cast<uint64_t>(hi) != 1
                    : static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) >= 10'000'000)
            ScriptRaise("Array bounds out of range");
        TypeSpec el;
        el.kind = TypeSpec::Named;
        el.lname = t->lname;
        Variant z = ZeroOf(&el);
        return Variant::NewArray(std::vector<Variant>(static_cast<size_t>(hi - lo + 1), z), lo);
    }
    static const char* const ints[] = {"integer", "longint", "int64", "byte", "word", "cardinal", "smallint",
                                       "shortint", "longword", "tcolor", "nativeint", "uint64"};
    static const char* const reals[] = {"double", "extended", "real", "single", "currency", "tdatetime"};
    static const char* const strs[] = {"string", "ansistring", "widestring", "unicodestring", "char",
                                       "ansichar", "widechar", "shortstring"};
    for (auto s : ints) if (t->lname == s) return Variant(0);
    for (auto s : reals) if (t->lname == s) return Variant(0.0);
    for (auto s : strs) if (t->lname == s) return Variant(std::string());
    if (t->lname == "boolean") return Variant(false);
    if (t->lname == "variant" || t->lname == "olevariant") return {};
    if (engine.registry_.FindRecord(t->lname)) {
        ScriptRecordBox* b = engine.registry_.FindRecord(t->lname)->NewBox();
        return Variant::FromHeap(VarKind::Record, b);
    }
    if (engine.registry_.FindClass(t->lname)) return Variant::Null();
    return {};
}

// Slots are filled in the order of declaration, so an initialiser can read the globals above it
// and finds Empty in those below. The vector gets its full size first because Global nodes index
// it directly by slot.
void ScriptInterp::InitGlobals() {
    auto& prog = *rt.prog;
    rt.globals.assign(prog.globals.size(), Variant());
    for (size_t i = 0; i < prog.globals.size(); ++i) {
        auto& d = prog.globals[i];
        rt.globals[i] = d.init ? Eval(d.init.get()) : ZeroOf(d.type.get());
    }
}

// The host's id for a user variable, asked for (and kept on the node when
// the host lets ids be kept).
int ScriptInterp::AskUserVarId(Node* n) {
    if (!engine.OnGetUserVarID) ScriptRaise("Undeclared identifier: '" + n->name + "'");
    int id = -1;
    engine.OnGetUserVarID(n->name, id);
    if (id < 0) ScriptRaise("Undeclared identifier: '" + n->name + "'");
    if (engine.UserVarIdsStamp) {
        n->slot = id;
        // If the stamp were read before the handler ran, a handler that adds the name and so moves
        // the stamp would leave an outdated stamp on the node, and the kept id would already count
        // as old.
        n->stamp = engine.UserVarIdsStamp();  // after the host's answer, which may have made the name
    }
    return id;
}

Variant ScriptInterp::UserVarGet(Node* n) {
    int id = UserVarId(n);
    Variant v;
    if (engine.OnGetUserVar) engine.OnGetUserVar(n->name, id, v);
    return v;
}

// The refusal comes before the id is looked up, so a formula that may not assign does not make the
// host create or search the name. expressionMode is also set for routines that a formula calls, so
// they are refused as well.
Variant ScriptInterp::UserVarSet(Node* n, const Variant& v) {
    if (expressionMode && !engine.ExpressionMaySetUserVars)
        throw EScriptError(ScriptErrorKind::Denied, "Assigning '" + n->name + "' is not allowed in a formula");
    int id = UserVarId(n);
    if (engine.OnSetUserVar) engine.OnSetUserVar(n->name, id, v);
    return v;
}

// Searches from the innermost `with` target outwards and stops at withBase_, so a routine does not
// see the targets of its caller. A target object that was freed meanwhile raises here; skipping it
// would let the name silently mean something further out. For a record the entry stays null and
// the target alone is the answer.
bool ScriptInterp::FindWithMember(const std::string& lname, Variant& target, const ScriptEntry*& entry) {
    for (size_t i = with_.size(); i > withBase_; --i) {
        const Variant& w = with_[i - 1];
        entry = nullptr;
        if (w.Kind() == VarKind::Object) {
            ScriptTracked* p = LiveObject(w);
            (void)p;
            entry = w.RawObject()->cls ? w.RawObject()->cls->Find(lname) : nullptr;
            if (entry) { target = w; return true; }
        } else if (w.Kind() == VarKind::Class) {
            entry = w.RawClass()->Find(lname);
            if (entry) { target = w; return true; }
        } else if (w.Kind() == VarKind::Record) {
            if (w.RawRecord()->type->FindField(lname)) { target = w; return true; }
        }
    }
    return false;
}

namespace {

// Runs native code; a C++ exception becomes a script error at the node, keeping the original.
// `settle` runs after f and before what f queued: the objects the call took
// are the program's before a script routine it set off runs.
template <class F, class S = void (*)()>
auto CallNative(F&& f, const Node* at, S&& settle = [] {}) -> decltype(f()) {
    // Opens a level for the time of the call. On success the order is f, settle, then the queued
    // functions. When f raises, settle is skipped, so objects that were to change owner stay where
    // they were, and the destructor drops the queue.
    NativeCall call;
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            settle();
            call.Returned();
        } else {
            auto r = f();
            settle();
            call.Returned();
            return r;
        }
    } catch (EScriptError&) {
        throw;
    } catch (std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it needs its own branch ahead of that one. It
        // becomes a Limit error, which ExecTry does not let a script catch.
        throw EScriptError(ScriptErrorKind::Limit, "Out of memory", at ? at->line : 0, at ? at->col : 0);
    } catch (std::exception& ex) {
        EScriptError err(ScriptErrorKind::Native, ex.what(), at ? at->line : 0, at ? at->col : 0);
        // The original exception is kept beside its text because ExecTry asks the registry for the
        // script class that matches it; with the text alone, an `on` handler for a specific class
        // could not be chosen.
        err.SetNative(std::current_exception());
        throw err;
    }
}

// Runs the evaluation of node n; an error without a position gets the node's.
template <class F>
Variant AtNode(const Node* n, F&& f) {
    try {
        return f();
    } catch (EScriptError& e) {
        if (e.Line() == 0) e.SetPosition(n->line, n->col);
        throw;
    }
}

}  // namespace

// The common end of SetMember and AssignIndex, which have already made sure that a setter exists
// and that its capabilities are granted. The value is passed as an argument to the test for gone
// links and separately as the value that kAdoptValue stands for. Ownership moves in the settle
// step, after the setter has returned.
void ScriptInterp::CallSetter(const ScriptEntry* e, ScriptCall& c, const Variant& v, const Node* at) {
    if (e->setCaps & ~capExpression) RefuseGoneLinks(e, c.self, c.cls, &v, 1);
    std::vector<HandOver> objs = CheckHandOver(e, c.self, c.cls, c.args, c.count, &v);
    CallNative([&] { e->set(c, v); }, at, [&] { HandedOver(objs); });
}

// Property reads, methods, constructors and native routines all pass through here. Capabilities,
// argument count, nil objects, gone links and ownership are checked before the entry runs, so a
// refusal leaves both sides unchanged. Ownership moves right after the call, then by-reference
// arguments are written back. A null argNodes means there is nothing to write back to.
Variant ScriptInterp::InvokeEntry(const ScriptEntry* e, ScriptTracked* self, const ScriptClass* cls, Variant* args,
                                  int n, Node* at, Node** argNodes) {
    CheckCaps(e->caps, e->name);
    if (n < e->minArgs) ScriptRaise("Not enough actual parameters for '" + e->name + "'");
    if (e->maxArgs >= 0 && n > e->maxArgs) ScriptRaise("Too many actual parameters for '" + e->name + "'");
    ScriptCall c;
    c.self = self;
    c.cls = cls;
    c.args = args;
    c.count = n;
    c.interp = this;
    if (e->needsObjects)
        for (int i = 0; i < n && i < static_cast<int>(e->params.size()); ++i)
            if (e->params[i].kind == ScriptParam::Kind::Object && (args[i].IsNull() || args[i].IsEmpty()))
                ScriptRaise(EntryName(e) + ": object reference is nil");
    if (e->caps & ~capExpression) RefuseGoneLinks(e, self, cls, args, n);
    std::vector<HandOver> taken, given;
    if (!e->adopts.empty()) taken = CheckHandOver(e, self, cls, args, n, nullptr);
    RefuseTwice(e, args, n);
    if (!e->releases.empty()) given = ReleasesOf(e, self, args, n);
    Variant r = CallNative([&] { return e->invoke(c); }, at, [&] {
        // An entry that sets skipped counts as not having run: no object changes owner, no
        // argument is written back and the result is Empty.
        if (c.skipped) return;
        HandedOver(taken);
        Released(given);
    });
    if (c.skipped) return {};
    if (argNodes) {
        // Assign works on the argument's expression, so the parts of a compound one are evaluated
        // a second time: for F(a[Next()]) Next runs once to read the argument and once more to
        // store it.
        for (int i = 0; i < n && i < static_cast<int>(e->byRef.size()); ++i)
            if (e->byRef[i]) Assign(argNodes[i], args[i]);
    }
    // A new object becomes the script's unless the constructor is marked ownedByProgram. An entry
    // that returns an object the run-time owns already does no harm here, because TakeOwnership
    // ignores it.
    if (((e->kind == ScriptEntryKind::Constructor && !e->ownedByProgram) || e->returnsNew) &&
        r.Kind() == VarKind::Object)
        TakeOwnership(r.RawObject()->obj);
    return r;
}

// Registered members are looked up before the built-in names classname, classtype and free, so a
// class may supply its own. A method named without parentheses is called here with no arguments.
Variant ScriptInterp::GetMember(const Variant& obj, Node* at) {
    const std::string& ln = at->lname;
    switch (obj.Kind()) {
    case VarKind::Object: {
        ScriptTracked* p = LiveObject(obj);
        const ScriptClass* cls = obj.RawObject()->cls;
        const ScriptEntry* e = cls ? cls->Find(ln) : nullptr;
        if (e) {
            if (e->kind == ScriptEntryKind::Property && e->indexCount > 0)
                ScriptRaise("Property '" + e->name + "' needs an index");
            if (e->kind == ScriptEntryKind::Constructor) ScriptRaise("Constructor '" + e->name + "' called on an object");
            return InvokeEntry(e, p, cls, nullptr, 0, at, nullptr);
        }
        if (ln == "classname") return Variant(cls ? cls->Name() : std::string("TObject"));
        if (ln == "classtype") return Variant::ClassRef(cls);
        if (ln == "free") { FreeObject(obj); return {}; }
        ScriptRaise("Unknown member '" + at->name + "' of class " + (cls ? cls->Name() : std::string("TObject")));
    }
    case VarKind::Class: {
        const ScriptClass* cls = obj.RawClass();
        const ScriptEntry* e = cls->Find(ln);
        if (e && (e->kind == ScriptEntryKind::ClassMethod || e->kind == ScriptEntryKind::Constructor)) {
            // A virtual constructor is accepted just for the class that registered it. If B
            // inherits Create from A, B.Create finds an entry whose owner is A and is refused,
            // since that entry was not registered for creating a B.
            if (e->kind == ScriptEntryKind::Constructor && e->isVirtual && e->owner != cls)
                ScriptRaise("Class " + cls->Name() + " cannot be created with '" + e->name + "'");
            return InvokeEntry(e, nullptr, cls, nullptr, 0, at, nullptr);
        }
        if (ln == "classname") return Variant(cls->Name());
        ScriptRaise("Unknown class member '" + at->name + "' of " + cls->Name());
    }
    case VarKind::Record: {
        ScriptRecordBox* b = obj.RawRecord();
        const auto* f = b->type->FindField(ln);
        if (!f) ScriptRaise("Unknown field '" + at->name + "' of " + b->type->Name());
        return f->get(b->Data());
    }
    case VarKind::Null:
    case VarKind::Empty:
        if (ln == "free") return {};
        ScriptRaise("Object reference is nil");
    default:
        ScriptRaise("'" + at->name + "': object or record expected");
    }
}

void ScriptInterp::SetMember(const Variant& obj, Node* at, Variant v) {
    const std::string& ln = at->lname;
    if (obj.Kind() == VarKind::Object) {
        ScriptTracked* p = LiveObject(obj);
        const ScriptClass* cls = obj.RawObject()->cls;
        const ScriptEntry* e = cls ? cls->Find(ln) : nullptr;
        if (!e) ScriptRaise("Unknown member '" + at->name + "' of class " + (cls ? cls->Name() : std::string("TObject")));
        if (e->kind != ScriptEntryKind::Property) ScriptRaise("'" + e->name + "' cannot be assigned to");
        if (e->indexCount > 0) ScriptRaise("Property '" + e->name + "' needs an index");
        if (!e->set) ScriptRaise("Property '" + e->name + "' is read-only");
        CheckCaps(e->setCaps, e->name);
        ScriptCall c;
        c.self = p;
        c.cls = cls;
        c.interp = this;
        CallSetter(e, c, v, at);
        return;
    }
    if (obj.Kind() == VarKind::Record) {
        ScriptRecordBox* b = obj.RawRecord();
        const auto* f = b->type->FindField(ln);
        if (!f) ScriptRaise("Unknown field '" + at->name + "' of " + b->type->Name());
        f->set(b->Data(), v);
        return;
    }
    if (obj.IsNull() || obj.IsEmpty()) ScriptRaise("Object reference is nil");
    ScriptRaise("'" + at->name + "': object or record expected");
}

Variant ScriptInterp::CallMember(const Variant& obj, const std::string& lname, const std::string& name, Node* at,
                                 Node** argNodes, int n) {
    // Arguments are evaluated before the target is examined, so their side effects happen even
    // when it turns out to be nil. It also means that LiveObject sees an object which one of the
    // arguments has just freed.
    std::vector<Variant> args(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) args[i] = Eval(argNodes[i]);
    const ScriptEntry* e = nullptr;
    ScriptTracked* self = nullptr;
    const ScriptClass* cls = nullptr;
    if (obj.Kind() == VarKind::Object) {
        self = LiveObject(obj);
        cls = obj.RawObject()->cls;
        e = cls ? cls->Find(lname) : nullptr;
        if (!e) {
            if (lname == "free" && n == 0) { FreeObject(obj); return {}; }
            if (lname == "classname" && n == 0) return Variant(cls ? cls->Name() : std::string("TObject"));
        } else if (e->kind == ScriptEntryKind::Constructor) {
            ScriptRaise("Constructor '" + e->name + "' called on an object");
        }
    } else if (obj.Kind() == VarKind::Class) {
        cls = obj.RawClass();
        e = cls->Find(lname);
        // A class reference has no instance to work on, so a method or property found under the
        // name is treated as if the class did not have it.
        if (e && e->kind != ScriptEntryKind::ClassMethod && e->kind != ScriptEntryKind::Constructor) e = nullptr;
        if (e && e->kind == ScriptEntryKind::Constructor && e->isVirtual && e->owner != cls)
            ScriptRaise("Class " + cls->Name() + " cannot be created with '" + e->name + "'");
        if (!e && lname == "classname" && n == 0) return Variant(cls->Name());
    } else if (obj.IsNull() || obj.IsEmpty()) {
        if (lname == "free") return {};
        ScriptRaise("Object reference is nil");
    } else {
        ScriptRaise("'" + name + "': object expected");
    }
    if (!e) ScriptRaise("Unknown member '" + name + "' of " + (cls ? cls->Name() : std::string("TObject")));
    // Obj.Prop(i) reads an indexed property as Obj.Prop[i] does, and empty parentheses read a
    // plain one. The count must match exactly, and no argument nodes are passed on, so an index is
    // not written back.
    if (e->kind == ScriptEntryKind::Property) {
        if (static_cast<int>(e->indexCount) != n) ScriptRaise("Wrong number of indexes for '" + e->name + "'");
        return InvokeEntry(e, self, cls, args.data(), n, at, nullptr);
    }
    return InvokeEntry(e, self, cls, args.data(), n, at, argNodes);
}

Variant ScriptInterp::CallRoutine(int index, Variant* args, int n, Node* at, Node** argNodes) {
    ScriptRoutine* r = rt.prog->routines[static_cast<size_t>(index)].get();
    Step();
    // With a limit of 200 the two hundredth nested call still runs and the next is refused. This
    // and the stack test come before the frame is allocated and before the caller's state is
    // touched.
    if (depth_ + 1 > maxDepth_) throw EScriptError(ScriptErrorKind::Limit, "Call depth limit exceeded");
    CheckStack();
    // Each call has its own frame, so recursion does not share variables. Missing arguments take
    // their defaults while frame_ still belongs to the caller. The vector is not resized during
    // the call, which keeps pointers into it usable for var parameters of deeper calls.
    std::vector<Variant> frame(static_cast<size_t>(r->frameSize));
    int np = static_cast<int>(r->params.size());
    for (int i = 0; i < np; ++i) {
        if (i < n) frame[i] = args[i];
        else if (r->params[i].def) frame[i] = Eval(r->params[i].def.get());
    }
    // A var argument that is a plain variable is passed by reference, as in
    // Pascal: P(x, x) and a routine reading the global it was given see the
    // writes at once. Other var arguments are copied in and out.
    std::vector<Variant*> refs;
    if (argNodes)
        for (int i = 0; i < n && i < np; ++i) {
            if (r->params[i].mode != ParamDecl::Var) continue;
            Node* a = argNodes[i];
            // The target must be found now, while frame_ and refs_ are still the caller's; after
            // the switch below, the same slot number would mean a variable of the called routine.
            Variant* target = a->k == NK::Local    ? LocalRef(a)
                              : a->k == NK::Global ? &rt.globals[static_cast<size_t>(a->slot)]
                                                   : nullptr;
            if (!target) continue;
            // Allocated at the first argument that can be passed by reference, so a call without
            // one pays nothing. A null entry means that the parameter lives in the frame and is
            // copied back at the end.
            refs.resize(static_cast<size_t>(np), nullptr);
            refs[static_cast<size_t>(i)] = target;
        }
    // Pairs with the decrement in RestoreFrame's destructor. Nothing that can raise may come
    // between the two lines, or the depth would stay one too high.
    ++depth_;
    RestoreFrame restore(frame_, routine_, withBase_, with_, depth_);
    struct RestoreRefs {
        Variant**& r;
        Variant** saved;
        ~RestoreRefs() { r = saved; }
    } restoreRefs{refs_, refs_};
    frame_ = frame.data();
    refs_ = refs.empty() ? nullptr : refs.data();
    routine_ = r;
    withBase_ = with_.size();
    // Locals are set up after the switch to the new frame, so their initialisers can use the
    // parameters and the locals declared before them.
    int slot = r->firstLocal;
    for (auto& d : r->locals) frame[slot++] = d.init ? Eval(d.init.get()) : ZeroOf(d.type.get());
    // The flow is dropped on purpose of the language: an Exit ends this routine and goes no
    // further up into the caller's loops or blocks.
    Exec(r->body.get());
    // Gives the final values back through args, where EvalCall picks them up. When the body raises
    // this is skipped, so a copied argument keeps its old value in the caller, while a variable
    // passed by reference already shows the writes made until then.
    for (int i = 0; i < n && i < np; ++i)
        if (r->params[i].mode == ParamDecl::Var)
            args[i] = refs.empty() || !refs[static_cast<size_t>(i)] ? frame[i] : *refs[static_cast<size_t>(i)];
    return r->isFunction ? frame[r->resultSlot] : Variant();
}

Variant ScriptInterp::EvalIndex(Node* n) {
    Node* base = n->kids[0].get();
    int ni = static_cast<int>(n->kids.size()) - 1;
    Variant cur;
    // obj.Prop[i]: an indexed property
    if (base->k == NK::Member) {
        Variant obj = Eval(base->kids[0].get());
        const ScriptEntry* e = nullptr;
        if (obj.Kind() == VarKind::Object) {
            LiveObject(obj);
            e = obj.RawObject()->cls ? obj.RawObject()->cls->Find(base->lname) : nullptr;
        }
        if (e && e->kind == ScriptEntryKind::Property && e->indexCount > 0) {
            if (e->indexCount != ni) ScriptRaise("Wrong number of indexes for '" + e->name + "'");
            std::vector<Variant> idx(static_cast<size_t>(ni));
            for (int i = 0; i < ni; ++i) idx[i] = Eval(n->kids[i + 1].get());
            return InvokeEntry(e, obj.RawObject()->obj, obj.RawObject()->cls, idx.data(), ni, n, nullptr);
        }
        // Goes on with the object already evaluated. Evaluating the whole Member node instead
        // would run the expression before the dot a second time.
        cur = GetMember(obj, base);
    } else {
        cur = Eval(base);
    }

    for (int i = 0; i < ni; ++i) {
        Variant ix = Eval(n->kids[i + 1].get());
        switch (cur.Kind()) {
        case VarKind::Array: {
            VarArray* a = cur.RawArray();
            const int64_t k = ArraySlot(ix, *a);
            // The element is copied out before cur changes, because cur may hold the last
            // reference to the array, and overwriting it would destroy the element being read.
            Variant next = a->items[static_cast<size_t>(k)];
            cur = std::move(next);
            break;
        }
        case VarKind::String: {
            const auto* text = static_cast<const VarString*>(cur.RawHeap());
            const std::string& s = text->s;
            int64_t k = ix.AsInteger();
            size_t chars = text->CharCount();
            if (k < 1 || k > static_cast<int64_t>(chars)) ScriptRaise("Index out of range");
            // Indexes count characters from 1. When there are as many characters as bytes,
            // character k starts at byte k - 1; otherwise the offset has to be found by walking
            // the text. The line after takes as many bytes as that one character occupies.
            size_t at = chars == s.size() ? static_cast<size_t>(k - 1) : ScriptCharOffset(s, k - 1);
            std::string c = s.substr(at, ScriptCharOffset(std::string_view(s).substr(at), 1));
            cur = Variant(std::move(c));
            break;
        }
        case VarKind::Object: {
            ScriptTracked* p = LiveObject(cur);
            const ScriptClass* cls = cur.RawObject()->cls;
            const ScriptEntry* e = cls ? cls->DefaultProperty() : nullptr;
            if (!e) ScriptRaise("Class " + (cls ? cls->Name() : std::string("TObject")) + " has no default property");
            cur = InvokeEntry(e, p, cls, &ix, 1, n, nullptr);
            break;
        }
        default:
            ScriptRaise("Array type required");
        }
    }
    return cur;
}

// An indexed property takes the whole index list and goes to its setter. Otherwise the walk starts
// at the variable itself when the base is a local or a global, and for other bases at a value read
// into holder, which is assigned back once the element has changed.
void ScriptInterp::AssignIndex(Node* target, Variant v) {
    Node* base = target->kids[0].get();
    int ni = static_cast<int>(target->kids.size()) - 1;
    if (base->k == NK::Member) {
        Variant obj = Eval(base->kids[0].get());
        if (obj.Kind() == VarKind::Object) {
            ScriptTracked* p = LiveObject(obj);
            const ScriptClass* cls = obj.RawObject()->cls;
            const ScriptEntry* e = cls ? cls->Find(base->lname) : nullptr;
            if (e && e->kind == ScriptEntryKind::Property && e->indexCount > 0) {
                if (e->indexCount != ni) ScriptRaise("Wrong number of indexes for '" + e->name + "'");
                if (!e->set) ScriptRaise("Property '" + e->name + "' is read-only");
                CheckCaps(e->setCaps, e->name);
                std::vector<Variant> idx(static_cast<size_t>(ni));
                for (int i = 0; i < ni; ++i) idx[i] = Eval(target->kids[i + 1].get());
                ScriptCall c;
                c.self = p;
                c.cls = cls;
                c.args = idx.data();
                c.count = ni;
                c.interp = this;
                CallSetter(e, c, v, target);
                return;
            }
        }
    }
    // Arrays are values (copy on write): a shared array is copied before it
    // changes, so `b := a; b[1] := 0` leaves a alone and no array can come to
    // contain itself. Indexes are evaluated first: no script code runs while
    // the walk holds pointers into the arrays.
    std::vector<Variant> idx(static_cast<size_t>(ni));
    for (int i = 0; i < ni; ++i) idx[i] = Eval(target->kids[i + 1].get());
    Variant holder;
    Variant* root = nullptr;
    if (base->k == NK::Local) root = LocalRef(base);
    else if (base->k == NK::Global) root = &rt.globals[static_cast<size_t>(base->slot)];
    // For rec.List[2] := 5 the array is read into holder, its element is replaced, and holder is
    // then assigned to rec.List. Without that last step the change would be lost with holder.
    bool writeBack = root == nullptr;
    if (!root) {
        holder = Eval(base);
        root = &holder;
    }
    Variant* cur = root;
    for (int i = 0; i < ni; ++i) {
        const Variant& ix = idx[i];
        bool last = i + 1 == ni;
        switch (cur->Kind()) {
        case VarKind::Array: {
            // Copying happens level by level. For a[1][2] := 0 on a shared array the outer one is
            // copied first; its rows are then referenced by both copies, so the row is found
            // shared and copied in its turn, and the other holder sees neither change.
            if (cur->RawHeap()->refs > 1) {
                VarArray* old = cur->RawArray();
                *cur = Variant::NewArray(old->items, old->low);
            }
            VarArray* a = cur->RawArray();
            const int64_t k = ArraySlot(ix, *a);
            cur = &a->items[static_cast<size_t>(k)];
            if (last) {
                *cur = std::move(v);
                if (writeBack) Assign(base, std::move(holder));
                return;
            }
            break;
        }
        case VarKind::String: {
            if (!last) ScriptRaise("Array type required");
            int64_t k = ix.AsInteger();
            std::string c = v.AsString();
            if (ScriptCharCount(c) != 1) ScriptRaise("Incompatible types: a character is expected");
            if (cur->RawHeap()->refs > 1) *cur = Variant(cur->RawString());  // shared: change a copy
            auto* text = static_cast<VarString*>(cur->RawHeap());
            std::string& str = text->s;
            size_t chars = text->CharCount();
            if (k < 1 || k > static_cast<int64_t>(chars)) ScriptRaise("Index out of range");
            size_t at = chars == str.size() ? static_cast<size_t>(k - 1) : ScriptCharOffset(str, k - 1);
            size_t len = ScriptCharOffset(std::string_view(str).substr(at), 1);
            // The byte length can change though the character count does not: putting a two-byte
            // character in place of a one-byte one in a text of 10 bytes makes 11, so room for the
            // new size is reserved before the replacement.
            text->Reserve(str.size() - len + c.size());
            str.replace(at, len, c);  // one character for another: the count stays
            if (writeBack) Assign(base, std::move(holder));
            return;
        }
        case VarKind::Object: {
            // cur may point into an array or variable that the property's own code changes, so a
            // separate handle is kept for the length of the access. The last index goes to the
            // setter; an earlier one reads the property and the walk continues in the result.
            Variant obj = *cur;
            ScriptTracked* p = LiveObject(obj);
            const ScriptClass* cls = obj.RawObject()->cls;
            const ScriptEntry* e = cls ? cls->DefaultProperty() : nullptr;
            if (!e) ScriptRaise("Class " + (cls ? cls->Name() : std::string("TObject")) + " has no default property");
            Variant index = ix;
            if (!last) {
                // the property's value is a snapshot: later indexes change a copy
                holder = InvokeEntry(e, p, cls, &index, 1, target, nullptr);
                writeBack = false;
                cur = &holder;
                break;
            }
            if (!e->set) ScriptRaise("Property '" + e->name + "' is read-only");
            CheckCaps(e->setCaps, e->name);
            ScriptCall c;
            c.self = p;
            c.cls = cls;
            c.args = &index;
            c.count = 1;
            c.interp = this;
            CallSetter(e, c, v, target);
            return;
        }
        default:
            ScriptRaise("Array type required");
        }
    }
}

// Besides assignment statements this stores loop variables and writes by-reference arguments back,
// so the node kinds listed here are also the ones that can receive such a result.
void ScriptInterp::Assign(Node* t, Variant v) {
    switch (t->k) {
    case NK::Local:
        *LocalRef(t) = std::move(v);
        return;
    case NK::Global:
        rt.globals[static_cast<size_t>(t->slot)] = std::move(v);
        return;
    case NK::UserVar:
        UserVarSet(t, v);
        return;
    case NK::RegVar: {
        const ScriptEntry* e = t->entry;
        if (!e->set) ScriptRaise("Cannot assign to the read-only variable '" + e->name + "'");
        CheckCaps(e->setCaps, e->name);
        ScriptCall c;
        c.interp = this;
        e->set(c, v);
        return;
    }
    case NK::Member:
        SetMember(Eval(t->kids[0].get()), t, std::move(v));
        return;
    case NK::Index:
        AssignIndex(t, std::move(v));
        return;
    case NK::WithName: {
        Variant target;
        const ScriptEntry* e;
        if (FindWithMember(t->lname, target, e)) {
            SetMember(target, t, std::move(v));
            return;
        }
        Assign(t->kids[0].get(), std::move(v));
        return;
    }
    default:
        ScriptRaise("Left side cannot be assigned to");
    }
}

// A var argument is a reference: a later argument may have changed the
// variable (F(c, G(c)) where G writes c), so plain variables are read again
// once all arguments are known.
void ScriptInterp::RereadVarArg(Node* arg, Variant& value) {
    // Compound arguments such as a[i] or obj.P keep the value read the first time, because reading
    // them again would run their side effects twice.
    if (arg->k == NK::Local) value = *LocalRef(arg);
    else if (arg->k == NK::Global) value = rt.globals[static_cast<size_t>(arg->slot)];
}

Variant ScriptInterp::EvalCall(Node* n) {
    int argc = static_cast<int>(n->kids.size());
    // Up to four arguments stay in this C++ frame and need no heap vector. They are evaluated from
    // left to right, and their nodes are collected as well so that results can be written back.
    Variant local[4];
    std::vector<Variant> heap;
    Variant* args = local;
    if (argc > 4) {
        heap.resize(static_cast<size_t>(argc));
        args = heap.data();
    }
    for (int i = 0; i < argc; ++i) args[i] = Eval(n->kids[i].get());
    Node* nodes[4];
    std::vector<Node*> nodeHeap;
    Node** argNodes = nodes;
    if (argc > 4) {
        nodeHeap.resize(static_cast<size_t>(argc));
        argNodes = nodeHeap.data();
    }
    for (int i = 0; i < argc; ++i) argNodes[i] = n->kids[i].get();
    switch (n->k) {
    case NK::CallScript: {
        auto& params = rt.prog->routines[static_cast<size_t>(n->slot)]->params;
        // The last argument is left out, since nothing is evaluated after it that could have
        // changed its variable.
        for (int i = 0; i + 1 < argc && i < static_cast<int>(params.size()); ++i)
            if (params[i].mode == ParamDecl::Var) RereadVarArg(argNodes[i], args[i]);
        Variant r = CallRoutine(n->slot, args, argc, n, argNodes);
        // A plain variable passed by reference is up to date already, and args holds its current
        // value, so this assignment leaves it as it is. It matters for elements, properties and
        // other targets that were copied in.
        for (int i = 0; i < argc; ++i)
            if (params[i].mode == ParamDecl::Var) Assign(argNodes[i], args[i]);
        return r;
    }
    case NK::CallNative:
        if (!n->entry) ScriptRaise("Undeclared identifier: '" + n->name + "'");
        return InvokeEntry(n->entry, nullptr, nullptr, args, argc, n, argNodes);
    default: {
        const ScriptBuiltin* b = n->builtin;
        CheckCaps(b->caps, b->name);
        // Bit i of the mask marks parameter i as by-reference, so a mask of 5 means the first and
        // the third. The loops end at 32 to keep the shift within the mask.
        if (b->varMask)
            for (int i = 0; i + 1 < argc && i < 32; ++i)
                if ((b->varMask >> i) & 1) RereadVarArg(argNodes[i], args[i]);
        Variant r = b->fn(*this, args, argc);
        if (b->varMask)
            for (int i = 0; i < argc && i < 32; ++i)
                if ((b->varMask >> i) & 1) Assign(argNodes[i], args[i]);
        return r;
    }
    }
}

// Applies the operator before operand k of a Binary node. A text that only
// this chain holds grows in place, so a + b + c + ... copies each part once.
Variant ScriptInterp::Link(Node* n, size_t k, Variant acc, const Variant& b) {
    // The first operand has no operator before it, so operand k belongs to link k - 1: a - b + c
    // has three operands and two links. The test op <= Div below relies on Add, Sub, Mul and Div
    // being the first values of VarOp.
    VarOp op = n->links[k - 1].op;
    if (acc.Kind() == VarKind::Double && b.Kind() == VarKind::Double && op <= VarOp::Div) {
        // two reals, as most formulas have them; anything unusual (a zero divisor,
        // a result that is no finite number) takes the general way and its errors
        double x = acc.RawDouble(), y = b.RawDouble();
        double r = op == VarOp::Add ? x + y : op == VarOp::Sub ? x - y : op == VarOp::Mul ? x * y : y != 0 ? x / y : NAN;
        if (std::isfinite(r)) return Variant(r);
    }
    // Growing in place needs a reference count of 1, which is why callers move acc in. Passing a
    // copy would raise the count to 2 and make each link of the chain copy the whole text.
    if (op == VarOp::Add && acc.Kind() == VarKind::String && b.Kind() == VarKind::String && acc.RawHeap()->refs == 1) {
        static_cast<VarString*>(acc.RawHeap())->Append(b.RawString());
        return acc;
    }
    return VarBinary(op, acc, b);
}

// Operands `from` on of a Binary node, folded into acc from left to right.
// `and` and `or` after a Boolean that decides them skip their operand.
Variant ScriptInterp::EvalChain(Node* n, Variant acc, size_t from) {
    // Kept outside the try block so that the handler knows which operator failed; an error without
    // a position gets the place of that operator and not of the whole chain.
    size_t k = from;
    try {
        for (; k < n->kids.size(); ++k) {
            VarOp op = n->links[k - 1].op;
            // For `and` the deciding value is False, for `or` it is True; the comparison with (op
            // == Or) covers both. A left side that is no Boolean does not skip, so its operand is
            // evaluated and combined.
            if ((op == VarOp::And || op == VarOp::Or) && acc.Kind() == VarKind::Boolean &&
                acc.RawBool() == (op == VarOp::Or))
                continue;
            Variant b = Eval(n->kids[k].get());
            acc = Link(n, k, std::move(acc), b);
        }
    } catch (EScriptError& e) {
        if (e.Line() == 0) e.SetPosition(n->links[k - 1].line, n->links[k - 1].col);
        throw;
    }
    return acc;
}

Variant* ScriptInterp::VarSlot(Node* n) {
    return n->k == NK::Local ? LocalRef(n) : &rt.globals[static_cast<size_t>(n->slot)];
}

// `s := s + a + b ...` (marked by the resolver): appends to the variable's own
// text when nothing else holds it, so building a text piece by piece stays
// linear. The operands are still read from left to right before anything
// changes, as Pascal reads them; anything but plain texts takes the usual way.
void ScriptInterp::AppendAssign(Node* n) {
    Node* target = n->kids[0].get();
    Node* chain = n->kids[1].get();
    // This second reference pins the text as it was at the start. If an operand calls a routine
    // that assigns the variable, the old text survives here and the expression still uses the
    // value that was read first.
    Variant acc = *VarSlot(target);
    if (acc.Kind() != VarKind::String) {
        Assign(target, EvalChain(chain, std::move(acc), 1));
        return;
    }
    const VarHeap* text = acc.RawHeap();
    constexpr size_t kMaxParts = 8;
    Variant parts[kMaxParts];
    size_t count = chain->kids.size(), np = 0, k = 1;
    // Reads at most eight operands ahead and stops at the first that is no text. In s := s + a + b
    // there are three operands, both parts are read and k ends at 3, so nothing is left. With nine
    // parts, k stops at 9 of 10 and the general way below links eight and leaves the last to
    // EvalChain.
    while (k < count && np < kMaxParts && chain->links[k - 1].op == VarOp::Add) {
        Variant v = Eval(chain->kids[k].get());
        ++k;
        parts[np++] = std::move(v);
        if (parts[np - 1].Kind() != VarKind::String) break;
    }
    // in place only when every operand is a text and none is left to read
    bool plain = k == count && parts[np - 1].Kind() == VarKind::String;
    Variant* var = VarSlot(target);
    // Two references are the variable and acc. In s := s + s the part holds a third, so the text
    // is not changed while it is also being read. A different heap pointer means that an operand
    // assigned the variable in the meantime.
    if (plain && var->Kind() == VarKind::String && var->RawHeap() == text && text->refs == 2) {
        acc = Variant();  // the variable holds the only reference now
        auto* vs = static_cast<VarString*>(var->RawHeap());
        size_t total = vs->s.size();
        for (size_t i = 0; i < np; ++i) total += parts[i].RawString().size();
        vs->Reserve(total);
        for (size_t i = 0; i < np; ++i) vs->Append(parts[i].RawString());
        return;
    }
    try {
        // parts[i] is operand i + 1, because operand 0 is the variable. The operands already read
        // are linked without evaluating them again, and EvalChain continues at k, the first one
        // still unread.
        for (size_t i = 0; i < np; ++i) acc = Link(chain, i + 1, std::move(acc), parts[i]);
    } catch (EScriptError& e) {
        if (e.Line() == 0) e.SetPosition(chain->links[np - 1].line, chain->links[np - 1].col);
        throw;
    }
    Assign(target, EvalChain(chain, std::move(acc), k));
}

Variant ScriptInterp::EvalUnary(Node* n) {
    Variant a = Eval(n->kids[0].get());
    switch (static_cast<UnOp>(n->op)) {
    case UnOp::Neg: return VarNegate(a);
    case UnOp::Not: return VarNot(a);
    default:
        // The remaining sign operator turns a text into a number and raises a cast error when the
        // text is none. Values of other kinds pass through unchanged.
        if (a.Kind() == VarKind::String) {
            Variant x;
            if (!VarTextToNumber(a.RawString(), x)) ScriptRaiseCast();
            return x;
        }
        return a;
    }
}

Variant ScriptInterp::EvalRegVar(Node* n) {
    CheckCaps(n->entry->caps, n->entry->name);
    ScriptCall c;
    c.interp = this;
    return n->entry->invoke(c);
}

Variant ScriptInterp::EvalCallMember(Node* n) {
    Variant obj = Eval(n->kids[0].get());
    std::vector<Node*> nodes;
    for (size_t i = 1; i < n->kids.size(); ++i) nodes.push_back(n->kids[i].get());
    return CallMember(obj, n->lname, n->name, n, nodes.data(), static_cast<int>(nodes.size()));
}

// A name inside `with`: a member of the innermost target that has it, else what the name meant outside.
Variant ScriptInterp::EvalWithName(Node* n) {
    Variant target;
    const ScriptEntry* e;
    if (FindWithMember(n->lname, target, e)) return GetMember(target, n);
    return Eval(n->kids[0].get());
}

Variant ScriptInterp::EvalWithCall(Node* n) {
    // The child is the call as it would be understood outside the `with`, and its children serve
    // as the arguments in both cases. The name is looked up before they are evaluated, so they run
    // once, whichever way is taken.
    Node* call = n->kids[0].get();
    Variant target;
    const ScriptEntry* e;
    if (FindWithMember(n->lname, target, e)) {
        std::vector<Node*> nodes;
        for (auto& k : call->kids) nodes.push_back(k.get());
        return CallMember(target, n->lname, n->name, n, nodes.data(), static_cast<int>(nodes.size()));
    }
    return Eval(call);
}

Variant ScriptInterp::EvalIn(Node* n) {
    Variant v = Eval(n->kids[0].get());
    Node* set = n->kids[1].get();
    // A set written in place is tested item by item without building an array, so x in
    // [1..1000000] costs two comparisons and EvalArray's range limit does not apply. Both ends of
    // a range belong to it, and items after the first match are not evaluated.
    if (set->k != NK::ArrayCons) {
        Variant a = Eval(set);
        if (a.Kind() != VarKind::Array) ScriptRaise("Set or array expected after 'in'");
        for (auto& x : a.RawArray()->items)
            if (VarEquals(v, x)) return Variant(true);
        return Variant(false);
    }
    for (auto& k : set->kids) {
        if (k->k == NK::Range) {
            Variant lo = Eval(k->kids[0].get()), hi = Eval(k->kids[1].get());
            if (VarBinary(VarOp::Ge, v, lo).RawBool() && VarBinary(VarOp::Le, v, hi).RawBool()) return Variant(true);
        } else if (VarEquals(v, Eval(k.get()))) {
            return Variant(true);
        }
    }
    return Variant(false);
}

// Nil and values that are no objects give False. A handle whose object was freed raises through
// LiveObject, since there is no object left whose class could be asked.
Variant ScriptInterp::EvalIs(Node* n) {
    Variant v = Eval(n->kids[0].get());
    if (v.IsNull() || v.IsEmpty()) return Variant(false);
    const ScriptClass* cls = n->kids[1]->value.RawClass();
    if (v.Kind() == VarKind::Object) return Variant(cls->IsInstance(LiveObject(v)));
    return Variant(false);
}

Variant ScriptInterp::EvalArray(Node* n) {
    std::vector<Variant> items;
    for (auto& k : n->kids) {
        if (k->k == NK::Range) {
            int64_t lo = Eval(k->kids[0].get()).AsInteger(), hi = Eval(k->kids[1].get()).AsInteger();
            if (hi < lo) continue;
            // counted, so that neither the width nor the last step can leave the Int64 range
            const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
            // A width of 100,000 is still accepted and gives 100,001 values, because both ends
            // count. [1, 3..5] becomes 1, 3, 4, 5, and a range whose end lies below its start adds
            // nothing.
            if (width > 100000) ScriptRaise("Range too large");
            for (uint64_t i = 0; i <= width; ++i)
                items.emplace_back(static_cast<long long>(lo + static_cast<int64_t>(i)));
        } else {
            items.push_back(Eval(k.get()));
        }
    }
    return Variant::NewArray(std::move(items));
}

Variant ScriptInterp::EvalAddrOf(Node* n) {
    // A routine reference can be kept after this interpreter has ended, so it carries the
    // capabilities and the mode in force when the address was taken, along with the run-time and
    // the routine's index.
    auto* ref = new VarRoutineRef;
    ref->rt = rt.self;
    ref->index = n->slot;
    ref->engine = &engine;
    ref->caps = caps;
    ref->expressionMode = expressionMode;
    return Variant::FromHeap(VarKind::Routine, ref);
}

// One expression. Kinds that hold others check the stack first; an error
// without a position gets the node's.
Variant ScriptInterp::Eval(Node* n) {
    switch (n->k) {
    case NK::Lit:
        return n->value;
    case NK::Local:
        // A non-zero op sends the read through LocalRef, which finds the variable behind a
        // parameter passed by reference; other locals are read straight from the frame.
        return n->op ? *LocalRef(n) : frame_[n->slot];
    case NK::Global:
        return rt.globals[static_cast<size_t>(n->slot)];
    case NK::UserVar:
        return AtNode(n, [&] { return UserVarGet(n); });
    case NK::Binary:
        CheckStack();
        return EvalChain(n, Eval(n->kids[0].get()), 1);
    case NK::CallScript:
    case NK::CallNative:
    case NK::CallBuiltin:
        CheckStack();
        // EvalCall runs a builtin's function directly, so this wrapper is what turns its C++
        // exceptions into script errors and opens the level for queued functions. A native entry
        // opens a further, inner level in InvokeEntry.
        return AtNode(n, [&] { return CallNative([&] { return EvalCall(n); }, n); });
    case NK::Range:
        ScriptRaise("Range not allowed here");
    default:
        break;
    }
    CheckStack();
    return AtNode(n, [&] {
        switch (n->k) {
        case NK::Unary: return EvalUnary(n);
        case NK::RegVar: return EvalRegVar(n);
        case NK::Member: return GetMember(Eval(n->kids[0].get()), n);
        case NK::CallMember: return EvalCallMember(n);
        case NK::Index: return EvalIndex(n);
        case NK::WithName: return EvalWithName(n);
        case NK::CallWith: return EvalWithCall(n);
        case NK::In: return EvalIn(n);
        case NK::Is: return EvalIs(n);
        case NK::ArrayCons: return EvalArray(n);
        case NK::AddrOf: return EvalAddrOf(n);
        default: ScriptRaise("Not an expression");
        }
    });
}

Flow ScriptInterp::ExecFor(Node* n) {
    Node* var = n->kids[0].get();
    // Both bounds are read once, before the first turn, and the count runs in i, not in the
    // script's variable. Assigning to the variable or to something the end depends on does not
    // change the number of turns. Without a turn the variable keeps its old value.
    int64_t from = Eval(n->kids[1].get()).AsInteger();
    int64_t to = Eval(n->kids[2].get()).AsInteger();
    bool down = n->op == 1;
    Node* body = n->kids[3].get();
    for (int64_t i = from; down ? i >= to : i <= to; down ? --i : ++i) {
        Step();
        Assign(var, Variant(static_cast<long long>(i)));
        Flow f = Exec(body);
        if (f == Flow::Break) break;
        if (f == Flow::Exit) return f;
        // When the end is the largest or smallest Int64, the next step would overflow and the
        // condition could not become false, so the loop ends after the turn for that value.
        if (i == (down ? INT64_MIN : INT64_MAX)) break;
    }
    return Flow::Normal;
}

// Branches and their labels are tried in order and the first match wins; later labels are not
// evaluated. A child that is no CaseBranch runs as soon as it is reached, so the else part has to
// come last. The flow is passed on, so Break inside a case ends the loop around it.
Flow ScriptInterp::ExecCase(Node* n) {
    Variant v = Eval(n->kids[0].get());
    for (size_t i = 1; i < n->kids.size(); ++i) {
        Node* b = n->kids[i].get();
        if (b->k != NK::CaseBranch) return Exec(b);  // else part
        for (auto& l : b->kids[0]->kids) {
            bool hit;
            if (l->k == NK::Range) {
                Variant lo = Eval(l->kids[0].get()), hi = Eval(l->kids[1].get());
                hit = VarBinary(VarOp::Ge, v, lo).RawBool() && VarBinary(VarOp::Le, v, hi).RawBool();
            } else {
                hit = VarEquals(v, Eval(l.get()));
            }
            if (hit) return Exec(b->kids[1].get());
        }
    }
    return Flow::Normal;
}

Flow ScriptInterp::ExecWith(Node* n) {
    // Targets are pushed one at a time, so in `with a, b do` the name b is already looked up in a.
    // Pop cuts the stack back to this size even if a later target or the body raises.
    size_t before = with_.size();
    struct Pop {
        std::vector<Variant>& w;
        size_t s;
        ~Pop() { w.resize(s); }
    } pop{with_, before};
    for (size_t i = 0; i + 1 < n->kids.size(); ++i) {
        Variant t = Eval(n->kids[i].get());
        if (t.Kind() == VarKind::Object) LiveObject(t);
        else if (t.Kind() != VarKind::Record && t.Kind() != VarKind::Class) ScriptRaise("Object or record expected after 'with'");
        with_.push_back(std::move(t));
    }
    return Exec(n->kids.back().get());
}

Flow ScriptInterp::ExecTry(Node* n) {
    if (n->k == NK::TryFinally) {
        Flow f;
        try {
            f = Exec(n->kids[0].get());
        } catch (...) {
            // Runs for all exceptions, Limit errors included. If this part raises, its error
            // replaces the first one; if it ends with Break or Exit, that flow is ignored and the
            // first error goes on.
            Exec(n->kids[1].get());
            throw;
        }
        Flow g = Exec(n->kids[1].get());
        // A Break, Continue or Exit in the finally part wins over the flow of the body; otherwise
        // the body's own flow continues once this part is done.
        return g != Flow::Normal ? g : f;
    }
    Variant excObj;
    // The catch branches just record the error and its object; the handlers run afterwards. The
    // original is held here so that it can go on unchanged if no handler matches.
    std::exception_ptr pending;
    size_t withSize = with_.size();
    try {
        return Exec(n->kids[0].get());
    } catch (EScriptRaise& e) {
        excObj = e.obj;
        pending = std::current_exception();
    } catch (EScriptError& e) {
        // A Limit error passes through script handlers. Otherwise a loop with a try block inside
        // could catch its own step or time limit and carry on.
        if (e.Kind() == ScriptErrorKind::Limit) throw;
        auto* ex = new ScriptException(e.Text());
        ex->cls = e.Native() ? engine.registry_.ClassOfNative(e.Native()) : engine.registry_.ExceptionClass();
        TakeOwnership(ex);
        excObj = engine.registry_.ObjectToVariant(ex);
        pending = std::current_exception();
    } catch (std::exception& e) {
        auto* ex = new ScriptException(e.what());
        ex->cls = engine.registry_.ClassOfNative(std::current_exception());
        TakeOwnership(ex);
        excObj = engine.registry_.ObjectToVariant(ex);
        pending = std::current_exception();
    }
    with_.resize(withSize);
    // current_ is what a bare `raise` throws again. The former value is kept because handlers
    // nest: when an inner one ends, a `raise` in the outer one must mean the outer exception
    // again.
    Variant saved = current_;
    current_ = excObj;
    struct Restore {
        Variant& c;
        Variant s;
        ~Restore() { c = s; }
    } restore{current_, saved};
    // Once handled, an exception object nothing refers to any more is freed:
    // a routine that catches errors inside a formula would otherwise pile them
    // up in the run-time until the next reset.
    auto handle = [&](Node* body, int slot) {
        struct ClearSlot {  // the handler's variable lets go of the object, also when the handler raises
            ScriptInterp& in;
            int slot;
            ~ClearSlot() {
                // Inside a routine the slot is in its frame; the main block has no frame, so there
                // the slot is a global. Clearing it also lets the reference count below show
                // whether the script kept the object elsewhere.
                if (slot >= 0) (in.routine_ ? in.frame_[slot] : in.rt.globals[static_cast<size_t>(slot)]) = Variant();
            }
        };
        Flow f;
        {
            ClearSlot clear{*this, slot};
            f = Exec(body);
        }
        // The held error and current_ may both refer to the exception object, so they let go
        // before the count is read. Then a count of 1 means that excObj is the last holder and the
        // object can be freed; if the handler stored it somewhere, it stays owned by the run-time.
        pending = nullptr;
        current_ = saved;
        if (excObj.Kind() == VarKind::Object && excObj.RawHeap()->refs == 1) {
            auto it = rt.owned.find(excObj.RawObject()->obj);
            excObj = Variant();
            if (it != rt.owned.end()) rt.owned.erase(it);
        }
        return f;
    };
    // Handlers are tried in the order written, and one for a base class also takes its
    // descendants, so a handler for a derived class has to stand before it to be reached.
    for (size_t i = 1; i < n->kids.size(); ++i) {
        Node* h = n->kids[i].get();
        if (h->k != NK::OnHandler) return handle(h, -1);  // plain except part, or the else of the handlers
        const ScriptClass* cls = h->value.RawClass();
        bool match = false;
        if (excObj.Kind() == VarKind::Object && excObj.RawObject()->live->alive) {
            const ScriptClass* ec = excObj.RawObject()->cls;
            match = ec && ec->InheritsFrom(cls);
        }
        if (match) {
            if (h->slot >= 0) {
                if (routine_) frame_[h->slot] = excObj;
                else rt.globals[static_cast<size_t>(h->slot)] = excObj;
            }
            return handle(h->kids[0].get(), h->slot);
        }
    }
    // No handler matched, so the error continues as it came, with its position and any native
    // original, and not as a new error made from the exception object.
    std::rethrow_exception(pending);
}

Flow ScriptInterp::ExecWhile(Node* n) {
    while (Eval(n->kids[0].get()).AsBoolean()) {
        // Charged per turn because an empty body costs no step of its own; without it `while True
        // do ;` would not run into the step limit. ExecFor and ExecRepeat do the same.
        Step();
        Flow f = Exec(n->kids[1].get());
        if (f == Flow::Break) break;
        if (f == Flow::Exit) return f;
    }
    return Flow::Normal;
}

Flow ScriptInterp::ExecRepeat(Node* n) {
    for (;;) {
        Step();
        Flow f = Exec(n->kids[0].get());
        if (f == Flow::Break) break;
        if (f == Flow::Exit) return f;
        // Continue arrives here like a normal end of the body, so the condition is still tested
        // before the next turn.
        if (Eval(n->kids[1].get()).AsBoolean()) break;
    }
    return Flow::Normal;
}

void ScriptInterp::ExecRaise(Node* n) {
    if (n->kids.empty()) {
        // Outside a handler current_ is Empty. Inside one, the same object is thrown again, and
        // the enclosing Exec gives the error the position of this `raise` statement.
        if (current_.IsEmpty()) ScriptRaise("Re-raising an exception only allowed in exception handler");
        Variant o = current_;
        std::string m = "Exception";
        if (o.Kind() == VarKind::Object && o.RawObject()->live->alive) {
            if (auto* se = dynamic_cast<ScriptException*>(o.RawObject()->obj)) m = se->Message;
        }
        throw EScriptRaise(m, o);
    }
    Variant o = Eval(n->kids[0].get());
    std::string m;
    if (o.Kind() == VarKind::Object) {
        ScriptTracked* p = LiveObject(o);
        if (auto* se = dynamic_cast<ScriptException*>(p)) m = se->Message;
        else m = o.RawObject()->cls ? o.RawObject()->cls->Name() : "Exception";
    } else if (o.Kind() == VarKind::String) {
        // Raising a text creates an exception object of the registry's general class, so handlers
        // meet an object in either case. The run-time owns it, and ExecTry frees it after handling
        // if nothing else refers to it.
        auto* ex = new ScriptException(o.RawString());
        ex->cls = engine.registry_.ExceptionClass();
        TakeOwnership(ex);
        m = ex->Message;
        o = engine.registry_.ObjectToVariant(ex);
    } else {
        ScriptRaise("Exception object expected after 'raise'");
    }
    EScriptRaise err(m, o);
    err.SetPosition(n->line, n->col);
    throw err;
}

namespace {

// Staying out of line keeps the building of the error out of Exec's stack frame, which is repeated
// for each nested statement.
[[noreturn, gnu::noinline]] void OutOfMemoryAt(const Node* n) {
    throw EScriptError(ScriptErrorKind::Limit, "Out of memory", n->line, n->col);
}

}  // namespace

// One statement. Every statement but a block costs a step; an error without
// a position gets the statement's.
Flow ScriptInterp::Exec(Node* n) {
    switch (n->k) {
    case NK::Block:
        for (auto& s : n->kids) {
            Flow f = Exec(s.get());
            // Break, Continue and Exit leave the block at once and are handed upwards until a loop
            // or CallRoutine acts on them.
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    case NK::Nop:
        return Flow::Normal;
    default:
        break;
    }
    Step();
    CheckStack();
    try {
        switch (n->k) {
        case NK::Assign:
            if (n->op) AppendAssign(n);
            else Assign(n->kids[0].get(), Eval(n->kids[1].get()));
            return Flow::Normal;
        case NK::ExprStmt:
            Eval(n->kids[0].get());
            return Flow::Normal;
        case NK::If:
            if (Eval(n->kids[0].get()).AsBoolean()) return Exec(n->kids[1].get());
            if (n->kids.size() > 2) return Exec(n->kids[2].get());
            return Flow::Normal;
        case NK::While: return ExecWhile(n);
        case NK::Repeat: return ExecRepeat(n);
        case NK::For: return ExecFor(n);
        case NK::Case: return ExecCase(n);
        case NK::With: return ExecWith(n);
        case NK::TryExcept:
        case NK::TryFinally: return ExecTry(n);
        // ExecRaise ends by throwing on each of its paths, so control does not run on into the
        // Exit case.
        case NK::Raise: ExecRaise(n);
        case NK::Exit:
            // Exit with a value stores it in the frame slot named by the node before the flow
            // unwinds, so the value is in place when CallRoutine reads the result.
            if (!n->kids.empty()) frame_[n->slot] = Eval(n->kids[0].get());
            return Flow::Exit;
        case NK::Break: return Flow::Break;
        case NK::Continue: return Flow::Continue;
        default: ScriptRaise("Not a statement");
        }
    } catch (EScriptError& e) {
        if (e.Line() == 0) e.SetPosition(n->line, n->col);
        throw;
    } catch (std::bad_alloc&) {
        OutOfMemoryAt(n);
    }
}

}  // namespace kv
