// The script engine: compiles a DelphiScript text, runs it, calls its
// routines and evaluates expressions in the run-time of the last run.
// Identifiers it cannot resolve go to the four user-variable handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/registry.h"
#include "platform/script/scripterror.h"
#include "platform/script/variant.h"

namespace kv {

struct ScriptRuntime;
struct Node;

// An expression compiled in one run-time; it stays valid until the next Reset or Run.
class ScriptExpression {
public:
    bool Valid() const { return node_ != nullptr; }

private:
    friend class ScriptEngine;
    std::shared_ptr<Node> node_;
    std::weak_ptr<ScriptRuntime> rt_;
};

struct ScriptLimits {
    int64_t expressionSteps = 1'000'000;   // statements, loop turns and calls per Evaluate
    int64_t scriptSteps = 100'000'000;     // per Run or Call
    int expressionCallDepth = 200;
    int scriptCallDepth = 1000;
    int maxNesting = 600;                  // parser: nesting of statements and expressions
    size_t stackBytes = 2u << 20;          // C++ stack the interpreter may use below its entry (never more than the thread has)
    int expressionMillis = 1000;           // wall-clock deadline of one Evaluate (0: none)
    int scriptMillis = 0;                  // of one Run or Call (0: none)
    size_t expressionMemory = 64u << 20;   // bytes of strings and arrays one Evaluate may add
    size_t scriptMemory = 1024u << 20;     // bytes of strings and arrays one Run or Call may add
    int cacheSize = 4096;                  // compiled expressions kept per run-time
};

class ScriptEngine {
public:
    explicit ScriptEngine(ScriptRegistry& registry = ScriptRegistry::Global());
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Drops the compiled run-time (its globals, cached expressions and the
    // objects the script created); an empty run-time takes its place.
    void Reset();
    void SetModule(std::string module) { module_ = std::move(module); }  // kept, not used
    const std::string& Module() const { return module_; }
    // "DelphiScript", or empty: taken from the script file's extension.
    void SetLanguage(std::string language) { language_ = std::move(language); }
    const std::string& Language() const { return language_; }
    void SetScript(std::string text) { script_ = std::move(text); scriptFile_.clear(); dirty_ = true; }
    const std::string& Script() const { return script_; }
    // A file (Windows-1252) that Run loads; clears the text.
    void SetScriptFile(std::string path) { scriptFile_ = std::move(path); script_.clear(); dirty_ = true; }
    const std::string& ScriptFile() const { return scriptFile_; }

    // Compiles the script, initialises its globals and runs its main block.
    // A compile error leaves an empty run-time. Errors raise EScriptError
    // unless OnError handles them.
    void Run();
    // Calls a routine of the script (compiling and initialising it first
    // when it has not run yet); the main block does not run.
    Variant Call(std::string_view routine, std::vector<Variant> args = {});
    // Evaluates an expression in the run-time of the last run, in
    // expression mode (capabilities ExpressionCaps). Compiled expressions
    // are cached by their text until the next Reset or Run.
    Variant Evaluate(std::string_view expression);
    // Compiles once for repeated evaluation without the text lookup.
    ScriptExpression CompileExpression(std::string_view expression);
    Variant Evaluate(const ScriptExpression& compiled);
    bool HasRoutine(std::string_view name) const;

    // User variables: identifiers nothing else resolves. `id` comes in as -1;
    // an id below 0 after the call makes the name unknown.
    std::function<void(const std::string& name, int& id)> OnGetUserVarID;
    std::function<void(const std::string& name, int id, Variant& value)> OnGetUserVar;
    std::function<void(const std::string& name, int id, const Variant& value)> OnSetUserVar;
    // Sees every error of Run, Call and Evaluate; Handled = true makes the
    // call return Empty instead of raising.
    std::function<void(const EScriptError& error, bool& handled)> OnError;

    ScriptLimits& Limits() { return limits_; }
    ScriptCaps ExpressionCaps = capExpression;
    ScriptCaps ScriptCapsAllowed = capAll;
    // Writing user variables from a formula (or a routine it calls).
    bool ExpressionMaySetUserVars = false;
    // The stamp of the host's variable names: with this set, a compiled
    // expression keeps the id OnGetUserVarID gave for each of its user
    // variables, with the stamp of that moment, and asks only OnGetUserVar (or
    // OnSetUserVar) while the stamp stays. The host's stamp moves whenever an
    // id it gave out may now mean another variable or none (its names cleared
    // or renumbered), so the next evaluation asks again; it is never 0.
    std::function<uint64_t()> UserVarIdsStamp;

    ScriptRegistry& Registry() const { return registry_; }

private:
    friend class ScriptInterp;
    void Compile();
    std::shared_ptr<ScriptRuntime> EnsureInitialised(bool compile = false);
    std::shared_ptr<Node> Compiled(ScriptRuntime& rt, std::string_view expression);
    bool Handled(const EScriptError& e);
    template <class F>
    Variant RethrowUnhandled(F&& operation);
    Variant EvaluateNode(std::shared_ptr<ScriptRuntime> rt, Node* node);
    struct EvaluationDepth {
        int& depth;
        explicit EvaluationDepth(int& d) : depth(d) { ++depth; }
        ~EvaluationDepth() { --depth; }
    };

    ScriptRegistry& registry_;
    std::string module_, language_ = "DelphiScript", script_, scriptFile_;
    std::shared_ptr<ScriptRuntime> rt_;
    ScriptLimits limits_;
    int evalDepth_ = 0;
    bool dirty_ = false;  // the script changed since the last compile
};

}  // namespace kv
