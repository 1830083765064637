// The engine operations: compiling a script, running it, calling its
// routines and evaluating expressions in its run-time.
#include "platform/script/engine.h"

#include "foundation/codepage.h"
#include "foundation/filewords.h"
#include "foundation/textread.h"
#include "foundation/sysutils.h"
#include "platform/script/interp.h"

namespace kv {

namespace {

// A script file is larger than any a hand writes well before this.
constexpr int64_t kMaxScriptFileBytes = int64_t(16) << 20;

std::string ReadScriptFile(const std::string& path) {
    std::string bytes;
    try {
        if (!ReadTextFile(path, bytes, kMaxScriptFileBytes))
            throw EScriptError(ScriptErrorKind::Runtime, FileNotFoundText(path));
    } catch (const ENotTextFile& e) {
        throw EScriptError(ScriptErrorKind::Syntax, e.what());  // names the file and the line
    } catch (const EScriptError&) {
        throw;
    } catch (const Exception& e) {
        throw EScriptError(ScriptErrorKind::Runtime, e.what());
    }
    return TTextCoding(TTextKind::TextFile).DecodeFile(bytes);
}

std::shared_ptr<ScriptRuntime> NewRuntime(std::shared_ptr<ScriptProgram> prog) {
    auto rt = std::make_shared<ScriptRuntime>();
    rt->prog = prog ? std::move(prog) : std::make_shared<ScriptProgram>();
    rt->globals.resize(rt->prog->globals.size());
    rt->self = rt;
    return rt;
}

}  // namespace

ScriptEngine::ScriptEngine(ScriptRegistry& registry) : registry_(registry) {
    rt_ = NewRuntime(nullptr);
    rt_->initialised = true;
}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::Reset() {
    rt_ = NewRuntime(nullptr);
    rt_->initialised = true;
}

bool ScriptEngine::Handled(const EScriptError& e) {
    if (!OnError) return false;
    bool handled = false;
    OnError(e, handled);
    return handled;
}

// Runs an engine operation. Script errors go to OnError, which may handle
// them (the operation then gives Empty); any other exception becomes a Native
// script error that keeps the original. What OnError does not handle is
// rethrown to the caller (unlike kv::Guarded, which reports and swallows).
template <class F>
Variant ScriptEngine::RethrowUnhandled(F&& operation) {
    try {
        return operation();
    } catch (EScriptError& e) {
        if (!Handled(e)) throw;
    } catch (std::exception& ex) {
        EScriptError e(ScriptErrorKind::Native, ex.what());
        e.SetNative(std::current_exception());
        if (!Handled(e)) throw e;
    }
    return {};
}

void ScriptEngine::Compile() {
    std::string text = script_;
    if (!scriptFile_.empty()) {
        std::string lang = language_;
        if (lang.empty()) {
            std::string ext;
            auto dot = scriptFile_.find_last_of('.');
            if (dot != std::string::npos) ext = LowerCase(scriptFile_.substr(dot));
            if (ext == ".pas") lang = "DelphiScript";
        }
        if (!SameText(lang, "DelphiScript"))
            throw EScriptError(ScriptErrorKind::Syntax, "Unsupported script language");
        text = ReadScriptFile(scriptFile_);
    } else if (!language_.empty() && !SameText(language_, "DelphiScript")) {
        throw EScriptError(ScriptErrorKind::Syntax, "Unsupported script language");
    }
    dirty_ = false;
    std::shared_ptr<ScriptProgram> prog = ScriptParseProgram(text, limits_.maxNesting);
    ScriptResolveProgram(registry_, *prog);
    rt_ = NewRuntime(std::move(prog));
}

void ScriptEngine::Run() {
    RethrowUnhandled([&] {
        auto rt = EnsureInitialised(true);
        if (rt->prog->main) {
            ScriptInterp in(*this, rt, false);
            in.Exec(rt->prog->main.get());
        }
        return Variant();
    });
}

// Compiles the script when asked to or when it changed (a compile error
// leaves an empty run-time), and initialises the globals once.
std::shared_ptr<ScriptRuntime> ScriptEngine::EnsureInitialised(bool compile) {
    if (compile || dirty_) {
        try {
            Compile();
        } catch (...) {
            Reset();
            throw;
        }
    }
    auto rt = rt_;
    if (!rt->initialised) {
        ScriptInterp in(*this, rt, false);
        in.InitGlobals();
        rt->initialised = true;
    }
    return rt;
}

bool ScriptEngine::HasRoutine(std::string_view name) const {
    return rt_->prog->routineIndex.count(ScriptLower(name)) > 0;
}

Variant ScriptEngine::Call(std::string_view routine, std::vector<Variant> args) {
    return RethrowUnhandled([&] {
        auto rt = EnsureInitialised();
        auto it = rt->prog->routineIndex.find(ScriptLower(routine));
        if (it == rt->prog->routineIndex.end())
            throw EScriptError(ScriptErrorKind::Runtime, "Unknown routine '" + std::string(routine) + "'");
        auto& r = *rt->prog->routines[static_cast<size_t>(it->second)];
        int required = 0;
        for (auto& p : r.params) if (!p.def) ++required;
        if (static_cast<int>(args.size()) < required || args.size() > r.params.size())
            throw EScriptError(ScriptErrorKind::Runtime, "Wrong number of arguments for '" + r.name + "'");
        ScriptInterp in(*this, rt, false);
        return in.CallRoutine(it->second, args.data(), static_cast<int>(args.size()), nullptr, nullptr);
    });
}

std::shared_ptr<Node> ScriptEngine::Compiled(ScriptRuntime& rt, std::string_view expression) {
    auto it = rt.cache.find(expression);
    if (it != rt.cache.end()) return it->second;
    NodeP parsed = ScriptParseExpression(expression, limits_.maxNesting);
    ScriptResolveExpression(registry_, *rt.prog, parsed);
    std::shared_ptr<Node> node(std::move(parsed));
    if (static_cast<int>(rt.cache.size()) >= limits_.cacheSize) rt.cache.clear();
    rt.cache.emplace(std::string(expression), node);
    return node;
}

ScriptExpression ScriptEngine::CompileExpression(std::string_view expression) {
    ScriptExpression x;
    RethrowUnhandled([&] {
        x.node_ = Compiled(*rt_, expression);
        x.rt_ = rt_;
        return Variant();
    });
    return x;
}

// Formulas may evaluate formulas (a user variable's handler, a native routine):
// this deep and no deeper.
constexpr int kMaxEvaluationDepth = 16;

Variant ScriptEngine::EvaluateNode(std::shared_ptr<ScriptRuntime> rt, Node* node) {
    ScriptInterp in(*this, rt, true);  // rt keeps the run-time alive should a handler reset the engine
    return in.Eval(node);
}

Variant ScriptEngine::Evaluate(const ScriptExpression& compiled) {
    EvaluationDepth depth(evalDepth_);
    return RethrowUnhandled([&] {
        if (evalDepth_ > kMaxEvaluationDepth) throw EScriptError(ScriptErrorKind::Limit, "Evaluation nested too deeply");
        // the same run-time as now (compared without locking the weak reference)
        if (!compiled.node_ || compiled.rt_.owner_before(rt_) || rt_.owner_before(compiled.rt_))
            throw EScriptError(ScriptErrorKind::Runtime, "Expression compiled for another run-time");
        return EvaluateNode(rt_, compiled.node_.get());
    });
}

Variant ScriptEngine::Evaluate(std::string_view expression) {
    EvaluationDepth depth(evalDepth_);
    return RethrowUnhandled([&] {
        if (evalDepth_ > kMaxEvaluationDepth) throw EScriptError(ScriptErrorKind::Limit, "Evaluation nested too deeply");
        std::shared_ptr<Node> node = Compiled(*rt_, expression);
        return EvaluateNode(rt_, node.get());
    });
}

}  // namespace kv
