/*
 * Keeps items in a doubly linked list threaded through the items themselves, and lets a group item
 * hold such a list and pass its own operations on to its children. Because the links sit in the
 * item, it can be in one list at a time. AddItem and InsertItem check an item, take it out of its
 * old list and adopt it. DeleteItem lets an item go alive, while Unlink serves items about to be
 * destroyed. Both report the departure to the group at the top of the tree, but a move inside one
 * tree reports nothing. The list owns its children and deletes them in Clear.
 */
#include "items/itemlist.h"

#include <memory>

#include "items/itemregistry.h"
#include "items/itemwords.h"
#include "items/streamer.h"
#include "items/typeitem.h"

namespace kv {

namespace {
using Bracket = TUpdateBracket;
}

// --- TItemList ------------------------------------------------------------------------

TItemList::TItemList(TItemBaseList* parentItem, TParentLink link) : parentItem_(parentItem) {
    // With parentLive_ set, Top stops at this list, so a weakly linked parent does not count as
    // its owner.
    if (parentItem && link == TParentLink::Weak) parentLive_ = parentItem->LiveCell();
}

// AddItem and InsertItem call this before they touch any list, so a refused item stays where it
// was.
void TItemList::CheckChild(const TItemBase* item) const {
    if (!item) throw EListError("The item is nil");
    // up the holders and the parents an object was made under: changes go that way
    for (const TBaseObject* p = ParentItem(); p; p = p->GetParent())
        if (p == item) throw EListError("A group cannot hold itself or a group that holds it");
    if (dynamic_cast<const TItemPlatte*>(item)) throw EListError("A panel program is no group's element");
    // Only the panel that its program itself names as Panel() is refused; another panel under the
    // same parent passes.
    if (auto* panel = dynamic_cast<const TItemPanel*>(item))
        if (auto* root = dynamic_cast<const TItemPlatte*>(panel->TBaseObject::GetParent()); root && root->Panel() == panel)
            throw EListError("The panel belongs to its panel program");
}

TItemList::~TItemList() { Clear(); }

// Climbs from list to owner until an owner is in no list. If group G is in the list of group H and
// H is in none, G's list yields H, and so does H's own list; equal results therefore mean the same
// tree.
const TObject* TItemList::Top() const {
    const TItemList* list = this;
    while (true) {
        if (list->parentLive_ || !list->parentItem_) return list;  // no item owns it
        TItemBaseList* owner = list->parentItem_;
        if (!owner->ParentList()) return owner;
        list = owner->ParentList();
    }
}

const TObject* TItemList::TopOf(const TItemBase* item) {
    if (!item) return nullptr;
    return item->ParentList() ? item->ParentList()->Top() : item;
}

// A top that is a bare list fails the cast, and then nobody is told.
void TItemList::Left(const TObject* top, TItemBase* item) {
    if (auto* root = dynamic_cast<TItemBaseList*>(const_cast<TObject*>(top))) root->ItemLeftTree(item);
}

TItemBase* TItemList::Nth(int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    TItemBase* p = head_;
    while (index-- > 0) p = p->listNext_;
    return p;
}

int32_t TItemList::IndexOf(const TItemBase* item) const {
    // The walk below stops only at the item, so one from another list has to be turned away first.
    if (!Contains(item)) return -1;
    int32_t i = 0;
    for (TItemBase* p = head_; p != item; p = p->listNext_) ++i;
    return i;
}

TItemBase* TItemList::Iterate(const std::function<bool(TItemBase*)>& action, bool forward) const {
    for (TItemBase* p = forward ? head_ : tail_; p;) {
        // The neighbour is read before the action runs, so the action may remove or delete the
        // current item, but not that neighbour.
        TItemBase* next = forward ? p->listNext_ : p->listPrev_;
        if (!action(p)) return p;
        p = next;
    }
    return nullptr;
}

// Sets only the links and the count, not the item's parent list. The item must be linked nowhere,
// and a given `before` must be in this list; null appends.
void TItemList::Link(TItemBase* item, TItemBase* before) {
    if (before) {
        item->listPrev_ = before->listPrev_;
        item->listNext_ = before;
        if (before->listPrev_) before->listPrev_->listNext_ = item;
        else head_ = item;
        before->listPrev_ = item;
    } else {
        item->listPrev_ = tail_;
        item->listNext_ = nullptr;
        if (tail_) tail_->listNext_ = item;
        else head_ = item;
        tail_ = item;
    }
    ++count_;
}

void TItemList::UnlinkNode(TItemBase* item) {
    // The cursor must not keep pointing at an item that is no longer in the list.
    if (cursor_ == item) cursor_ = nullptr;
    if (item->listPrev_) item->listPrev_->listNext_ = item->listNext_;
    else head_ = item->listNext_;
    if (item->listNext_) item->listNext_->listPrev_ = item->listPrev_;
    else tail_ = item->listPrev_;
    item->listPrev_ = item->listNext_ = nullptr;
    --count_;
}

// Unlike Release, this leaves the item's change handler, evaluator and parent as they are, since
// the callers are destroying it.
void TItemList::Unlink(TItemBase* item) {
    if (!Contains(item)) return;
    UnlinkNode(item);
    item->parentList_ = nullptr;
    Left(Top(), item);
}

// From the last child back: the children go in the reverse order of their
// making, so the allocator folds each one into the free space its successor
// left instead of sorting a growing free block into its bins again and again.
void TItemList::Clear() {
    while (TItemBase* item = tail_) {
        // Unlinking first moves tail_ on, which ends the loop, and a dying group then finds no
        // parent list to leave a second time.
        Unlink(item);
        delete item;
    }
}

// Places the item (out of every list) and links it to the owner.
void TItemList::Adopt(TItemBase* item, TItemBase* before) {
    Link(item, before);
    item->SetParentList(this);
    if (TBaseObject* owner = item->GetParent())
        if (auto* o = dynamic_cast<TChangingObject*>(owner)) o->SetChild(item);
}

// Between different trees the old top hears of the departure through DeleteItem; within one tree
// the item is only released, as it has not left.
void TItemList::MoveOut(TItemBase* item, const TItemList* to) {
    if (Top() != to->Top()) {
        DeleteItem(item);
        return;
    }
    Release(item);
}

void TItemList::AddItem(TItemBase* item) {
    if (!item || Contains(item)) return;
    CheckChild(item);
    Bracket b(item);
    if (TItemList* old = item->ParentList()) old->MoveOut(item, this);
    Adopt(item, nullptr);
}

void TItemList::InsertItem(TItemBase* item, TItemBase* before) {
    // An item placed before itself would be unlinked first and then be no valid position to link
    // to.
    if (!item || item == before) return;
    CheckChild(item);
    Bracket b(item);
    if (Contains(item)) {  // a move within this list
        UnlinkNode(item);
        // From A B C, inserting C before A gives C A B, and inserting A before null gives B C A. A
        // `before` from another list also means the end.
        Link(item, Contains(before) ? before : nullptr);
        return;
    }
    if (TItemList* old = item->ParentList()) old->MoveOut(item, this);
    Adopt(item, Contains(before) ? before : nullptr);
}

void TItemList::DeleteItem(TItemBase* item) {
    if (!Contains(item)) return;
    Release(item);
    Left(Top(), item);
}

void TItemList::Release(TItemBase* item) {
    UnlinkNode(item);
    item->SetParentList(nullptr);
    // The owner's links go; the item answers to its own parent again, if any.
    item->OnChange = nullptr;
    item->Evaluator = nullptr;
    // The qualified call asks the base class directly, bypassing any override of GetParent.
    if (TBaseObject* p = item->TBaseObject::GetParent()) item->SetParent(p);
}

void TItemList::AddSaugerPos(TStringList& lines, const TVektor& point) {
    for (TItemBase* c : *this) c->AddSaugerPos(lines, point);
}

void TItemList::AddTraversenPos(TStringList& lines, const TVektor& point) {
    for (TItemBase* c : *this) c->AddTraversenPos(lines, point);
}

// The first child in list order to return an item wins; later ones are not compared with it.
TItemBase* TItemList::CanSnapIn(TItemBase* item, TVektor& point) {
    for (TItemBase* c : *this)
        if (TItemBase* r = c->CanSnapIn(item, point)) return r;
    return nullptr;
}

void TItemList::Draw(const TDrawTarget& target) {
    const bool nc = target.NcGen() != nullptr;
    for (TItemBase* c : *this) {
        // Disabled items are left out only when NC code is generated; on other targets they still
        // get their Draw call.
        if (nc && c->GetDisabled()) continue;
        c->Draw(target);
    }
}

void TItemList::EvaluateAll() {
    for (TItemBase* c : *this) c->EvaluateAll();
}

void TItemList::Invalidate() {
    for (TItemBase* c : *this) c->Invalidate();
}

void TItemList::TurnAround(int32_t code) {
    for (TItemBase* c : *this) c->TurnAround(code);
}

void TItemList::Store(TStream& s) {
    s.WriteInt32(count_);
    for (TItemBase* c : *this) WriteItemBase(s, c);
}

// The old children go before anything is read, so a failing read leaves the list empty or holding
// just the items read so far.
void TItemList::Load(TStream& s) {
    Clear();
    const int32_t n = s.ReadInt32();
    if (n < 0) throw EReadError("Invalid item count " + IntToStr(n));
    // Widened before multiplying: a count of 1,000,000,000 needs 4,000,000,000 bytes, more than 32
    // signed bits hold.
    s.CheckAvailable(int64_t(n) * 4);  // every record has at least its type id
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<TItemBase> item = ReadItemBase(s, nullptr);
        if (item) AddItem(item.release());
    }
}

