// The user's selection of items with its bulk operations, and the undo
// records of edits: a parameter change, a move, a deletion, an addition and
// groups of them. Records name items by id, so they survive the deletion and
// recreation of items.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/classes.h"
#include "foundation/tracked.h"

namespace kv {

class TItemBase;
class TItemBaseList;

// Which items a structure of a document may take (its own); none: any item.
using TItemScope = std::function<bool(const TItemBase* item)>;

// The selected items (not owned), in the order they were selected. An item
// freed elsewhere is passed over.
class TSelectList : public TObject {
public:
    TSelectList() = default;
    virtual ~TSelectList() = default;
    TSelectList(const TSelectList&) = delete;
    TSelectList& operator=(const TSelectList&) = delete;

    std::function<void(TSelectList* sender)> OnCountChange;
    std::function<void(TItemBase* item)> OnDeleteItem;  // the document removes and frees the item
    // The document's: SelectItem refuses any other item (EListError), and an
    // item that has left the document is passed over.
    TItemScope Accepts;

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    TItemBase* Items(int32_t i) const;  // none when that item no longer exists
    bool IsSelected(const TItemBase* item) const;
    std::vector<TItemBase*> Selected() const;  // the living ones, in order

    void SelectItem(TItemBase* item);
    void UnSelectItem(TItemBase* item);
    void ClearSelection();
    void DeleteSelected();
    void EnableSelected(bool flag);
    void MoveToLayer(int32_t layer);
    void TurnAround(int32_t code);
    void ChangePriority(int32_t delta);
    void GroupSelected() {}

    virtual void CountChange();
    virtual void DeleteItem(TItemBase* item);
    // Drops the item without a word (its document tells of it later); answers
    // whether it was selected.
    bool Forget(const TItemBase* item);

private:
    bool Alive(const TWatched<TItemBase>& e) const;
    std::vector<TWatched<TItemBase>> entries_;
};

class TUndoList;

class TUndoBase : public TObject {
public:
    virtual void Restore() = 0;
    // True once an undo list holds the record: it is that list's to free.
    bool InList() const { return inList_; }
    // Whether the list lies inside the record (a group's own list or one below it).
    virtual bool Holds(const TUndoList* list) const { return false; }

private:
    friend class TUndoList;
    bool inList_ = false;
};

// An id an undo record names and the item that answered to it when the
// record named it. While a record names the id, the counter hands it to no
// new object (NameObjectId) and no script's Id takes it; the record finds
// only that item under it, or the item an undo recreated under it, never
// another object that came to hold the id.
class TNamedId {
public:
    TNamedId() = default;
    explicit TNamedId(TItemBase* item);  // the item's id; none (0) for no item
    ~TNamedId();
    TNamedId(TNamedId&& o) noexcept;
    TNamedId& operator=(TNamedId&& o) noexcept;
    TNamedId(const TNamedId&) = delete;
    TNamedId& operator=(const TNamedId&) = delete;

