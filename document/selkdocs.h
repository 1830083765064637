// The document: one panel program with its display list, selection, undo,
// view, variables and scripts, its placement at a machine stop and its
// consoles; it announces every change through its events, loads and saves by
// extension, evaluates the items' formulas and starts their NC generation.
// TSelkDoc is defined over five files: selkdocs.cpp (life, state, events,
// editing, undo, view, stops), docfiles.cpp (loading, inserting, saving),
// doceval.cpp (variables and user items; the formulas are its TDocFormulas),
// docnc.cpp (NC generation) and docgroup.cpp (grouping).
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "foundation/scopeexit.h"
#include "foundation/tracked.h"

namespace kv {

class TDispBase;
class ScriptEngine;
class TDocFormulas;
class TCanvas;
class TConsolePositioner;
class TDispList;
class TDispItem;
class TItemBase;
class TItemKontur;
class TItemNut;
class TItemPanel;
class TItemPlatte;
class TKontur;
class TMachine;
class TNcGenerator;
class TRealWorld;
class TSelectList;
class TSelkDoc;
class TUndoGroup;
class TUndoList;

// A file the document cannot read or write: an unknown or unsupported
// extension, a missing file, a format whose reader is not available.
KV_DECLARE_EXCEPTION(EDocumentError, Exception);

using TCalcScaleEvent = std::function<void(TObject* sender, TRealWorld& view, const TFRect& frame)>;
using TGenerationEvent = std::function<void(TObject* sender, bool value)>;
using TGetGeneratorItem = std::function<TItemBase*(TSelkDoc* sender)>;

// An operation that an NC generation left out of its program: the id of the
// item it came from, the element within the item and the failure code (an
// entry of the item error table).
struct TNcFailure {
    int32_t ItemId = 0;
    int32_t SubIndex = 0;
    int32_t Code = 0;
};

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
    int IndexOf(std::string_view name) const;  // -1 for an unknown name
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

class TSelkDoc : public TObject {
public:
    TSelkDoc();
    ~TSelkDoc() override;
    TSelkDoc(const TSelkDoc&) = delete;
    TSelkDoc& operator=(const TSelkDoc&) = delete;

    // --- events (plain slots: whoever attaches keeps and restores the previous) ---
    TCalcScaleEvent OnCalcScale;
    TNotifyEvent OnPanelChanged;
    TNotifyEvent OnDisplayChanged;
    TNotifyEvent OnStructureChanged;
    TNotifyEvent OnAktItemChanged;
    TNotifyEvent OnEdItemChanged;
    TNotifyEvent OnNCCodeChanged;
    TNotifyEvent OnSelectedCountChanged;  // sender: the document (its SelectList holds the count)
    TNotifyEvent OnUndoChanged;
    TNotifyEvent OnLayersChanged;
    TNotifyEvent OnNCInvalid;
    TGenerationEvent OnNotifyGeneration;
    TGetGeneratorItem OnGetGeneratorItem;

    int32_t Tag = 0;  // the job-list place the document belongs to

    // --- lists and parts ---
    TStringList Globals;   // lines of the globals file
    TStringList VarExprs;  // name=text of every evaluated variable
    TVariables Variables;
    const TStringList& Functions() const;
    // Copies the script and runs it in the formula engine.
    void SetFunctions(const TStringList& lines);
    // The formulas: the evaluator, its engine (EvalScripter), the functions
    // script, the globals and the engines' user variables.
    TDocFormulas& Formulas() const { return *formulas_; }
    TItemPlatte* ItemPlatte() const { return itemPlatte_.get(); }
    // Frees the old panel program and installs the new one with the document's hooks.
    void SetItemPlatte(std::unique_ptr<TItemPlatte> platte);
    TItemPanel* ItemPanel() const;
    void SetItemPanel(TItemPanel* panel);  // the panel program takes it
    TStringList* Params() const;           // none without a panel program
    TDispList* DispList() const { return dispList_.get(); }
    TSelectList* SelectList() const { return selectList_.get(); }
    // The open undo group's list while one is open, else the document's.
    TUndoList* UndoList() const;
    TRealWorld* RealWorld() const { return realWorld_.get(); }
    TConsolePositioner* Positioner() const { return positioner_.get(); }
    TMachine* Machine() const;
    TStringList* Layers() const;
    int32_t SelectedLayer() const;
    void SetSelectedLayer(int32_t layer);
    ScriptEngine& FuncScripter() const { return *funcScripter_; }  // macros and user items