// Appends to the children already present, where Load replaces them.
void TItemList::ReadData(TStreamer& container) {
    const int32_t n = container.ReadInt32();
    if (n < 0) throw EReadError("Invalid item count " + IntToStr(n));
    container.Stream()->CheckAvailable(int64_t(n) * 4);
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<TItemBase> item = container.ReadItem(nullptr);
        if (item) AddItem(item.release());
    }
}

// --- TItemBaseList ----------------------------------------------------------------------

TItemBaseList::TItemBaseList(TBaseObject* parent) : TItemBase(parent), items_(new TItemList(this)) {}

// The group leaves its tree whole, before its children go: they then leave
// only the group, and the tree hears of the group once.
TItemBaseList::~TItemBaseList() {
    Expire();
    if (TItemList* list = ParentList()) list->Unlink(this);
    // Deleted in the destructor's body, while this object is still a TItemBaseList, because the
    // departing children may reach it through Top.
    delete items_;
}

void TItemBaseList::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemBaseListVisitor*>(visitor)) v->Visit(this);
    else TItemBase::AcceptItemVisitor(visitor);
}

void TItemBaseList::EvaluateAll() {
    TItemBase::EvaluateAll();
    items_->EvaluateAll();
}

TItemBase* TItemBaseList::Invalidate() {
    TItemBase::Invalidate();
    items_->Invalidate();
    return this;
}

