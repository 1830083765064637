// The document's formulas: the evaluator every item calls, unit names, the
// globals file and the parameter lines as variables, the functions script,
// user items from the palette and the engines' user-variable handlers.
#include <unordered_map>

#include "document/doceval.h"

#include "document/docinternal.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"
#include "foundation/localfmt.h"
#include "foundation/filewords.h"
#include "items/itemregistry.h"
#include "items/typeitem.h"
#include "platform/script/engine.h"
#include "platform/script/scripterror.h"

namespace kv {

// Turns formula text into values: a plain number passes straight through, while other text has its
// unit names replaced by factors before the script engine computes it. Definition lines feed two
// stores, the result's text in VarExprs and its number in Variables, and the document's engines
// read and write the latter through the handlers SetupEngine installs. The unit names and the map
// from engine to document are shared by all documents, whereas formulas, variables and scripts
// belong to one. The last part acts on a section of the user ini file by running a macro,
// inserting a file or making an item.
TStringList KnownUnits;

namespace {

// Made on first use, so an engine can be registered at any point of start-up. The map is keyed by
// address and owns neither the engine nor the document.
std::unordered_map<const ScriptEngine*, TSelkDoc*>& Engines() {
    static std::unordered_map<const ScriptEngine*, TSelkDoc*> engines;
    return engines;
}

TDocumentEngineSetup& EngineSetup() {
    static TDocumentEngineSetup setup;
    return setup;
}

// What may stand directly behind a unit name for it to count as one: in "2mm+1" the "+" qualifies,
// in "2mmx" the "x" does not.
bool IsUnitFollower(char c) {
    switch (c) {
        case ' ': case '+': case '-': case '*': case '/': case '(': case ',': case ')': return true;
        default: return false;
    }
}

// The name and expression of a globals or parameter line; false without an operator.
bool SplitDefinition(const std::string& line, std::string& name, std::string& expr) {
    std::string t = line;
    const size_t comment = t.find("//");
    if (comment != std::string::npos) t.resize(comment);
    t = Trim(t);
    // ":=" is looked for before "=", otherwise the colon would stay on the name: "A := 5" gives
    // "A" and "5", and so does "A = 5".
    size_t op = t.find(":=");
    size_t len = 2;
    if (op == std::string::npos) {
        op = t.find('=');
        len = 1;
    }
    // On false both outputs keep their old content. A line such as "=5" still answers true with an
    // empty name, so callers that store the name test for that themselves.
    if (op == std::string::npos) return false;
    name = Trim(std::string_view(t).substr(0, op));
    expr = Trim(std::string_view(t).substr(op + len));
    return true;
}

// Only the fallback is placed in ConfDir; a configured name goes to ResolvePath as the settings
// give it.
std::string SettingPath(const std::string& configured, const char* fallback) {
    const std::string name = configured.empty() ? MakeAbsolutePath(fallback, ConfDir) : configured;
    return ResolvePath(name);
}

}  // namespace

// --- unit -------------------------------------------------------------------------------

void LoadKnownUnits() {
    // Emptied before anything can return, so a missing configuration folder or file leaves no
    // units rather than the previous ones.
    KnownUnits.Clear();
    if (ConfDir.empty()) return;
    const std::string name = ResolvePath(MakeAbsolutePath("UNITS.DEF", ConfDir));
    if (FileMissing(name)) return;
    try {
        TStringList lines;
        lines.LoadFromFile(name);
        for (int i = 0; i < lines.Count(); ++i) {
            std::string n, v;
            if (!SplitDefinition(lines[i], n, v) || n.empty()) continue;
            // Stored again as "name=value" because EvalWithScripter reads Names and
            // ValueFromIndex: "mm := 1 // base" becomes "mm=1".
            KnownUnits.Add(n + "=" + v);
        }
    } catch (const Exception& e) {
        LogDocumentError("UNITS.DEF", e);
    }
}

void InitDocumentUnit() { LoadKnownUnits(); }

void DoneDocumentUnit() { KnownUnits.Clear(); }

void LogDocumentError(const std::string& where, const Exception& e) {
    WriteExceptLog("Document: " + where + ": " + e.Message());
}

void RegisterEngine(const ScriptEngine* engine, TSelkDoc* doc) { Engines()[engine] = doc; }
void UnregisterEngine(const ScriptEngine* engine) { Engines().erase(engine); }

// Answers null for an engine that was never registered or has been unregistered.
TSelkDoc* DocumentOfEngine(const ScriptEngine* engine) {
    auto it = Engines().find(engine);
    return it == Engines().end() ? nullptr : it->second;
}

void SetDocumentEngineSetup(TDocumentEngineSetup setup) { EngineSetup() = std::move(setup); }

void RunEngineSetup(TSelkDoc& doc, ScriptEngine& engine) {
    if (EngineSetup()) EngineSetup()(doc, engine);
}

std::string ReplaceUnitName(const std::string& text, const std::string& unit, const std::string& factor) {
    if (unit.empty()) return text;
    // The added blank gives a unit at the very end of the formula a follower to meet; the final
    // Trim takes it off again.
    const std::string work = text + " ";
    // the unit's name as SameText takes it ("2 ärm" is the unit "Ärm"); the
    // formula is folded once, however many units it names
    TTextFinder units(work, unit);
    std::string result;
    size_t from = 0;
    for (;;) {
        size_t length = 0;
        const size_t p = units.Next(from, length);
        if (p == std::string::npos) break;
        result.append(work, from, p - from);
        // The look back goes through the result, not the source, so a factor just written counts
        // as the number before the next unit. Blanks are skipped: with unit "inch" and factor
        // "25.4", "2 inch+1" finds the "2" and becomes "2 *25.4+1".
        size_t q = result.size();
        while (q > 0 && result[q - 1] == ' ') --q;
        const char before = q > 0 ? result[q - 1] : '\0';
        const size_t after = p + length;
        const bool scaled = before >= '0' && before <= '9' && (after >= work.size() || IsUnitFollower(work[after]));
        if (scaled) {
            // Without a factor the unit's own name follows the "*", which leaves the name for the
            // engine to resolve.
            result += '*';
            result += factor.empty() ? unit : factor;
        } else {
            // Not a scaled unit, as in "inches" or a name with no digit before it: the text stays,
            // only in the spelling the unit list uses.
            result += unit;
        }
        // Goes on behind the match in the source, so inserted factors are not searched again for
        // the same unit.
        from = after;
    }
    result.append(work, from);
    return Trim(result);
}

// --- TVariables --------------------------------------------------------------------------

const std::string& TVariables::Names(int i) const {
    // Checked while the index is still signed; after the cast a negative one would be a huge
    // unsigned number.
    ListIndexCheck(i, Count());
    return names_[static_cast<size_t>(i)];
}

int TVariables::IndexOf(std::string_view name) const {
    auto it = index_.find(TTextKeyOf(name).View());
    return it == index_.end() ? -1 : it->second;
}

// A variable holding 0 and an unknown name look alike here; IndexOf tells them apart.
Extended TVariables::Value(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? 0 : values_[static_cast<size_t>(i)];
}

// A name that exists in another case is the same variable: it keeps its index and first spelling
// and only the value changes. The stamp moves for a new name alone, so ids held by engines survive
// plain assignments.
int TVariables::AddVar(const std::string& name, Extended v) {
    std::string key = TextKey(name);
    auto it = index_.find(key);
    if (it != index_.end()) {
        values_[static_cast<size_t>(it->second)] = v;
        return it->second;
    }
    const int i = Count();
    names_.push_back(name);
    values_.push_back(v);
    index_.emplace(std::move(key), i);
    stamp_.Bump();
    return i;
}

Extended TVariables::VarValue(int i) const {
    ListIndexCheck(i, Count());
    return values_[static_cast<size_t>(i)];
}

void TVariables::SetVarValue(int i, Extended v) {
    ListIndexCheck(i, Count());
    values_[static_cast<size_t>(i)] = v;
}

// The three containers must empty together, since the index map points into the other two. The
// stamp tells engines that the ids they hold are no longer good.
void TVariables::Clear() {
    names_.clear();
    values_.clear();
    index_.clear();
    stamp_.Bump();
}

// --- the formulas ---------------------------------------------------------------------------

TDocFormulas::TDocFormulas(TSelkDoc& doc)
    : doc_(doc), engine_(std::make_unique<ScriptEngine>()), funcScripter_(std::make_unique<ScriptEngine>()) {}

TDocFormulas::~TDocFormulas() = default;

std::string TDocFormulas::Evaluate(const std::string& text) {
    Extended v;
    if (IsNumber(text, v)) return text;
    if (text.empty()) return std::string();
    // The engine's number notation exists only inside this call: text goes in converted and the
    // result comes back in the notation the items and VarExprs use.
    return MakeInternationalString(EvalWithScripter(MakeNativeString(text)));
}

std::string TDocFormulas::EvalWithScripter(const std::string& text) {
    // every change of the unit names, whoever makes it, renews the replacements
    if (unitsStamp_ != KnownUnits.ChangeStamp()) {
        unitCache_.clear();
        unitsStamp_ = KnownUnits.ChangeStamp();
    }
    const std::string* expr = &text;
    if (KnownUnits.Count() > 0) {
        auto it = unitCache_.find(text);
        if (it == unitCache_.end()) {
            // Each unit works on the text the units before it have already changed, so the order
            // of KnownUnits can matter.
            std::string s = text;
            for (int i = 0; i < KnownUnits.Count(); ++i)
                s = ReplaceUnitName(s, KnownUnits.Names(i), KnownUnits.ValueFromIndex(i));
            // Keeps the cache from growing without end when formulas keep changing. It is emptied
            // before the new entry goes in, so the iterator taken from emplace stays good.
            if (unitCache_.size() > 20000) unitCache_.clear();
            it = unitCache_.emplace(text, std::move(s)).first;
        }
        expr = &it->second;
    }
    try {
        const Variant r = engine_->Evaluate(*expr);
        if (r.IsEmpty()) return std::string();
        return r.AsString();
    } catch (...) {
        return std::string();  // evaluation never raises: the item treats the empty text as its failure
    }
}

// Asks the lines, not the variables, so a global counts as defined even when its expression
// failed. The names are compared without regard to case.
bool TDocFormulas::GlobalsDefine(std::string_view name) const {
    std::string n, e;
    for (int i = 0; i < Globals.Count(); ++i)
        if (SplitDefinition(Globals[i], n, e) && SameText(n, name)) return true;
    return false;
}

void TDocFormulas::EvalGlobalLine(const std::string& line) {
    std::string name, expr;
    if (!SplitDefinition(line, name, expr) || name.empty()) return;
    const std::string value = Evaluate(expr);
    // The text is stored whatever it is, but only a number reaches Variables; with any other
    // result a value the variable already had stays.
    SetVarExpr(name, value);
    Extended v;
    if (IsNumber(value, v)) SetVariable(name, v);
}

void TDocFormulas::PublishPanelVar(const std::string& name, int axis, bool offset) {
    TItemPanel* panel = doc_.ItemPanel();
    if (!panel) return;
    TExpVektor* vec = offset ? panel->Ofs() : panel->Dim();
    TExpDouble* dim = axis == 1 ? vec->X() : axis == 2 ? vec->Y() : vec->Z();
    // The direction depends on the globals. Without a line for the name, the panel's current value
    // is published under it; with one, the panel's dimension takes the name as its expression and
    // so follows the global.
    if (!GlobalsDefine(name)) {
        const double v = dim->GetValue();
        SetVarExpr(name, MakeInternationalString(FloatToStr(v)));
        SetVariable(name, v);
    } else if (!dim->HasExpression() || !SameText(dim->Expression(), name)) {
        dim->SetExpression(name);
    }
}

void TDocFormulas::EvalGlobals() {
    if (!doc_.ItemPanel()) return;
    // The globals come first because PublishPanelVar may bind a panel dimension to one of them,
    // which then needs its value.
    for (int i = 0; i < Globals.Count(); ++i) EvalGlobalLine(Globals[i]);
    PublishPanelVar("DX", 1, false);
    PublishPanelVar("DY", 2, false);
    PublishPanelVar("DZ", 3, false);
    PublishPanelVar("OX", 1, true);
    PublishPanelVar("OY", 2, true);
    PublishPanelVar("OZ", 3, true);
    // The parameter lines come last so that they can use the globals and the panel's values: with
    // a DX of 800, "B=DX/2" makes B 400. A line can also use the lines above it.
    if (TStringList* params = doc_.Params()) {
        const TStringList lines = *params;  // a formula may not change the list under the loop
        for (int i = 0; i < lines.Count(); ++i) EvalGlobalLine(lines[i]);
    }
}

void TDocFormulas::UpdateParams() {
    TStringList* params = doc_.Params();
    if (!params) return;
    static const char* const kPanelVars[] = {"DX", "DY", "DZ", "OX", "OY", "OZ"};
    const TVariables& vars = Variables;
    for (int i = 0; i < vars.Count(); ++i) {
        const std::string& name = vars.Names(i);
        bool panelVar = false;
        // The panel's six names are matched in exact case, while the globals test beside it
        // ignores case.
        for (const char* p : kPanelVars) panelVar = panelVar || name == p;
        if (panelVar || GlobalsDefine(name)) continue;
        // A line that is already there stays as written, so its formula is not replaced by the
        // current number. An added line holds the value with three decimals.
        if (params->IndexOfName(name) < 0) params->Add(name + "=" + FormatFloat("0.000", vars.VarValue(i)));
    }
}

// --- the engines' user variables -------------------------------------------------------------

void TDocFormulas::GetUserVarID(const std::string& name, int& id) {
    // Making the variable on first mention means a script can name it before any line defines it.
    // It also moves the stamp, so ids are looked up afresh afterwards.
    id = Variables.IndexOf(name);
    if (id < 0) id = Variables.AddVar(name, 0);
}

void TDocFormulas::GetUserVar(int id, Variant& value) const {
    // An id outside the list leaves the caller's value as it was.
    if (id >= 0 && id < Variables.Count()) value = Variant(static_cast<double>(Variables.VarValue(id)));
}

void TDocFormulas::SetUserVar(int id, const Variant& value) {
    if (id >= 0 && id < Variables.Count()) Variables.SetVarValue(id, value.AsDouble());
}

void TDocFormulas::SetupEngine(ScriptEngine& engine) {
    // The handlers capture this object, so an engine set up here must not run after the
    // TDocFormulas is gone.
    RegisterEngine(&engine, &doc_);
    // an id stays good while the names keep their places: whoever clears or adds, the stamp moves
    engine.UserVarIdsStamp = [this] { return Variables.ChangeStamp(); };
    engine.OnGetUserVarID = [this](const std::string& name, int& id) { GetUserVarID(name, id); };
    engine.OnGetUserVar = [this](const std::string&, int id, Variant& value) { GetUserVar(id, value); };
    engine.OnSetUserVar = [this](const std::string&, int id, const Variant& value) { SetUserVar(id, value); };
    if (&engine == engine_.get()) {
        // Unhandled, so the engine raises and the evaluator answers the empty text.
        engine.OnError = [](const EScriptError&, bool& handled) { handled = false; };
    }
    // Runs last, so the bindings find the engine registered and its handlers in place, and can
    // still replace them.
    RunEngineSetup(doc_, engine);
}

// --- the functions script ----------------------------------------------------------------------

void TDocFormulas::RunFunctions() {
    // Errors pass through: SetFunctions hands them to its caller, LoadScriptFiles logs them.
    engine_->Reset();
    engine_->SetLanguage("DelphiScript");
    engine_->SetScript(functions_.Text());
    engine_->Run();
}

void TDocFormulas::SetFunctions(const TStringList& lines) {
    functions_ = lines;
    RunFunctions();
}

void TDocFormulas::LoadScriptFiles() {
    const std::string globals = SettingPath(SystemRec.GlobFile, "KORVANE.GLB");
    // With no file, the globals read earlier stay in force.
    if (!FileMissing(globals)) {
        try {
            Globals.LoadFromFile(globals);
        } catch (const Exception& e) {
            LogDocumentError(globals, e);
        }
    }
    const std::string functions = SettingPath(SystemRec.FuncFile, "SelkFunc.PAS");
    bool loaded = false;
    if (!FileMissing(functions)) {
        try {
            functions_.LoadFromFile(functions);
            // Set only after a complete read, so an unreadable file does not cause a new run.
            loaded = true;
        } catch (const Exception& e) {
            LogDocumentError(functions, e);
        }
    }
    if (loaded || !functionsRun_) {
        // Without a functions file an empty script runs, so formulas work on a fresh installation.
        functionsRun_ = true;
        // The flag is already set here, so a script that fails is not run again on later calls
        // unless its file is read again.
        try {
            RunFunctions();
        } catch (const Exception& e) {
            LogDocumentError(functions, e);
        }
    }
}

// The lines in Globals stay, so EvalGlobals can fill the variables again.
void TDocFormulas::ClearParams() {
    if (TStringList* params = doc_.Params()) params->Clear();
    Variables.Clear();
    VarExprs.Clear();
}

// --- user items ---------------------------------------------------------------------------------

void TSelkDoc::CreateUserItem(const std::string& section) {
    if (!UserIni) return;
    TMyIniFile& ini = *UserIni;
    // The number chooses the action: -2 runs a macro, -1 inserts a file, and a positive one makes
    // an item of that registered type. A missing entry reads as 0 and does nothing.
    const int32_t type = ini.ReadInteger(section, "Itemtype", 0);
    if (type == -2) {
        const std::string macro = ini.ReadString(section, "MakroName", "");
        if (macro.empty()) return;
        ScriptEngine& funcScripter = formulas_->FuncScripter();
        funcScripter.Reset();
        funcScripter.SetModule(std::string());
        // A dot marks a script file; a name without one is a routine in the document's functions
        // script.
        if (macro.find('.') == std::string::npos) {
            funcScripter.SetLanguage("DelphiScript");
            funcScripter.SetScript(formulas_->Functions().Text());
            funcScripter.Call(macro);
        } else {
            // A script file runs only from the configuration or the user-item folder.
            std::string file;
            // ConfDir is searched first and so wins when both folders hold the file. A folder for
            // which the path check raises EInOutError is passed over and the next one tried.
            for (const std::string* folder : {&ConfDir, &GrpDir}) {
                if (folder->empty()) continue;
                try {
                    const std::string f = ResolvePath(PathInside(macro, *folder));
                    if (FileExists(f)) {
                        file = f;
                        break;
                    }
                } catch (const EInOutError&) {
                }
            }
            if (file.empty()) throw EDocumentError(FileNotFoundText(macro));
            ScriptEngine temp;
            formulas_->SetupEngine(temp);
            // Declared after the engine and therefore destroyed before it, so the map entry goes
            // while the engine still exists, also when the script raises.
            struct Forget {
                const ScriptEngine* e;
                ~Forget() { UnregisterEngine(e); }
            } forget{&temp};
            temp.OnError = nullptr;
            temp.SetLanguage(std::string());
            temp.SetScriptFile(file);
            temp.Run();
        }
        return;
    }
    if (type == -1) {
        const std::string name = ini.ReadString(section, "FileName", "");
        if (name.empty()) return;
        const std::string file = ResolvePath(PathInside(name, GrpDir));
        files_->InsertFromFile(file, ini.ReadBool(section, "Group", false));
        return;
    }
    if (type <= 0 || !ItemRegistry || !ItemRegistry->IdToClass(type)) return;
    // An edit in progress is ended first, because the new item may take its place as the edited
    // one.
    if (edItem_) CancelEdItem();
    TItemBase* item = NewItemOf(type, section);
    if (!item) return;
    // With AutoOK the item joins the program at once and the priority moves on for the next item;
    // otherwise it becomes the item being edited and the priority stays.
    if (ini.ReadBool(section, "AutoOK", false)) {
        AddItem(item);
        SystemRec.AktPriority += SystemRec.IncPriority;
    } else {
        aktItem_ = item;
        SetEdItem(item);
        item->SaveParams();
    }
    DisplayChanged();
}

}  // namespace kv
