// The document's formulas: the evaluator every item of its panel program
// calls (a number as it is, anything else through the formula engine with
// the unit names replaced), the functions script that engine runs, the
// globals file and the panel's parameter lines evaluated into the document's
// variables, the engine of macros and user items, and the user-variable
// handlers every engine of the document shares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/classes.h"

namespace kv {

class ScriptEngine;
class TSelkDoc;
class Variant;

// Named floating-point variables, matched without regard to case, in the
// order they were made.
class TVariables : public TObject {
public:
    // Moves with every change of the names or their places (a name added, the
    // list cleared), as a string list's does: what is made from the names (the
    // ids a formula keeps) is made again when it moved. A value written keeps it.
    uint64_t ChangeStamp() const { return stamp_.Value(); }
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Names(int i) const;
    int IndexOf(std::string_view name) const;     // -1 for an unknown name
    Extended Value(std::string_view name) const;  // 0 for an unknown name
    void SetValue(const std::string& name, Extended v) { AddVar(name, v); }
    // Adds the name, or overwrites its value; answers its index.
    int AddVar(const std::string& name, Extended v);
    Extended VarValue(int i) const;
    void SetVarValue(int i, Extended v);
    void Clear();

private:
    std::vector<std::string> names_;
    std::vector<Extended> values_;
    std::unordered_map<std::string, int, TTextKeyHash, std::equal_to<>> index_;  // TextKey -> index
    TChangeStamp stamp_;
};

class TDocFormulas {
public:
    explicit TDocFormulas(TSelkDoc& doc);
    ~TDocFormulas();
    TDocFormulas(const TDocFormulas&) = delete;
    TDocFormulas& operator=(const TDocFormulas&) = delete;

    // A number stays as it is (blanks kept); anything else is evaluated in the
    // engine's notation with unit names replaced; a failure gives the empty text.
    std::string Evaluate(const std::string& text);
    // The formula engine (the document's EvalScripter).
    ScriptEngine& Engine() const { return *engine_; }
    // The engine of macros and user items (the document's FuncScripter).
    ScriptEngine& FuncScripter() const { return *funcScripter_; }

    TStringList Globals;   // lines of the globals file
    TStringList VarExprs;  // name=text of every evaluated variable
    TVariables Variables;
    Extended Variable(std::string_view name) const { return Variables.Value(name); }
    void SetVariable(const std::string& name, Extended v) { Variables.AddVar(name, v); }
    std::string VarExpr(std::string_view name) const { return VarExprs.Values(name); }
    // An empty text removes the name.
    void SetVarExpr(const std::string& name, const std::string& text) { VarExprs.SetValue(name, text); }
    // The panel program's parameter lines, the variables and their texts.
    void ClearParams();

    // The functions script; setting it runs it in the formula engine.
    const TStringList& Functions() const { return functions_; }
    void SetFunctions(const TStringList& lines);
    // The globals and functions files the settings name, where they exist; the
    // functions script runs (an empty one without a file, so that formulas
    // work on a fresh installation).
    void LoadScriptFiles();
    // The globals lines, the six panel variables and the panel's parameter
    // lines into the document's variables (only with a panel item).
    void EvalGlobals();
    // Every variable that neither a globals line nor the panel defines becomes
    // a parameter line "name=value" where the panel program has none.
    void UpdateParams();

    // The user-variable handlers: an unknown name becomes a variable of 0; an
    // id is the variable's place, which an engine keeps while the variables'
    // ChangeStamp stays.
    void GetUserVarID(const std::string& name, int& id);
    void GetUserVar(int id, Variant& value) const;
    void SetUserVar(int id, const Variant& value);
    // An engine of the document: the handlers, then the bindings' set-up.
    void SetupEngine(ScriptEngine& engine);

private:
    std::string EvalWithScripter(const std::string& text);
    void EvalGlobalLine(const std::string& line);
    void PublishPanelVar(const std::string& name, int axis, bool offset);
    bool GlobalsDefine(std::string_view name) const;
    void RunFunctions();

    TSelkDoc& doc_;
    std::unique_ptr<ScriptEngine> engine_;
    std::unique_ptr<ScriptEngine> funcScripter_;
    TStringList functions_;
    bool functionsRun_ = false;
    // formula -> formula with unit factors, made from KnownUnits as it was at unitsStamp_
    std::unordered_map<std::string, std::string> unitCache_;
    uint64_t unitsStamp_ = 0;
};

}  // namespace kv
