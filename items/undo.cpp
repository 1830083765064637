/*
 * Keeps a selection of watched items, and reverses edits through records that name items by id. A
 * list takes its newest record out and then runs its Restore, which resolves ids through Found;
 * that applies the scope of the running undo and refuses an id that passed to another object. An
 * undone deletion reads its item back from a stream instead. Records share one static set, through
 * which a changed id or a recreated item reaches those naming it. Newest-first order matters: an
 * older record may need a parent or sibling that a newer one brings back.
 */
#include "items/undo.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/global.h"
#include "items/itemlist.h"
#include "items/itemregistry.h"

namespace kv {

namespace {

// The item and every item below it, parents before children.
void CollectTree(TItemBase* item, const std::function<void(TItemBase*)>& visit) {
    // TUndoDelete pairs ids with nodes purely by visiting order, so the walk that takes the ids
    // and the walk that gives them back must both be this one.
    visit(item);
    if (auto* list = dynamic_cast<TItemBaseList*>(item))
        for (TItemBase* c : *list->Items()) CollectTree(c, visit);
}

// Every record that names items by id, in a list or not (a script's), so
// that an item given another id is named by it everywhere. Records live on
// the main thread.
std::unordered_set<TUndoItem*>& LiveRecords() {
    static std::unordered_set<TUndoItem*> records;
    return records;
}

// The scope of the undo running on this thread (an outer list's reaches its groups).
thread_local const TItemScope* currentScope = nullptr;

// The item under the id, inside the running undo's document.
TItemBase* ScopedItem(uint32_t id) {
    if (id == 0) return nullptr;
    TItemBase* item = FindItemById(id);
    // An id that nothing holds gives null without an error, and callers decide whether that
    // matters. An unset scope accepts any item.
    if (item && currentScope && *currentScope && !(*currentScope)(item))
        throw EListError("The undo record's item is not in this document");
    return item;
}

}  // namespace

// --- TSelectList ----------------------------------------------------------------------

bool TSelectList::Alive(const TWatched<TItemBase>& e) const {
    TItemBase* item = e.Get();
    return item && (!Accepts || Accepts(item));
}

// The index runs over all entries, dead ones included, so Count() can exceed the size of
// Selected(), and null is a normal answer. An index out of range throws std::out_of_range.
TItemBase* TSelectList::Items(int32_t i) const {
    const TWatched<TItemBase>& e = entries_.at(static_cast<size_t>(i));
    return Alive(e) ? e.Get() : nullptr;
}

bool TSelectList::IsSelected(const TItemBase* item) const {
    return item && std::any_of(entries_.begin(), entries_.end(),
                               [&](const TWatched<TItemBase>& e) { return e.Get() == item && Alive(e); });
}

std::vector<TItemBase*> TSelectList::Selected() const {
    std::vector<TItemBase*> out;
    for (const TWatched<TItemBase>& e : entries_)
        if (Alive(e)) out.push_back(e.Get());
    return out;
}

void TSelectList::SelectItem(TItemBase* item) {
    if (!item || IsSelected(item)) return;
    if (Accepts && !Accepts(item)) throw EListError("The item is not one of this document's items");
    std::erase_if(entries_, [&](const TWatched<TItemBase>& e) { return e.Is(item); });  // an entry it left
    item->SetSelected(true);
    entries_.emplace_back(item);
    CountChange();
}

void TSelectList::UnSelectItem(TItemBase* item) {
    if (!IsSelected(item)) return;
    item->SetSelected(false);
    std::erase_if(entries_, [&](const TWatched<TItemBase>& e) { return e.Is(item); });
    CountChange();
}

bool TSelectList::Forget(const TItemBase* item) {
    return std::erase_if(entries_, [&](const TWatched<TItemBase>& e) { return e.Is(item); }) > 0;
}

void TSelectList::ClearSelection() {
    for (TItemBase* item : Selected()) item->SetSelected(false);
    entries_.clear();
    CountChange();
}

void TSelectList::DeleteSelected() {
    // Works on a copy because the delete handler may come back into this list, for example through
    // Forget, and change entries_ during the loop.
    const std::vector<TWatched<TItemBase>> all = entries_;
    for (const TWatched<TItemBase>& e : all)
        if (Alive(e)) DeleteItem(e.Get());  // a group deleted earlier may have freed this one
    entries_.clear();
    CountChange();
}

void TSelectList::EnableSelected(bool flag) {
    for (TItemBase* item : Selected()) item->SetEnabled(flag);
}

void TSelectList::MoveToLayer(int32_t layer) {
    for (TItemBase* item : Selected()) item->SetLayer(layer);
}

void TSelectList::TurnAround(int32_t code) {
    for (TItemBase* item : Selected()) item->TurnAround(code);
}

void TSelectList::ChangePriority(int32_t delta) {
    if (delta == 0) return;
    for (TItemBase* item : Selected()) item->ChgPriority(delta);
}

void TSelectList::CountChange() {
    if (OnCountChange) OnCountChange(this);
}

void TSelectList::DeleteItem(TItemBase* item) {
    if (OnDeleteItem) OnDeleteItem(item);
}

// --- records ------------------------------------------------------------------------------

TNamedId::TNamedId(TItemBase* item) {
    if (item) Set(item->Id(), item);
}

TNamedId::~TNamedId() { Set(0, nullptr); }

// The naming moves along with the id: the source is left with 0, so its destructor does not unname
// an id the new object still relies on. This lets ids_ grow as a vector.
TNamedId::TNamedId(TNamedId&& o) noexcept : id_(std::exchange(o.id_, 0)), item_(std::move(o.item_)) {}

TNamedId& TNamedId::operator=(TNamedId&& o) noexcept {
    // Without this test a self-move would unname the id and yet keep it in id_.
    if (this != &o) {
        if (id_) UnnameObjectId(id_);
        id_ = std::exchange(o.id_, 0);
        item_ = std::move(o.item_);
    }
    return *this;
}

void TNamedId::Set(uint32_t id, TItemBase* item) {
    if (id) NameObjectId(id);  // first, so naming an id it names already keeps it named
    if (id_) UnnameObjectId(id_);
    id_ = id;
    item_ = id ? item : nullptr;
}

bool TNamedId::HeldRightly() const {
    if (id_ == 0) return true;
    const TBaseObject* holder = FindBaseObjectById(id_);
    // Once the named item is gone item_ gives null, so any present holder counts as a stranger
    // until Reborn or Set names it here.
    return !holder || holder == item_.Get();
}

TUndoItem::TUndoItem(TItemBase* item) {
    KV_CHECK(item != nullptr);
    item_ = TNamedId(item);
    LiveRecords().insert(this);
}

TUndoItem::~TUndoItem() { LiveRecords().erase(this); }

void TUndoItem::CollectIds(std::vector<TNamedId*>& ids) { ids.push_back(&item_); }

std::vector<const TNamedId*> TUndoItem::NamedIds() const {
    std::vector<TNamedId*> ids;
    // The cast lets one virtual CollectIds serve both the readers and the methods that alter the
    // ids; here the pointers are handed out as const.
    const_cast<TUndoItem*>(this)->CollectIds(ids);
    return {ids.begin(), ids.end()};
}

// Both the old id and the item itself must match, so an entry that named an earlier holder of the
// same id stays as it is. The item must carry its new id already, since that is read from it here.
void TUndoItem::Rename(TItemBase& item, uint32_t from) {
    std::vector<TNamedId*> ids;
    CollectIds(ids);
    for (TNamedId* n : ids)
        if (n->Id() == from && n->Item() == &item) n->Set(item.Id(), &item);
}

void TUndoItem::Reborn(uint32_t id, TItemBase* item) {
    std::vector<TNamedId*> ids;
    CollectIds(ids);
    // Entries whose item still lives are passed over; just those left without an item adopt the
    // recreated one.
    for (TNamedId* n : ids)
        if (id != 0 && n->Id() == id && !n->Item()) n->Set(id, item);
}

TItemBase* TUndoItem::Found(const TNamedId& n) {
    if (!n.HeldRightly())
        throw EListError("The item the undo record was taken from is gone; another object holds its id " +
                         std::to_string(n.Id()));
    return ScopedItem(n.Id());
}

void TUndoRestruct::CollectIds(std::vector<TNamedId*>& ids) {
    TUndoItem::CollectIds(ids);
    ids.push_back(&parent_);
    ids.push_back(&next_);
}

void ChangeItemId(TItemBase& item, uint32_t id) {
    if (id == item.Id()) return;
    // Ids up to LastObjectId count as handed out even if their objects are gone. With LastObjectId
    // at 500, 500 is refused, while 501 passes if no object holds it and no record names it.
    if (id == 0 || id <= LastObjectId || FindBaseObjectById(id) || ObjectIdNamed(id))
        throw EListError("The id " + std::to_string(id) + " is not free: an item takes only an id nothing has named");
    const uint32_t old = item.Id();
    item.SetId(id);
    for (TUndoItem* r : LiveRecords()) r->Rename(item, old);
}

TItemBase* TUndoItem::FindItem() { return Found(item_); }

// Copies the item's existing save stream and does not write it, so the item must have saved its
// parameters before the edit.
TUndoChange::TUndoChange(TItemBase* item) : TUndoItem(item) { Stream.Bytes() = item->SaveStream()->Bytes(); }

void TUndoChange::Restore() {
    TItemBase* item = FindItem();
    KV_CHECK(item != nullptr);
    TMemoryStream* s = item->SaveStream();
    s->Clear();
    s->WriteBuffer(Stream.Bytes().data(), static_cast<int64_t>(Stream.Bytes().size()));
    item->RestoreParams();
    // Marks the record as spent: ItemId() is 0 from here, and the id is no longer reserved by it.
    item_.Set(0, nullptr);
}

// Must be built before the move, while the item still stands in its old list. Among children A, B,
// C, a record for B names C as next; one for C names 0, meaning the end.
TUndoRestruct::TUndoRestruct(TItemBase* item) : TUndoItem(item) {
    TItemBaseList* parent = item->ParentItem();
    KV_CHECK(parent != nullptr);
    TItemList* list = parent->Items();
    KV_CHECK(list != nullptr && list->Contains(item));
    KV_CHECK(parent->Id() != 0);
    parent_ = TNamedId(parent);
    next_ = TNamedId(list->Next(item));
}

void TUndoRestruct::Restore() {
    TItemBase* item = FindItem();
    // only a move goes back: an item in no list now belongs to another owner
    if (!item || ParentId() == 0 || !item->ParentList()) return;
    auto* parent = dynamic_cast<TItemBaseList*>(Found(parent_));
    KV_CHECK(parent != nullptr);
    TItemList* list = parent->Items();
    KV_CHECK(list != nullptr);
    TItemBase* next = nullptr;
    if (NextId() != 0) {
        next = Found(next_);
        KV_CHECK(next != nullptr);
    }
    list->InsertItem(item, next);
}

// Must be built before the item leaves its parent. For an item 12 with children 15 and 16, ids_
// becomes 12, 15, 16.
TUndoDelete::TUndoDelete(TItemBase* item) : TUndoRestruct(item) {
    WriteItemBase(Stream, item);
    CollectTree(item, [this](TItemBase* i) { ids_.emplace_back(i); });
}

// Defined here, where TItemBase is a complete type, as the unique_ptr recreated_ needs for
// deleting it.
TUndoDelete::~TUndoDelete() = default;

void TUndoDelete::CollectIds(std::vector<TNamedId*>& ids) {
    TUndoRestruct::CollectIds(ids);
    for (TNamedId& n : ids_) ids.push_back(&n);
}

TItemBase* TUndoDelete::FindItem() {
    // Repeated calls before Restore give the same object, which the record owns until it is
    // inserted.
    if (recreated_) return recreated_.get();
    Stream.SetPosition(0);
    std::unique_ptr<TItemBase> item = ReadItemBase(Stream, nullptr);
    KV_CHECK(item != nullptr);
    // The ids go back in the order they were taken: the record recreates the
    // same tree, and every record that named an id names the item recreated
    // under it. An id another object holds meanwhile stays with it (the
    // counter never hands out a named id: only the item itself can).
    size_t i = 0;
    CollectTree(item.get(), [&](TItemBase* node) {
        if (i >= ids_.size()) return;
        // The index advances even when an id cannot be given back, which keeps later nodes paired.
        // With ids 12, 15, 16 and 15 held elsewhere, the second node keeps the id it was read with
        // and the third still gets 16.
        const uint32_t id = ids_[i++].Id();
        if (id == 0) return;
        TBaseObject* holder = FindBaseObjectById(id);
        if (holder && holder != node) return;
        node->SetId(id);
        // This record is in the set too, so its own item_ and ids_ entries follow the new nodes.
        for (TUndoItem* r : LiveRecords()) r->Reborn(id, node);
    });
    recreated_ = std::move(item);
    return recreated_.get();
}

void TUndoDelete::Restore() {
    if (ParentId() == 0) return;
    // Parent and sibling are resolved before the item is recreated, so a failure here leaves
    // nothing half inserted. If the parent was deleted later, that newer record has been undone
    // first and gave it its old id.
    auto* parent = dynamic_cast<TItemBaseList*>(Found(parent_));
    KV_CHECK(parent != nullptr);
    TItemBase* next = nullptr;
    if (NextId() != 0) {
        next = Found(next_);
        KV_CHECK(next != nullptr);
    }
    TItemBase* item = FindItem();
    parent->Items()->InsertItem(recreated_.release(), next);
    // Takes the id the item really has now, which differs from the recorded one if another object
    // held that.
    item_.Set(item->Id(), item);
}

void TUndoAdd::Restore() {
    TItemBase* item = FindItem();
    KV_CHECK(item != nullptr);
    // An item in no list was never added there: its owner (a panel program
    // holding its panel, a document its root, a script) frees it.
    if (TItemList* list = item->ParentList()) {
        list->DeleteItem(item);
        delete item;
    }
    item_.Set(0, nullptr);
}

// The fixed limit replaces the user's MaxUndoCount, which could otherwise drop the oldest steps of
// a single action. The list gets no Scope, so its records run under that of the enclosing undo.
TUndoGroup::TUndoGroup() : list_(std::make_unique<TUndoList>(10000)) {}

TUndoGroup::~TUndoGroup() = default;

// Recurses through nested groups: the list asks its records, and plain records answer false.
bool TUndoGroup::Holds(const TUndoList* list) const { return list_.get() == list || list_->Holds(list); }

void TUndoGroup::Restore() {
    std::exception_ptr first;
    // Ends even if records fail, because Undo removes a record before restoring it.
    while (list_->Count() > 0) {
        try {
            list_->Undo();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// --- TUndoList ------------------------------------------------------------------------------

TUndoList::TUndoList() : MaxCount(SystemRec.MaxUndoCount) {}

void TUndoList::Push(std::unique_ptr<TUndoBase> record) {
    if (!record) return;
    const char* refused = record->inList_        ? "The undo record is in an undo list already"
                          : record->Holds(this) ? "An undo group cannot be one of its own records"
                                                : nullptr;
    // Ownership is given up before the throw; otherwise unwinding would free a record that its
    // owner still holds.
    if (refused) {
        (void)record.release();  // its owner frees it
        throw EListError(refused);
    }
    record->inList_ = true;
    records_.push_back(std::move(record));
    // One removal per push is enough while MaxCount stays unchanged: with a limit of 3, the fourth
    // push drops the first record.
    if (Count() > MaxCount) records_.pop_front();
}

bool TUndoList::Holds(const TUndoList* list) const {
    return std::any_of(records_.begin(), records_.end(), [list](const auto& r) { return r->Holds(list); });
}

void TUndoList::Undo() {
    if (records_.empty()) return;
    std::unique_ptr<TUndoBase> record = std::move(records_.back());
    records_.pop_back();
    const TItemScope* outer = currentScope;
    // A list without a Scope leaves the outer one in force, which is how a group's records stay
    // bound to the document.
    if (Scope) currentScope = &Scope;
    // Puts the outer scope back even when Restore throws. Being declared after record, it is
    // destroyed first, so the record is freed with the outer scope already in place.
    struct Back {
        const TItemScope* outer;
        ~Back() { currentScope = outer; }
    } back{outer};
    record->Restore();
}

}  // namespace kv