void TItemBaseList::ClearErrors() {
    TItemBase::ClearErrors();
    for (TItemBase* c : *items_) c->ClearErrors();
}

void TItemBaseList::AddSaugerPos(TStringList& lines, const TVektor& point) {
    TItemBase::AddSaugerPos(lines, point);
    items_->AddSaugerPos(lines, point);
}

void TItemBaseList::AddTraversenPos(TStringList& lines, const TVektor& point) {
    TItemBase::AddTraversenPos(lines, point);
    items_->AddTraversenPos(lines, point);
}

TItemBase* TItemBaseList::CanSnapIn(TItemBase* item, TVektor& point) {
    if (TItemBase* r = TItemBase::CanSnapIn(item, point)) return r;
    return items_->CanSnapIn(item, point);
}

void TItemBaseList::SetLayer(int32_t layer) {
    TItemBase::SetLayer(layer);
    for (TItemBase* c : *items_) c->SetLayer(layer);
}

void TItemBaseList::LayerChanged() {
    TItemBase::LayerChanged();
    for (TItemBase* c : *items_) c->SetSelectedLayer(SelectedLayer);
}

// Raises the version step by step: if the group's own step leaves 3 and the children return 5 and
// 2, it goes 3, 5, 5.
void TItemBaseList::FindMaxVersion(int32_t& version) {
    DoGetVersionStore(version);
    for (TItemBase* c : *items_) version = std::max(version, c->GetMaxVersion());
}

// Each child has its own try block, so an Exception from one does not keep the rest from being
// visited. Without an error handler it is dropped; exceptions of other types end the walk.
void TItemBaseList::VisitChildren(IVisitor* visitor) {
    auto* v = dynamic_cast<IItemVisitor*>(visitor);
    auto* handler = dynamic_cast<IItemVisitorError*>(visitor);
    for (TItemBase* c = items_->First(); c;) {
        TItemBase* next = items_->Next(c);
        try {
            // Thrown inside the try, so a visitor of the wrong kind is reported once per child,
            // and not at all for an empty group.
            if (!v) throw Exception("no ItemVisitor");
            v->Visit(c);
        } catch (const Exception& e) {
            // The child is described here after its visit failed, so a visit that deletes its
            // child must not throw afterwards.
            if (handler) handler->HandleError(ItemWords(*c), e);
        }
        c = next;
    }
}

}  // namespace kv