    // --- state ---
    bool Modified() const { return modified_; }
    void SetModified(bool value);
    bool NcInvalid() const { return ncInvalid_; }
    void SetNcInvalid(bool value);
    bool AutoGenerate() const { return autoGenerate_; }
    void SetAutoGenerate(bool value);
    bool AddBatch() const { return addBatch_; }
    void SetAddBatch(bool value);
    bool Generating() const { return generating_; }
    void SetGenerating(bool value);
    bool CanCopyToNc() const { return canCopyToNc_; }
    void SetCanCopyToNc(bool value) { canCopyToNc_ = value; }
    bool HasErrors() const { return hasErrors_; }
    void SetHasErrors(bool value);
    const std::string& AktFile() const { return aktFile_; }
    void SetAktFile(const std::string& name) { aktFile_ = name; }
    const std::string& NeededFields() const { return neededFields_; }
    void SetNeededFields(const std::string& v) { neededFields_ = v; }
    const std::string& LastNcTextName() const { return lastNcTextName_; }
    void SetLastNcTextName(const std::string& v) { lastNcTextName_ = v; }
    // The explicit name, else the file name without folder and extension of
    // AktFile, else the setting TempName.
    std::string NCFileName() const;
    void SetNCFileName(const std::string& name) { ncFileName_ = name; }
    int32_t PickMode() const { return pickMode_; }
    void SetPickMode(int32_t v) { pickMode_ = v; }
    TDispBase* LastDisp() const { return lastDisp_; }
    void SetLastDisp(TDispBase* d);
    bool UseUndo() const { return useUndo_; }
    void SetUseUndo(bool v) { useUndo_ = v; }
    const TStringList& SaugerPositionen() const { return saugerPositionen_; }
    void SetSaugerPositionen(const TStringList& lines) { saugerPositionen_ = lines; }
    const TStringList& SaugerPosProg() const { return saugerPosProg_; }
    void SetSaugerPosProg(const TStringList& lines) { saugerPosProg_ = lines; }
    const TStringList& TraversenPositionen() const { return traversenPositionen_; }
    bool DoDrawOrigin() const { return doDrawOrigin_; }
    void SetDoDrawOrigin(bool value);
    bool ShowTraverse() const { return showTraverse_; }
    void SetShowTraverse(bool value);
    bool ShowSaugerPos() const { return showSaugerPos_; }
    void SetShowSaugerPos(bool value);
    bool ShowSauger() const { return showSauger_; }
    void SetShowSauger(bool value);
    bool DoDrawAnschlag() const { return doDrawAnschlag_; }
    void SetDoDrawAnschlag(bool value);
    int32_t Anschlag() const { return anschlag_; }
    void SetAnschlag(int32_t value);
    bool PosUseIt() const { return posUseIt_; }
    void SetPosUseIt(bool value);
    const TVektor& PosPoint() const { return posPoint_; }
    void SetPosPoint(const TVektor& p);
    int32_t PosRotate() const { return posRotate_; }
    void SetPosRotate(int32_t value);
    bool PosMirrorX() const { return posMirrorX_; }
    void SetPosMirrorX(bool value);
    bool PosMirrorY() const { return posMirrorY_; }
    void SetPosMirrorY(bool value);
    int32_t PosEdgeX() const;
    void SetPosEdgeX(int32_t value) { SetPosEdge(1, value); }
    int32_t PosEdgeY() const;
    void SetPosEdgeY(int32_t value) { SetPosEdge(2, value); }
    int32_t PosEdgeZ() const;
    void SetPosEdgeZ(int32_t value) { SetPosEdge(3, value); }
    bool UseDefOfsZ() const;
    void SetUseDefOfsZ(bool value);
    int32_t MaxVersion() const;
    int32_t UpdateLevel() const { return updateLevel_; }
    TItemBase* AktItem() const { return aktItem_; }
    void SetAktItem(TItemBase* item);
    TItemBase* EdItem() const { return edItem_; }
    void SetEdItem(TItemBase* item);

