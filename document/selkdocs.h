// The document: one panel program with its display list, selection, edit
// cycle, undo and view; it announces every change through its events. Its
// parts, each a class the document holds: TDocFormulas (doceval: formulas,
// variables, scripts), TDocFiles (docfiles: loading and saving by extension),
// TDocNc (docnc: the NC program and its generation), TDocPlacement (docplace:
// where the panel lies on the machine), TDocConsoles (docconsoles: consoles
// and cups). TSelkDoc itself is defined in selkdocs.cpp (life, state, events,
// editing, undo, view), docgroup.cpp (grouping) and doceval.cpp (user items).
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

#include "document/docconsoles.h"
#include "document/doceval.h"
#include "document/docfiles.h"
#include "document/docnc.h"
#include "document/docplace.h"
#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "foundation/scopeexit.h"
#include "foundation/tracked.h"

namespace kv {

class TDispBase;
class ScriptEngine;
class TCanvas;
class TDispList;
class TDispItem;
class TItemBase;
class TItemKontur;
class TItemNut;
class TItemPanel;
class TItemPlatte;
class TKontur;
class TMachine;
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

// The document holds its panel program with its display list, selection,
// edit cycle, undo and view, announces every change through its events, and
// holds the parts named below, each for one concern.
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

    // --- the parts ---
    // The formulas: the evaluator, its engine (EvalScripter), the functions
    // script, the globals, the variables and the engine of macros (FuncScripter).
    TDocFormulas& Formulas() const { return *formulas_; }
    // Loading, inserting and saving by extension, and the document's file.
    TDocFiles& Files() const { return *files_; }
    // The NC program: its validity, its generation and what that left.
    TDocNc& Nc() const { return *nc_; }
    // Where the panel lies on the machine.
    TDocPlacement& Placement() const { return *placement_; }
    // The consoles and cups under the panel.
    TDocConsoles& Consoles() const { return *consoles_; }

    // --- lists ---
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
    TMachine* Machine() const;
    TStringList* Layers() const;
    int32_t SelectedLayer() const;
    void SetSelectedLayer(int32_t layer);

    // --- state ---
    bool Modified() const { return modified_; }
    void SetModified(bool value);  // true makes the NC program invalid
    int32_t PickMode() const { return pickMode_; }
    void SetPickMode(int32_t v) { pickMode_ = v; }
    TDispBase* LastDisp() const { return lastDisp_; }
    void SetLastDisp(TDispBase* d);
    bool UseUndo() const { return useUndo_; }
    void SetUseUndo(bool v) { useUndo_ = v; }
    bool DoDrawOrigin() const { return doDrawOrigin_; }
    void SetDoDrawOrigin(bool value);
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
    class TUndoGuard;    // an undo group for a scope
    class TBatchGuard;   // a load's batch for a scope
    void ClearData();
    void ReloadMachineData();

    // --- items and selection ---
    void CreateItem(int32_t id);
    // A user item of the palette: a macro, a file inserted, or an item.
    void CreateUserItem(const std::string& section);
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

private:
    void InstallPlatteHooks(TItemPlatte* platte);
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

    std::unique_ptr<TDocFormulas> formulas_;
    std::unique_ptr<TItemPlatte> itemPlatte_;
    std::unique_ptr<TDispList> dispList_;
    std::unique_ptr<TSelectList> selectList_;
    std::unique_ptr<TUndoList> undoList_;
    std::unique_ptr<TRealWorld> realWorld_;
    std::unique_ptr<TDocFiles> files_;
    std::unique_ptr<TDocNc> nc_;
    std::unique_ptr<TDocPlacement> placement_;
    std::unique_ptr<TDocConsoles> consoles_;
    std::unique_ptr<TItemBase> newItem_;  // EdItem or AktItem not yet in the tree
    std::shared_ptr<bool> alive_;         // posted settles check it
    bool modified_ = false;
    TWatched<TItemBase> aktItem_;
    TWatched<TItemBase> edItem_;
    TNotifyEvent savedEdChange_;
    int32_t pickMode_ = 0;
    TWatched<TDispBase> lastDisp_;
    int32_t ownWork_ = 0;            // the document's own work that takes items out fires its own events
    bool leftPending_ = false;       // an item left: the display and the events are due
    bool leftSelection_ = false, leftAkt_ = false, leftEd_ = false;
    int32_t undoLevel_ = 0;
    std::unique_ptr<TUndoGroup> undoGroup_;
    bool doDrawOrigin_ = false;
    int32_t updateLevel_ = 0;
    bool useUndo_ = false;
    bool painting_ = false;
    bool inPanelChanged_ = false;
    bool destroying_ = false;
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