    uint32_t Id() const { return id_; }
    // The item named; none once it went.
    TItemBase* Item() const { return item_.Get(); }
    // The id held by the item named or by nothing: what holds after every step.
    bool HeldRightly() const;
    // Names `id` as held by `item` from now on (0: nothing any more).
    void Set(uint32_t id, TItemBase* item);

private:
    uint32_t id_ = 0;
    TWatched<TItemBase> item_;
};

class TUndoItem : public TUndoBase {
public:
    explicit TUndoItem(TItemBase* item);
    ~TUndoItem() override;
    TUndoItem(const TUndoItem&) = delete;
    TUndoItem& operator=(const TUndoItem&) = delete;
    uint32_t ItemId() const { return item_.Id(); }  // 0: spent
    TMemoryStream Stream;
    // The item under the id; none for a spent record, or when nothing holds
    // the id; EListError when another object than the record's item holds it.
    virtual TItemBase* FindItem();
    // Every id the record names.
    std::vector<const TNamedId*> NamedIds() const;
    // The item, which it names by `from`, answers to another id now.
    void Rename(TItemBase& item, uint32_t from);
    // An undo recreated the item it named by `id`, which went: the recreated
    // one is its item now.
    void Reborn(uint32_t id, TItemBase* item);

protected:
    virtual void CollectIds(std::vector<TNamedId*>& ids);
    // The item under a named id, as FindItem.
    static TItemBase* Found(const TNamedId& n);
    TNamedId item_;
};

// A parameter change: the snapshot the item took before the edit.
class TUndoChange : public TUndoItem {
public:
    explicit TUndoChange(TItemBase* item);
    void Restore() override;
};

// A move: the item goes back into its former parent, before its former next
// sibling (an item in no list is left to its owner).
class TUndoRestruct : public TUndoItem {
public:
    explicit TUndoRestruct(TItemBase* item);
    uint32_t ParentId() const { return parent_.Id(); }
    uint32_t NextId() const { return next_.Id(); }  // 0: it was the last child
    void Restore() override;

protected:
    void CollectIds(std::vector<TNamedId*>& ids) override;
    TNamedId parent_;
    TNamedId next_;
};

// A deletion: the item's record and the ids of its whole subtree, so the
// recreated items answer to their old ids and later records find them.
class TUndoDelete : public TUndoRestruct {
public:
    explicit TUndoDelete(TItemBase* item);
    ~TUndoDelete() override;
    TItemBase* FindItem() override;
    void Restore() override;

protected:
    void CollectIds(std::vector<TNamedId*>& ids) override;

private:
    std::vector<TNamedId> ids_;
    std::unique_ptr<TItemBase> recreated_;
};

// An addition: undoing it removes the item from its list and frees it.
class TUndoAdd : public TUndoItem {
public:
    using TUndoItem::TUndoItem;
    void Restore() override;
};

// A script gives the item another id (its Id): only an id nothing has named
// (no object holds it, the counter has not handed it out, no undo record
// names it) and never 0, so that no record, display element or script that
// knew an id finds another object under it; every undo record names the item
// by its new id then. EListError for any other id.
void ChangeItemId(TItemBase& item, uint32_t id);

// The records of one user action, undone newest first.
class TUndoGroup : public TUndoBase {
public:
    TUndoGroup();
    ~TUndoGroup() override;
    TUndoList* UndoList() const { return list_.get(); }
    bool Holds(const TUndoList* list) const override;
    // Restores every record; one that fails is dropped and the others still
    // run; the first failure is raised at the end.
    void Restore() override;

private:
    std::unique_ptr<TUndoList> list_;
};

// Owns its records; keeps at most MaxCount, dropping the oldest.
class TUndoList : public TObject {
public:
    TUndoList();  // MaxCount from the setting MaxUndoCount
    explicit TUndoList(int32_t maxCount) : MaxCount(maxCount) {}
    virtual ~TUndoList() = default;
    TUndoList(const TUndoList&) = delete;
    TUndoList& operator=(const TUndoList&) = delete;

    int32_t MaxCount;
    // The document's: a record restores only items inside it (found by id, an
    // item of another document or of none may carry the id); a failing
    // record raises EListError. A group's list undone inside it keeps it.
    TItemScope Scope;
    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    TUndoBase* Items(int32_t i) const { return records_.at(static_cast<size_t>(i)).get(); }
    // Raises EListError for a record a list holds already, or one that holds
    // this list (a group pushed into its own records): that record is left
    // to its owner, not freed.
    void Push(std::unique_ptr<TUndoBase> record);
    bool Holds(const TUndoList* list) const;
    // Restores the newest record and frees it; a record whose restore fails is
    // freed as well (its error passes on once), so it never blocks later undos.
    void Undo();
    void Clear() { records_.clear(); }

private:
    std::deque<std::unique_ptr<TUndoBase>> records_;
};

}  // namespace kv