    // The item the document holds outside its panel program while it is being
    // made (the edited or current item before it is added), or none.
    const TItemBase* NewItem() const { return newItem_.get(); }

    // --- life and update brackets ---
    void BeginUpdate();
    void EndUpdate();  // the outermost runs PanelChanged and keeps Modified
    class TUpdateGuard;  // a bracket for a scope
    void ClearData();
    void ReloadMachineData();

    // --- items and selection ---
    void CreateItem(int32_t id);
    void AddItem(TItemBase* item);  // the document takes the item
    void SelectItem(TItemBase* item);
    void UnSelectItem(TItemBase* item);
    void PickItem(TDispItem* disp, bool group, bool add);
    void EditAktItem();
    void PostEdItem();
    void CancelEdItem();
    void CloneEdItem();
    bool IsNewItem(TItemBase* item) const;
    // Whether the item is the document's own: in its panel program, its panel,
    // or the new item it holds. The selection, the undo records and every
    // operation take only these.
    bool Holds(const TItemBase* item) const;
    void DeleteItem(TItemBase* item);
    void DeleteSelected();
    void EnableSelected(bool value);
    void Gruppieren();
    void GruppeAufloesen();
    void ChangePriority(int32_t delta);
    void TurnAround(int32_t code);
    void ReverseItem();
    void TurnOrigin();
    void DispDeleteItem(TItemBase* item);
    void RecalcDisplay();
    void RedrawPlatte();
    // A new contour of the panel program's outline, placed (the caller owns it).
    std::unique_ptr<TKontur> GetAsKontur();
    // The groove two parallel contours outline, or none (the caller owns it).
    std::unique_ptr<TItemNut> MakeGrooveFromContours(TItemKontur* a, TItemKontur* b);

    // --- layers ---
    int32_t AddLayer(const std::string& name);
    void MoveSelectedToLayer(int32_t layer);
    void DoLayersChanged();

    // --- undo (nothing while UseUndo is off) ---
    void UndoStart();
    void UndoEnd();
    void UndoAdd(TItemBase* item);
    void UndoChg(TItemBase* item);
    void UndoDel(TItemBase* item);
    void UndoStruct(TItemBase* item);
    void UndoReset();
    void UndoChanged();
    void Undo();

    // --- view and drawing ---
    TVektor CalcOffset() const;
    void CalcScale();
    void Draw(TCanvas& canvas, int32_t width, int32_t height);
    void DrawItemToDispList(TItemBase* item);
    void DrawItemToRealWorld(TItemBase* item);
    void DisplayChanged();
    void PanelChanged();
    void StructureChanged();
    void AktItemChanged();
    void EdItemChanged();
    void NCCodeChanged();
    void SelectedCountChanged(TObject* sender);
    void RealWorldChanged();

    // --- stops and consoles ---
    int32_t ValidAnschlag() const;
    bool HasAnschlag(int32_t n) const;
    void UpdateDefOfsZ();
    void SortTraversen();
    void AddTraversen(TConsolePositioner* positioner);
    void DrawTraversen();

