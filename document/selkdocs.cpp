// The document's life, its state and events, the edit cycle, undo, layers
// and the view.
#include "document/selkdocs.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "document/doceval.h"
#include "document/docinternal.h"
#include "foundation/executor.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/cuplines.h"
#include "foundation/paths.h"
#include "foundation/graphics.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/itemregistry.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/uconsolecups.h"
#include "items/undo.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"

namespace kv {

namespace {

// The items below the item, the item included (also the parts an item keeps
// outside its list, as a text its outline).
bool InSubtree(TItemBase* root, TItemBase* item) {
    // Climbs from the item through its parents, so a part kept outside the lists is found as well.
    // A null item, or a parent that is not an item, ends the climb with false.
    for (TItemBase* i = item; i;) {
        if (i == root) return true;
        TBaseObject* p = i->GetParent();
        i = p ? p->AsItemBase() : nullptr;
    }
    return false;
}

// Everything below the item and the item, parents first.
void ForSubtree(TItemBase* item, const std::function<void(TItemBase*)>& visit) {
    visit(item);
    // Goes down through the lists, unlike InSubtree, which climbs. The visitor must not add or
    // remove items, as the list is being iterated while it runs.
    if (auto* list = dynamic_cast<TItemBaseList*>(item))
        for (TItemBase* c : *list->Items()) ForSubtree(c, visit);
}

std::unique_ptr<TItemPanel> NewDefaultPanel() {
    auto panel = std::make_unique<TItemPanel>(nullptr);
    panel->LoadFromIni(std::string());
    return panel;
}

}  // namespace

// The document's own work that takes items out of its program fires the events
// itself: what the program's list tells meanwhile only updates the document.
class TSelkDoc::TOwnWork {
public:
    // A counter and not a flag, because own work nests: DeleteItem calls itself for a group that
    // became empty. While it is above zero, ItemLeft updates the pointers but schedules no
    // settling.
    explicit TOwnWork(TSelkDoc& doc) : doc_(doc) { ++doc_.ownWork_; }
    ~TOwnWork() { --doc_.ownWork_; }
    TOwnWork(const TOwnWork&) = delete;
    TOwnWork& operator=(const TOwnWork&) = delete;

private:
    TSelkDoc& doc_;
};

// --- life ------------------------------------------------------------------------------------

TSelkDoc::TSelkDoc()
    : formulas_(std::make_unique<TDocFormulas>(*this)),
      dispList_(std::make_unique<TDispList>()),
      selectList_(std::make_unique<TSelectList>()),
      undoList_(std::make_unique<TUndoList>()),
      realWorld_(std::make_unique<TRealWorld>()),
      files_(std::make_unique<TDocFiles>(*this)),
      nc_(std::make_unique<TDocNc>(*this)),
      placement_(std::make_unique<TDocPlacement>(*this)),
      consoles_(std::make_unique<TDocConsoles>(*this)),
      alive_(std::make_shared<bool>(true)) {
    formulas_->SetupEngine(formulas_->Engine());
    formulas_->SetupEngine(formulas_->FuncScripter());
    try {
        ReloadMachineData();
    } catch (const Exception& e) {
        // A console file that cannot be used leaves the consoles empty; the document still works.
        LogDocumentError("console configuration", e);
    }
    formulas_->LoadScriptFiles();
    realWorld_->MirrorX = false;
    realWorld_->MirrorY = true;
    realWorld_->OnChange = [this](TObject*) { RealWorldChanged(); };
    auto platte = std::make_unique<TItemPlatte>(nullptr);
    platte->LoadFromIni(std::string());
    SetItemPlatte(std::move(platte));
    selectList_->OnCountChange = [this](TSelectList*) { SelectedCountChanged(this); };
    selectList_->OnDeleteItem = [this](TItemBase* item) { SelectListDeleteItem(item); };
    // The selection and the display list share this filter: both take what Holds accepts, which
    // covers the pending new item and the panel but not the program itself.
    selectList_->Accepts = [this](const TItemBase* item) { return Holds(item); };
    dispList_->Accepts = selectList_->Accepts;
    // The program itself is where a record puts an item back.
    undoList_->Scope = [this](const TItemBase* item) { return item == itemPlatte_.get() || Holds(item); };
    aktItem_ = nullptr;
    files_->SetAktFile(std::string());
    // Runs after the hooks are set and gives the program its default panel. It ends with the
    // modified flag off, so a new document starts unmodified.
    ClearData();
    nc_->SetCanCopyToNc(true);
}

TSelkDoc::~TSelkDoc() {
    // Set before anything is freed: ItemLeft, SettleLeft and the event methods test it and return,
    // so items that go below cannot call into a half-destroyed document. The alive flag does the
    // same for a settling that is still posted.
    destroying_ = true;
    *alive_ = false;
    nc_->Forget();
    formulas_->Engine().Reset();
    ++updateLevel_;  // never closed: no event fires any more
    // The installed handler captures this document, so an edited item that belongs to the program
    // gets its own handler back. A new item is freed a few lines below and needs no restoring.
    if (edItem_ && newItem_.get() != edItem_) edItem_->OnChange = savedEdChange_;
    edItem_ = nullptr;
    aktItem_ = nullptr;
    newItem_.reset();
    if (itemPlatte_) itemPlatte_->SetPanel(nullptr);
    // The undo records, the selection and the display list name items, so they go before the
    // program that holds those items.
    undoGroup_.reset();
    undoList_.reset();
    selectList_.reset();
    dispList_.reset();
    itemPlatte_.reset();
    realWorld_.reset();
    consoles_.reset();
    UnregisterEngine(&formulas_->Engine());
    UnregisterEngine(&formulas_->FuncScripter());
}

// Without a machine nothing changes. If LoadConfig raises, the axis swaps, the NC invalidation and
// the sorting are skipped. A negative axis sign in the definition means the view swaps that axis.
void TSelkDoc::ReloadMachineData() {
    TMachine* m = CurrentMachine();
    if (!m) return;
    if (m->Def()) {
        consoles_->LoadConfig(m->Def());
        SwapX = m->Def()->AxisX < 0;
        SwapY = m->Def()->AxisY < 0;
    }
    nc_->SetNcInvalid(true);
    consoles_->SortTraversen();
}

void TSelkDoc::BeginUpdate() { ++updateLevel_; }

// Only the outermost end rebuilds: with two nested updates the level goes 1, 2, 1, 0 and
// PanelChanged runs once, at 0. PanelChanged sets the modified flag itself, so the value from
// before is put back; the NC program stays marked invalid.
void TSelkDoc::EndUpdate() {
    --updateLevel_;
    if (updateLevel_ == 0) {
        const bool m = modified_;
        PanelChanged();
        modified_ = m;
    }
}

void TSelkDoc::ClearData() {
    {
        TOwnWork own(*this);
        TUpdateGuard u(*this);
        const bool undo = useUndo_;
        // Clearing must not leave undo records of the old content, so undo is off meanwhile and is
        // restored on the normal path and after an exception.
        useUndo_ = false;
        try {
            SelectItem(nullptr);
            if (itemPlatte_) {
                itemPlatte_->Clear();
                dispList_->Clear();
                formulas_->ClearParams();
                itemPlatte_->SetPanel(nullptr);
                files_->SetAktFile(std::string());
                itemPlatte_->SetPanel(NewDefaultPanel().release());
            }
        } catch (...) {
            useUndo_ = undo;
            throw;
        }
        useUndo_ = undo;
        // Has to follow the restoring of useUndo_, because UndoReset returns at once while undo is
        // off.
        UndoReset();
        DoLayersChanged();
        StructureChanged();
        DisplayChanged();
    }
    // Stands outside the block so that it comes after the update guard has closed and has the last
    // word on the flag.
    SetModified(false);
}

// --- properties ------------------------------------------------------------------------------

void TSelkDoc::SetItemPlatte(std::unique_ptr<TItemPlatte> platte) {
    if (platte.get() == itemPlatte_.get()) return;
    // Nothing of the old program may stay current, selected or edited.
    if (edItem_ && !IsNewItem(edItem_)) {
        edItem_->OnChange = savedEdChange_;
        edItem_ = nullptr;
        savedEdChange_ = nullptr;
    }
    // A pending new item does not belong to the old program, so it may stay current and edited
    // across the change.
    if (aktItem_ && !IsNewItem(aktItem_)) aktItem_ = nullptr;
    selectList_->ClearSelection();
    if (itemPlatte_) {
        // The hooks capture this document. They are cut before the assignment below frees the old
        // program, so its dying items do not report to ItemLeft.
        itemPlatte_->Evaluator = nullptr;
        itemPlatte_->OnItemChanged = nullptr;
        itemPlatte_->OnPanelChange = nullptr;
        itemPlatte_->OnItemLeave = nullptr;
    }
    itemPlatte_ = std::move(platte);
    if (itemPlatte_) {
        InstallPlatteHooks(itemPlatte_.get());
        placement_->TakeStopOf(itemPlatte_->Panel());
    }
    DoLayersChanged();
}

void TSelkDoc::InstallPlatteHooks(TItemPlatte* platte) {
    platte->Evaluator = [this](const std::string& text) { return formulas_->Evaluate(text); };
    platte->OnItemChanged = [this](TItemBase* item) {
        RedrawItem(item);
        return erOK;
    };
    platte->OnPanelChange = [this](TItemPanel*) { PanelItemChanged(); };
    platte->OnItemLeave = [this](TItemBase* item) { ItemLeft(item); };
}

TItemPanel* TSelkDoc::ItemPanel() const { return itemPlatte_ ? itemPlatte_->Panel() : nullptr; }

// Takes ownership of the panel: the program keeps it, or it is deleted here when there is no
// program to hold it.
void TSelkDoc::SetItemPanel(TItemPanel* panel) {
    if (!itemPlatte_) {
        delete panel;
        return;
    }
    TUpdateGuard u(*this);
    itemPlatte_->SetPanel(panel);
    PanelChanged();
}

TStringList* TSelkDoc::Params() const { return itemPlatte_ ? &itemPlatte_->Params : nullptr; }

// While a group is open the records of UndoAdd, UndoChg, UndoDel and UndoStruct land in the
// group's list, and UndoEnd pushes the group to the document's list as one step.
TUndoList* TSelkDoc::UndoList() const { return undoGroup_ ? undoGroup_->UndoList() : undoList_.get(); }

TMachine* TSelkDoc::Machine() const { return CurrentMachine(); }

TStringList* TSelkDoc::Layers() const { return itemPlatte_ ? &itemPlatte_->Layers : nullptr; }

int32_t TSelkDoc::SelectedLayer() const { return itemPlatte_ ? itemPlatte_->SelectedLayer : 0; }

void TSelkDoc::SetSelectedLayer(int32_t layer) {
    if (itemPlatte_) itemPlatte_->SetSelectedLayer(layer);
}

void TSelkDoc::SetModified(bool value) {
    modified_ = value;
    // Clearing the flag says nothing about the NC program: a document that was just marked
    // unmodified can still have an invalid one.
    if (value) nc_->SetNcInvalid(true);
}

void TSelkDoc::SetDoDrawOrigin(bool value) {
    doDrawOrigin_ = value;
    if (TItemPanel* p = ItemPanel()) {
        TUpdateGuard u(*this);
        p->DoDrawOrigin = value;
        PanelChanged();
    }
}

int32_t TSelkDoc::MaxVersion() const {
    int32_t v = 0;
    if (itemPlatte_) v = itemPlatte_->GetMaxVersion();
    // The edited item counts separately because a new one is not in the program yet.
    if (TItemBase* ed = EdItem()) v = std::max(v, ed->GetMaxVersion());
    return v;
}

// --- the edit cycle ------------------------------------------------------------------------

bool TSelkDoc::Holds(const TItemBase* item) const {
    // The program itself is not held by this test, which is why the undo scope in the constructor
    // accepts it separately.
    if (!item || !itemPlatte_ || item == itemPlatte_.get()) return false;
    // A part an item keeps outside every list (a text's outline) is its item's;
    // one that only names a document item as its parent (a script's) is not.
    while (!item->ParentList()) {
        // The pending new item and the panel are in no list, yet they belong to the document. For
        // a text's outline the loop goes one step up to the text, whose list then leads to the
        // program, and the answer is true.
        if (item == newItem_.get() || item == itemPlatte_->Panel()) return true;
        TBaseObject* p = item->GetParent();
        const TItemBase* owner = p ? p->AsItemBase() : nullptr;
        if (!owner || owner == itemPlatte_.get() || !owner->KeepsPart(item)) return false;
        item = owner;
    }
    return TItemList::TopOf(item) == itemPlatte_.get();
}

void TSelkDoc::SetLastDisp(TDispBase* d) { lastDisp_ = d; }

void TSelkDoc::ItemLeft(TItemBase* item) {
    if (destroying_ || !item) return;
    // A part its item keeps outside every list (a text's outline) is made again
    // from the item: its going changes the document only where it was named.
    TBaseObject* holder = item->GetParent();
    // Whether the item is a kept part decides how much its leaving means: a part that was neither
    // edited, current nor selected changes nothing and ends the method early.
    const TItemBase* owner = holder ? holder->AsItemBase() : nullptr;
    const bool part = owner && owner->KeepsPart(item);
    bool named = false;
    auto below = [item](const TWatched<TItemBase>& w) { return w.Is(item) || (w.Get() && InSubtree(item, w.Get())); };
    if (below(edItem_)) {
        // The item that leaves lost its owner's links already; one below it keeps its group's.
        if (TItemBase* ed = edItem_.Get(); ed && ed != item) ed->OnChange = savedEdChange_;
        edItem_ = nullptr;
        savedEdChange_ = nullptr;
        leftEd_ = true;
        named = true;
    }
    if (below(aktItem_)) {
        aktItem_ = nullptr;
        leftAkt_ = true;
        named = true;
    }
    if (!part) lastDisp_ = nullptr;
    if (selectList_->Count() > 0)
        ForSubtree(item, [this, &named](TItemBase* i) {
            if (!selectList_->Forget(i)) return;
            i->Selected = false;
            leftSelection_ = true;
            named = true;
        });
    if (part && !named) return;
    // Own work fires its events itself. Otherwise the first item that leaves schedules the
    // settling and later ones only add to the left flags, so a hundred items going together cause
    // one round of events.
    if (ownWork_ > 0 || leftPending_) return;
    leftPending_ = true;
    // The posted closure can run after the document is gone, so it holds a weak reference and
    // tests the flag before it touches this.
    std::weak_ptr<bool> alive = alive_;
    const auto settle = [this, alive] {
        if (auto a = alive.lock(); a && *a) SettleLeft();
    };
    // A script's call that took the item out settles as it returns, so the
    // script's next statement finds the document whole; the posted one is for
    // the program's own work and for a call that raised (it then does nothing
    // more than once).
    ScriptAfterNativeCall(settle);
    MainExecutor()->Post(settle);
}

void TSelkDoc::SettleLeft() {
    if (!leftPending_ || destroying_) return;
    // Cleared before the events fire, as are the three flags below. A handler that takes out
    // another item then starts a new settling instead of being swallowed by this one.
    leftPending_ = false;
    dispList_->DropOrphans();
    const bool selection = std::exchange(leftSelection_, false);
    const bool akt = std::exchange(leftAkt_, false);
    const bool ed = std::exchange(leftEd_, false);
    SetModified(true);
    if (selection) SelectedCountChanged(this);
    if (ed) EdItemChanged();
    if (akt) AktItemChanged();
    StructureChanged();
    DisplayChanged();
}

// New means without a parent and not directly in the program's list. A null item counts as new
// too; SetAktItem relies on this to reach its cancelling branch when nothing was current.
bool TSelkDoc::IsNewItem(TItemBase* item) const {
    if (!item) return true;
    if (item->GetParent() != nullptr) return false;
    return !(itemPlatte_ && itemPlatte_->Items()->Contains(item));
}

// The document gives up ownership only of its own pending item; another pointer passes through
// unchanged, so AddItem can call this for both kinds.
TItemBase* TSelkDoc::TakeNewItem(TItemBase* item) {
    if (item && newItem_.get() == item) return newItem_.release();
    return item;
}

void TSelkDoc::FreeNewItem(TItemBase* item) {
    if (!item) return;
    // The pointers are cleared before the item goes. An item that is in a list belongs to that
    // list and is not deleted here.
    if (aktItem_ == item) aktItem_ = nullptr;
    if (edItem_ == item) edItem_ = nullptr;
    if (newItem_.get() == item) {
        newItem_.reset();
    } else if (!item->ParentList() && item != itemPlatte_.get()) {
        delete item;  // handed to the document by a caller and never added
    }
}

void TSelkDoc::SetEdItem(TItemBase* item) {
    TItemBase* old = edItem_;
    if (old) {
        old->RemoveIt();
        // There is one place for a saved handler, so the old item gets its handler back before the
        // new item's is stored. This order also works when the same item is set again.
        old->OnChange = savedEdChange_;
    }
    edItem_ = item;
    savedEdChange_ = nullptr;
    if (item) {
        if (IsNewItem(item) && item != newItem_.get()) {
            if (newItem_ && newItem_.get() != aktItem_) newItem_.reset();
            if (!newItem_) newItem_.reset(item);  // the document holds a new item until it is added
        }
        savedEdChange_ = item->OnChange;
        // Changes of the edited item only ask for a repaint, because Draw paints it directly and
        // not from the display list.
        item->OnChange = [this](TObject*) { RealWorldChanged(); };
    }
    if (dynamic_cast<TItemTraverse*>(old) || dynamic_cast<TItemTraverse*>(item)) consoles_->SortTraversen();
    EdItemChanged();
}

void TSelkDoc::SetAktItem(TItemBase* item) {
    if (item == aktItem_) return;
    TItemBase* old = aktItem_;
    // Cleared before the old item is released: PostEdItem and CancelEdItem call
    // SetAktItem(nullptr) themselves, and those nested calls now return at the first line.
    aktItem_ = nullptr;
    const bool wasEditing = edItem_ != nullptr;
    if (!edItem_) {
        if (old) UnSelectItem(old);
    } else if (IsNewItem(old)) {
        // When the old item is the edited new one, this ends the edit and frees it, and
        // CancelEdItem below finds nothing left to do. The pointer must not be used after this.
        if (old) UnSelectItem(old);
        CancelEdItem();
    } else {
        if (SystemRec.PostOnEdItemChange)
            PostEdItem();
        else
            CancelEdItem();
        UnSelectItem(old);
    }
    // Assigned before SelectItem, which calls back here when the item is the single selected one;
    // the equality test then ends the recursion.
    aktItem_ = item;
    if (item) {
        SelectItem(item);
        // Editing carries over: leaving an item that was being edited opens the next one for
        // editing, while moving between items without an edit just selects.
        if (wasEditing) EditAktItem();
    }
    AktItemChanged();
    DisplayChanged();
}

void TSelkDoc::EditAktItem() {
    TItemBase* item = aktItem_;
    if (!item || item == edItem_) return;
    // The edited item is taken out of the display list because Draw paints it separately from its
    // live values; otherwise its old picture would remain beside the new one.
    DispDeleteItem(item);
    SetEdItem(item);
    // The saved values are what RestoreParams brings back when the edit is cancelled.
    item->SaveParams();
    DisplayChanged();
}

void TSelkDoc::PostEdItem() {
    TItemBase* ed = edItem_;
    if (!ed) return;
    if (IsNewItem(ed)) {
        AddItem(ed);
        // The priority moves on only for a newly added item: with AktPriority 10 and IncPriority 5
        // it becomes 15. Changing an existing item leaves it alone.
        SystemRec.AktPriority += SystemRec.IncPriority;
    } else {
        UndoChg(ed);
        DispDeleteItem(ed);
        DrawItemToDispList(ed);
        SetModified(true);
    }
    if (LastEndPoint)
        if (TPointRef* end = ed->GetPEnd()) LastEndPoint->Assign(end);
    // The edit must end before the current item is left. With edItem_ still set, SetAktItem would
    // post or cancel the same item again.
    SetEdItem(nullptr);
    SetAktItem(nullptr);
    consoles_->SortTraversen();
}

void TSelkDoc::CancelEdItem() {
    TItemBase* ed = edItem_;
    if (!ed) return;
    // Asked at the start, and the edit is ended before SetAktItem. UnSelectItem then no longer
    // sees an edited new item and does not free it, so ed stays valid for the lines below.
    const bool isNew = IsNewItem(ed);
    SetEdItem(nullptr);
    SetAktItem(nullptr);
    DispDeleteItem(ed);
    if (isNew) {
        FreeNewItem(ed);
    } else {
        ed->RestoreParams();
        DrawItemToDispList(ed);
        StructureChanged();
    }
    consoles_->SortTraversen();
}

void TSelkDoc::CloneEdItem() {
    TItemBase* ed = edItem_;
    if (!ed) return;
    TItemBase* added = ed;
    if (IsNewItem(ed)) {
        SetEdItem(nullptr);
        // Cleared directly and not through SetAktItem, as the item is neither cancelled nor freed
        // here but goes into the program next.
        aktItem_ = nullptr;
        selectList_->UnSelectItem(ed);
        AddItem(ed);
    } else {
        // The copy is made before the original is restored, so it carries the edited values. A
        // hole moved from X 100 to X 150 stays at 100, and the copy is added at 150.
        std::unique_ptr<TItemBase> copy = CloneItem(ed);
        ed->RestoreParams();
        DispDeleteItem(ed);
        DrawItemToDispList(ed);
        SetEdItem(nullptr);
        SetAktItem(nullptr);
        added = copy.get();
        AddItem(copy.release());
    }
    if (LastEndPoint)
        if (TPointRef* end = added->GetPEnd()) LastEndPoint->Assign(end);
    consoles_->SortTraversen();
}

// --- items and selection -------------------------------------------------------------------

TItemBase* TSelkDoc::NewItemOf(int32_t id, const std::string& section) {
    if (!ItemRegistry) return nullptr;
    std::unique_ptr<TItemBase> item = ItemRegistry->Id2Item(id, nullptr, section);
    if (!item) return nullptr;
    item->Evaluator = [this](const std::string& text) { return formulas_->Evaluate(text); };
    const int32_t layer = SelectedLayer();
    item->SetLayer(layer);
    item->SetSelectedLayer(layer);
    // The new item replaces the pending one and thereby frees it. If that one is being edited, the
    // edit is cancelled first so that edItem_ is released in order.
    if (edItem_ && edItem_ == newItem_.get()) CancelEdItem();
    newItem_ = std::move(item);
    return newItem_.get();
}

void TSelkDoc::CreateItem(int32_t id) {
    // The id is checked before the running edit is cancelled, so an unknown id costs the user
    // nothing.
    if (!ItemRegistry || !ItemRegistry->IdToClass(id)) return;
    if (edItem_) CancelEdItem();
    TItemBase* item = NewItemOf(id, std::string());
    if (!item) return;
    // Set directly: SetAktItem would put the item into the selection and fire the event for the
    // current item, while here the edit event of SetEdItem is the one that is sent.
    aktItem_ = item;
    SetEdItem(item);
    item->SaveParams();
    DisplayChanged();
}

void TSelkDoc::AddItem(TItemBase* item) {
    if (!item) return;
    // A panel is not an element of the program but replaces its panel. It is released from the
    // document and from editing first, since SetItemPanel hands it to the program.
    if (auto* panel = dynamic_cast<TItemPanel*>(item)) {
        item = TakeNewItem(item);
        if (item == edItem_) {
            item->OnChange = savedEdChange_;
            edItem_ = nullptr;
        }
        SetItemPanel(panel);
    } else {
        // The new item stays the document's until the program took it: one it
        // refuses is still the new item, current and edited.
        itemPlatte_->AddElement(item);
        item = TakeNewItem(item);
        UndoAdd(item);
        if (item == edItem_) {
            // The group's link replaces the handler kept while the item was new.
            savedEdChange_ = item->OnChange;
            item->OnChange = [this](TObject*) { RealWorldChanged(); };
        }
    }
    DrawItemToDispList(item);
    SetModified(true);
    StructureChanged();
    DisplayChanged();
}

void TSelkDoc::SelectItem(TItemBase* item) {
    if (!item) {
        selectList_->ClearSelection();
        SetAktItem(nullptr);
    } else {
        selectList_->SelectItem(item);
        // Only a single selected item becomes current. Selecting A makes A current; adding B
        // raises the count to 2 and leaves the current item as it is.
        if (selectList_->Count() == 1) SetAktItem(item);
    }
    dispList_->SelectItem(item);
    DisplayChanged();
}

void TSelkDoc::UnSelectItem(TItemBase* item) {
    // Freeing is put off to the end because the display list and the display event still come
    // after the edit has been closed, and the display list is called with this pointer.
    TItemBase* toFree = nullptr;
    if (!item) {
        selectList_->ClearSelection();
    } else {
        selectList_->UnSelectItem(item);
        item->SetSelected(false);
        if (item == edItem_) {
            const bool isNew = IsNewItem(item);
            SetEdItem(nullptr);
            if (aktItem_ == item) aktItem_ = nullptr;
            if (isNew) {
                toFree = item;
            } else {
                item->RestoreParams();
                DispDeleteItem(item);
                DrawItemToDispList(item);
            }
        }
    }
    dispList_->SelectItem(item);
    DisplayChanged();
    if (toFree) FreeNewItem(toFree);
}

void TSelkDoc::PickItem(TDispItem* disp, bool group, bool add) {
    TItemBase* item = disp ? disp->ParentItem() : nullptr;
    // A hit on the panel, or on something the document does not hold, counts as a click on empty
    // ground, which clears the selection unless the user is adding.
    if (item && (item == ItemPanel() || !Holds(item))) item = nullptr;
    if (!item) {
        if (!add) SelectItem(nullptr);
        return;
    }
    if (group || add) {
        // Climbs to the outermost group below the program. For a hole in group B inside group A
        // the pick gives A.
        while (TItemBaseList* p = item->ParentItem()) {
            if (p == itemPlatte_.get()) break;
            item = p;
        }
    }
    if (!add) {
        SetAktItem(item);
        return;
    }
    if (TItemBase* ed = edItem_) {
        const bool isNew = IsNewItem(ed);
        SetEdItem(nullptr);  // released without posting or restoring
        if (isNew) {
            selectList_->UnSelectItem(ed);
            FreeNewItem(ed);
        } else {
            DrawItemToDispList(ed);
        }
    }
    // Leaves the current item without touching the selection. SelectItem makes the picked item
    // current again when it ends up as the only one selected.
    aktItem_ = nullptr;
    if (item->Selected && selectList_->IsSelected(item))
        UnSelectItem(item);
    else
        SelectItem(item);
}

// Deletions started by the selection list come here, so they get the same undo records and display
// clean-up as a single delete.
void TSelkDoc::SelectListDeleteItem(TItemBase* item) { DeleteItem(item); }

void TSelkDoc::DeleteItem(TItemBase* item) {
    if (!item || !Holds(item)) return;
    TOwnWork own(*this);
    DispDeleteItem(item);
    auto* parent = dynamic_cast<TItemGruppe*>(item->ParentItem());
    if (!parent) return;
    // Recorded while the item still has its parent; after DeleteElement it has none and UndoDel
    // would ignore it.
    UndoDel(item);
    parent->DeleteElement(item);
    // The program's list told the document: nothing of it points into the subtree any more.
    delete item;
    // A group that lost its last element goes too, and so on upwards, stopping at the program. If
    // group B in group A held just this item, B is deleted and then A if it is empty as well.
    if (parent != itemPlatte_.get() && parent->DeleteIfEmpty()) DeleteItem(parent);
}

void TSelkDoc::DeleteSelected() {
    {
        // The guard gathers the deletions into one undo step and closes before the events below,
        // so handlers see the finished undo list.
        TUndoGuard g(*this);
        selectList_->DeleteSelected();
    }
    selectList_->ClearSelection();
    SetAktItem(nullptr);
    SetModified(true);
    StructureChanged();
    DisplayChanged();
    consoles_->SortTraversen();
}

void TSelkDoc::EnableSelected(bool value) {
    {
        TUndoGuard g(*this);
        for (TItemBase* item : selectList_->Selected()) item->SetEnabled(value);
    }
    SetModified(true);
    StructureChanged();
    DisplayChanged();
}

void TSelkDoc::ChangePriority(int32_t delta) {
    selectList_->ChangePriority(delta);
    if (delta != 0 && selectList_->Count() > 0) SetModified(true);
}

void TSelkDoc::TurnAround(int32_t code) {
    // Refused during an edit. With a selection only the selected items turn, otherwise the whole
    // program does.
    if (edItem_) return;
    TUpdateGuard u(*this);
    if (selectList_->Count() > 0)
        selectList_->TurnAround(code);
    else if (itemPlatte_)
        itemPlatte_->TurnAround(code);
    PanelChanged();
}

void TSelkDoc::ReverseItem() {
    TItemBase* item = aktItem_;
    if (!item || item == edItem_) return;
    item->Swap();
    item->ItemChanged(item);
}

void TSelkDoc::TurnOrigin() {
    if (!itemPlatte_) return;
    itemPlatte_->TurnOrigin();
    PanelChanged();
}

void TSelkDoc::DispDeleteItem(TItemBase* item) {
    if (!item) return;
    dispList_->DeleteItem(item);
    // Elements have display entries of their own, so the removal goes down through the lists. It
    // has to run before an item is freed.
    if (auto* list = dynamic_cast<TItemBaseList*>(item))
        for (TItemBase* c : *list->Items()) DispDeleteItem(c);
}

void TSelkDoc::RedrawItem(TItemBase* item) {
    if (!item) return;
    if (item != edItem_) {
        DispDeleteItem(item);
        DrawItemToDispList(item);
    }
    // Redrawing a group also draws an edited item inside it, so that one is taken out of the
    // display list again.
    DispDeleteItem(edItem_);
    DisplayChanged();
}

void TSelkDoc::PanelItemChanged() { PanelChanged(); }

void TSelkDoc::DrawItemToDispList(TItemBase* item) {
    if (item) item->Draw(TDrawTarget(dispList_.get()));
}

void TSelkDoc::DrawItemToRealWorld(TItemBase* item) {
    if (item) item->Draw(TDrawTarget(realWorld_.get()));
}

void TSelkDoc::RecalcDisplay() {
    formulas_->EvalGlobals();
    if (ItemPanel()) {
        RedrawPlatte();
        DispDeleteItem(edItem_);
        DisplayChanged();
    }
}

void TSelkDoc::RedrawPlatte() {
    dispList_->Clear();
    if (itemPlatte_) itemPlatte_->Draw(TDrawTarget(dispList_.get()));
}

std::unique_ptr<TKontur> TSelkDoc::GetAsKontur() {
    auto k = std::make_unique<TKontur>();
    if (!itemPlatte_) return k;
    itemPlatte_->Draw(TDrawTarget(k.get()));
    TVektor offset = placement_->CalcOffset();
    // Z is replaced, not added to: it becomes the panel's upper side. With OZ 2 and DZ 19 the
    // shift is 21, and a point drawn at Z -5 ends at 16. Without a panel the Z of CalcOffset
    // stays.
    if (TItemPanel* p = ItemPanel()) offset.z = p->GetOZ() + p->GetDZ();
    k->MoveDelta(offset);
    return k;
}

// --- grouping --------------------------------------------------------------------------------

void TSelkDoc::Gruppieren() {
    if (selectList_->Count() == 0 || GroupToGroove()) return;
    std::vector<TItemBase*> selected = selectList_->Selected();
    if (selected.empty()) return;
    TItemGruppe* target = nullptr;
    bool contourTarget = false;
    {
        TUndoGuard g(*this);
        target = GroupTarget(*this, selected, contourTarget);
        if (!target) return;
        TItemBase* first = selected.front();
        // A target without a parent was just made and must be placed and recorded as added; an
        // existing one gets a structure record before it may move.
        const bool targetIsNew = target->ParentItem() == nullptr;
        if (!targetIsNew) UndoStruct(target);
        if (first != target && first->ParentItem() &&
            !(contourTarget && IsContour(first)) && first->ParentItem() != target->ParentItem()) {
            // The target joins the group of the first selected item, so grouping elements inside a
            // group keeps the result there instead of lifting it to the program.
            if (auto* pg = dynamic_cast<TItemGruppe*>(first->ParentItem())) pg->AddElement(target);
        } else if (targetIsNew) {
            itemPlatte_->AddElement(target);
        }
        if (targetIsNew) UndoAdd(target);
        for (TItemBase* item : selected) {
            if (item == target || !item->ParentItem()) continue;
            if (contourTarget && IsContour(item)) continue;
            if (InSubtree(item, target)) continue;  // a group never goes into itself
            // Recorded before the move, while the item still names the parent it comes from.
            UndoStruct(item);
            target->AddElement(item);
        }
    }
    selectList_->ClearSelection();
    RecalcDisplay();
    SetAktItem(target);
    StructureChanged();
}

void TSelkDoc::GruppeAufloesen() {
    // Watched: leaving the current item frees it when it is the new item.
    TWatched<TItemGruppe> group = dynamic_cast<TItemGruppe*>(aktItem_.Get());
    if (!group) return;
    TOwnWork own(*this);
    SetAktItem(nullptr);
    if (!group) return;
    auto* parent = dynamic_cast<TItemGruppe*>(group->ParentItem());
    if (parent) {
        TUndoGuard g(*this);
        // A copy of the list, because moving the elements to the parent changes the list they come
        // from.
        std::vector<TItemBase*> elements(group->Items()->begin(), group->Items()->end());
        for (TItemBase* e : elements) {
            UndoStruct(e);
            parent->Items()->InsertItem(e, group);
        }
        // Contours and programs keep existing after their elements have moved out; a plain group
        // is recorded for undo and deleted.
        if (!IsContour(group) && !dynamic_cast<TItemPlatte*>(group.Get())) {
            DispDeleteItem(group);
            UndoDel(group);
            parent->DeleteElement(group);
            delete group;
        }
    }
    StructureChanged();
}

// --- layers ----------------------------------------------------------------------------------

int32_t TSelkDoc::AddLayer(const std::string& name) {
    TStringList* layers = Layers();
    if (!layers) return -1;
    // The default name counts on from the present layers: with two layers the third is called
    // "Layer 3".
    std::string n = name.empty() ? "Layer " + IntToStr(layers->Count() + 1) : name;
    const int32_t i = layers->Add(n);
    DoLayersChanged();
    return i;
}

void TSelkDoc::MoveSelectedToLayer(int32_t layer) { selectList_->MoveToLayer(layer); }

void TSelkDoc::DoLayersChanged() {
    if (OnLayersChanged) OnLayersChanged(this);
}

// --- undo ------------------------------------------------------------------------------------

void TSelkDoc::UndoStart() {
    if (!useUndo_) return;
    // Nested starts share the group that is already open and only raise the level, so an action
    // made of smaller ones is undone in one step.
    if (!undoGroup_) {
        undoGroup_ = std::make_unique<TUndoGroup>();
        undoGroup_->UndoList()->Scope = undoList_->Scope;
    }
    ++undoLevel_;
}

void TSelkDoc::UndoEnd() {
    if (!useUndo_ || !undoGroup_) return;
    // For two nested starts the first end brings the level from 2 to 1 and returns; the second
    // reaches 0 and closes the group. An empty group is dropped, so no undo step without effect
    // appears.
    if (--undoLevel_ > 0) return;
    undoLevel_ = 0;
    std::unique_ptr<TUndoGroup> g = std::move(undoGroup_);
    if (g->UndoList()->Count() > 0) undoList_->Push(std::move(g));
    UndoChanged();
}

void TSelkDoc::UndoAdd(TItemBase* item) {
    if (!useUndo_ || !item) return;
    UndoList()->Push(std::make_unique<TUndoAdd>(item));
    UndoChanged();
}

void TSelkDoc::UndoChg(TItemBase* item) {
    if (!useUndo_ || !item) return;
    UndoList()->Push(std::make_unique<TUndoChange>(item));
    UndoChanged();
}

void TSelkDoc::UndoDel(TItemBase* item) {
    // An item without a parent has no place in the program to which it could be put back, so
    // nothing is recorded.
    if (!useUndo_ || !item || !item->ParentItem()) return;
    UndoList()->Push(std::make_unique<TUndoDelete>(item));
    UndoChanged();
}

void TSelkDoc::UndoStruct(TItemBase* item) {
    if (!useUndo_ || !item || !item->ParentItem()) return;
    UndoList()->Push(std::make_unique<TUndoRestruct>(item));
    UndoChanged();
}

void TSelkDoc::UndoReset() {
    if (!useUndo_) return;
    UndoList()->Clear();
    UndoChanged();
}

void TSelkDoc::UndoChanged() {
    if (useUndo_ && OnUndoChanged) OnUndoChanged(this);
}

void TSelkDoc::Undo() {
    if (!useUndo_) return;
    // During an edit, undo means giving up the edit; the recorded steps stay untouched until the
    // next call.
    if (edItem_) {
        CancelEdItem();
        return;
    }
    TOwnWork own(*this);
    SelectItem(nullptr);
    // An exception is held back until the events, the redraw and the NC invalidation are done, so
    // the views match whatever the failed step left behind. It is then raised again for the
    // caller.
    std::exception_ptr failed;
    try {
        UndoList()->Undo();
    } catch (...) {
        failed = std::current_exception();
    }
    UndoChanged();
    StructureChanged();
    RecalcDisplay();
    consoles_->SortTraversen();
    nc_->SetNcInvalid(true);
    if (failed) std::rethrow_exception(failed);
}

// --- view and events -------------------------------------------------------------------------

void TSelkDoc::CalcScale() {
    TItemPanel* panel = ItemPanel();
    if (!panel) return;
    const TVektor o = placement_->CalcOffset();
    realWorld_->SetOffset(o);
    const TVektor p0 = o;
    const TVektor p1 = AddVektor(o, Vektor(panel->GetDX(), panel->GetDY(), panel->GetDZ()));
    TFRect box{p0, p1};
    // A handler takes over the scaling completely; the default view below is then not computed.
    if (OnCalcScale) {
        OnCalcScale(this, *realWorld_, box);
        return;
    }
    TFRect r = MakeFRect(Projection(Vektor(p1.x, p0.y, p1.z)), Projection(Vektor(p0.x, p1.y, p0.z)));
    NormalizeFRect(r);
    const int32_t scaling = SystemRec.Scaling > 0 ? SystemRec.Scaling : 80;
    // The rectangle grows around the panel so that a margin remains. With 80 the factor is 100 /
    // 80 = 1.25, and the panel fills 80 percent of the view; a setting of zero or less is treated
    // as 80.
    ScaleFRect(r, 100.0L / scaling);
    try {
        realWorld_->SetFullRect(r);
        realWorld_->ZoomFull();
    } catch (const ERealWorldError&) {
        // A panel too small to show leaves the view as it was.
    }
}

void TSelkDoc::Draw(TCanvas& canvas, int32_t width, int32_t height) {
    // While this is set DisplayChanged does nothing, so a change reported during painting does not
    // ask for the next paint.
    painting_ = true;
    // Also runs when drawing raises: the flag is cleared and the caller's canvas is let go, as it
    // need not outlive this call.
    struct Reset {
        TSelkDoc& d;
        ~Reset() {
            d.painting_ = false;
            d.realWorld_->SetCanvas(nullptr);
        }
    } reset{*this};
    realWorld_->SetCanvas(&canvas);
    realWorld_->SetScreenSize(width, height);
    dispList_->Draw(*realWorld_);
    // Painted last, over the display list, from which the edited item has been removed.
    DrawItemToRealWorld(edItem_);
}

void TSelkDoc::DisplayChanged() {
    // A request dropped during an update is not lost, because EndUpdate runs PanelChanged, which
    // ends with this call.
    if (painting_ || updateLevel_ != 0 || destroying_) return;
    if (OnDisplayChanged) OnDisplayChanged(this);
}

void TSelkDoc::PanelChanged() {
    // Inside an update EndUpdate makes up for the skipped call. The second flag stops recursion,
    // since the panel's change hook leads back here.
    if (updateLevel_ > 0 || inPanelChanged_) return;
    inPanelChanged_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inPanelChanged_};
    CalcScale();
    dispList_->Clear();
    consoles_->ClearPositions();
    // The formula globals are renewed before the panel and the program are drawn, so that drawing
    // works with current values.
    formulas_->EvalGlobals();
    if (TItemPanel* panel = ItemPanel()) {
        const int32_t stop = placement_->ValidAnschlag();
        if (placement_->HasAnschlag(stop)) {
            const TEdgeRec e = CurrentMachine()->Def()->GetEdge(stop);
            panel->RefX = e.EdgeX;
            panel->RefY = e.EdgeY;
        }
        panel->DoDrawOrigin = doDrawOrigin_;
        panel->Notify();
        itemPlatte_->ShowTraverse = consoles_->ShowTraverse();
        itemPlatte_->Draw(TDrawTarget(dispList_.get()));
        // The positions were cleared above and are collected again after the program has been
        // drawn with the present traverse setting.
        consoles_->CollectPositions(placement_->CalcOffset());
        SetModified(true);
    } else {
        SetModified(false);
    }
    if (OnPanelChanged) OnPanelChanged(this);
    DisplayChanged();
}

void TSelkDoc::StructureChanged() {
    if (OnStructureChanged && !destroying_) OnStructureChanged(this);
}

void TSelkDoc::AktItemChanged() {
    if (OnAktItemChanged && !destroying_) OnAktItemChanged(this);
}

void TSelkDoc::EdItemChanged() {
    if (OnEdItemChanged && !destroying_) OnEdItemChanged(this);
}

void TSelkDoc::NCCodeChanged() {
    if (OnNCCodeChanged && !destroying_) OnNCCodeChanged(this);
}

void TSelkDoc::SelectedCountChanged(TObject* sender) {
    if (OnSelectedCountChanged && !destroying_) OnSelectedCountChanged(sender);
}

void TSelkDoc::RealWorldChanged() { DisplayChanged(); }

}  // namespace kv