    // --- files by extension ---
    void LoadFromFile(const std::string& fileName);
    void InsertFromFile(const std::string& fileName, bool group);
    void SaveToFile(const std::string& fileName);
    static bool CanPreview(const std::string& fileName);
    void LoadLDFFile(const std::string& fileName, bool insert, bool group);
    void SaveLDFFile(const std::string& fileName);
    void LoadDXFFile(const std::string& fileName, bool insert, bool group);
    void SaveDxfFile(const std::string& fileName);
    void LoadHKNFile(const std::string& fileName, bool insert);
    void LoadKRVFile(const std::string& fileName, bool insert, bool group);
    void LoadPCDFile(const std::string& fileName, bool insert, bool group);
    void LoadCNCFile(const std::string& fileName, bool insert, bool group);
    void LoadCSVFile(const std::string& fileName, bool insert, bool group);
    void SavePRMFile(const std::string& fileName);
    void SaveEMFFile(const std::string& fileName);
    void AddParams(const TStringList& lines);
    void AddComment(const TStringList& lines);

    // --- formulas, variables and scripts ---
    // The evaluator of every item: a number stays as it is; anything else is
    // evaluated with unit names replaced; a failure gives the empty text.
    std::string Evaluate(const std::string& text);
    Extended Variable(std::string_view name) const { return Variables.Value(name); }
    void SetVariable(const std::string& name, Extended v) { Variables.AddVar(name, v); }
    std::string VarExpr(std::string_view name) const;
    void SetVarExpr(const std::string& name, const std::string& text);  // empty removes
    void UpdateParams();
    void ClearParams();
    void CreateUserItem(const std::string& section);

    // --- NC generation ---
    void GenerateProgram();
    void CheckAutoGenerate();
    void NotifyNCInvalid();
    void CancelGeneration();
    void ClearErrors();
    TItemBase* GetGeneratorItem();
    // The job whose result the document waits for, or none.
    TNcGenerator* Generator() const { return generator_; }
    // What the NC program the last generation wrote lacks, for whoever must not
    // pass an incomplete program on (the job list): every operation it reported
    // as left out, also where the item is gone, and whether it failed to run to
    // its end (raised, cancelled, or the panel could not draw itself). Reset when
    // the next generation starts; ClearErrors and HasErrors leave it alone.
    const std::vector<TNcFailure>& NcFailures() const { return ncFailures_; }
    bool NcGenerationFailed() const { return ncFailed_; }
    bool NcIncomplete() const { return ncFailed_ || !ncFailures_.empty(); }

private:
    class TDocJob;
    class TUndoGuard;
    class TBatchGuard;
    friend class TUndoGuard;
    friend class TBatchGuard;

    void InstallPlatteHooks(TItemPlatte* platte);
    void SetPosEdge(int axis, int32_t value);
    void RedrawItem(TItemBase* item);
    void PanelItemChanged();
    TItemBase* NewItemOf(int32_t id, const std::string& section);
    TItemBase* TakeNewItem(TItemBase* item);  // releases the document's hold on a new item
    void FreeNewItem(TItemBase* item);
    void SelectListDeleteItem(TItemBase* item);
    // An item left the panel program by any path (the program's list tells):
    // it and everything below it stop being current, edited and selected at
    // once; the display and the events follow when the work under way is done.
    void ItemLeft(TItemBase* item);
    void SettleLeft();
    class TOwnWork;
    bool GroupToGroove();

    // Files.
    bool ImportHKN(const std::string& fileName, bool insert);
    TItemBase* AddInsertGroup();
    void MoveElementsInto(TItemPlatte& from, TItemBase* group, bool undoRecords);
    void InstallLoadedPanel(std::unique_ptr<TItemPlatte> platte);

    // NC generation.
    void GeneratorDone(TNcGenerator* job);
    // Unhooks the registered job, cancels it and forgets it (the document goes).
    void ForgetGeneration();
    void GeneratorError(int32_t itemId, int32_t kind, int32_t code);

    std::unique_ptr<TDocFormulas> formulas_;
    std::unique_ptr<ScriptEngine> funcScripter_;
    std::unique_ptr<TItemPlatte> itemPlatte_;
    std::unique_ptr<TDispList> dispList_;
    std::unique_ptr<TSelectList> selectList_;
    std::unique_ptr<TUndoList> undoList_;
    std::unique_ptr<TRealWorld> realWorld_;
    std::unique_ptr<TConsolePositioner> positioner_;
    std::unique_ptr<TItemBase> newItem_;  // EdItem or AktItem not yet in the tree
    TNcGenerator* generator_ = nullptr;
    // Whether the registered job still exists (each job has its own flag).
    std::shared_ptr<std::atomic<bool>> jobAlive_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_;  // generation callbacks check it
    std::string lastNcTextName_, ncFileName_, aktFile_, neededFields_;
    bool autoGenerate_ = false, ncInvalid_ = false, modified_ = false, addBatch_ = false;
    TWatched<TItemBase> aktItem_;
    TWatched<TItemBase> edItem_;
    TNotifyEvent savedEdChange_;
    int32_t pickMode_ = 0;
    TWatched<TDispBase> lastDisp_;
    int32_t ownWork_ = 0;            // the document's own work that takes items out fires its own events
    bool leftPending_ = false;       // an item left: the display and the events are due
    bool leftSelection_ = false, leftAkt_ = false, leftEd_ = false;
    int32_t anschlag_ = 0;
    bool posUseIt_ = false;
    TVektor posPoint_;
    int32_t posRotate_ = 0;
    bool posMirrorX_ = false, posMirrorY_ = false;
    int32_t undoLevel_ = 0;
    std::unique_ptr<TUndoGroup> undoGroup_;
    bool doDrawOrigin_ = false;
    int32_t updateLevel_ = 0;
    bool useUndo_ = false;
    TStringList saugerPositionen_, saugerPosProg_, traversenPositionen_;
    bool hasErrors_ = false;
    bool canCopyToNc_ = false;
    bool generating_ = false;
    bool showTraverse_ = false;
    bool showSaugerPos_ = false, doDrawAnschlag_ = false;
    bool showSauger_ = false;
    bool painting_ = false;
    bool inPanelChanged_ = false;
    bool destroying_ = false;
    bool regenerate_ = false;  // a change arrived while a generation ran
    std::vector<TNcFailure> ncFailures_;
    bool ncFailed_ = false;
};

// An update bracket for a scope, closed on every way out as try..finally would:
// a change handler that raises at the close propagates, unless the scope is
// already left by another exception, which then arrives first.
class TSelkDoc::TUpdateGuard {
public:
    explicit TUpdateGuard(TSelkDoc& doc) : doc_(doc), unwinding_(std::uncaught_exceptions()) { doc_.BeginUpdate(); }
    ~TUpdateGuard() noexcept(false) {
        RunScopeClose([this] { doc_.EndUpdate(); }, unwinding_);
    }
    TUpdateGuard(const TUpdateGuard&) = delete;
    TUpdateGuard& operator=(const TUpdateGuard&) = delete;

private:
    TSelkDoc& doc_;
    int unwinding_;  // exceptions in flight when the bracket opened
};

// --- unit globals ---------------------------------------------------------------------
// The document the program creates at start-up for the editor (not owned here).
inline TSelkDoc* SelkDoc = nullptr;
// Unit names with their factors to millimetres ("name=factor"), from "UNITS.DEF".
extern TStringList KnownUnits;
// Reads "UNITS.DEF" of the configuration folder into KnownUnits (a missing file
// leaves it empty).
void LoadKnownUnits();
// Start and end of the document unit.
void InitDocumentUnit();
void DoneDocumentUnit();

// Inserts "*factor" after every unit name that follows a number (see the
// document's evaluator); names compared without regard to case.
std::string ReplaceUnitName(const std::string& text, const std::string& unit, const std::string& factor);

// The document a script engine belongs to, or none (the bindings read the
// script variable SelkDoc through it, so each engine sees its own document).
TSelkDoc* DocumentOfEngine(const ScriptEngine* engine);
// Called for every script engine a document makes, after the document's own
// set-up: the place where the script bindings attach to a document's engines.
using TDocumentEngineSetup = std::function<void(TSelkDoc& doc, ScriptEngine& engine)>;
void SetDocumentEngineSetup(TDocumentEngineSetup setup);

}  // namespace kv
