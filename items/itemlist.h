// The owning child list of an item and the item that holds one: children in
// order, stored as item records, and the operations a whole subtree undergoes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "items/typebase.h"

namespace kv {

class TItemBaseList;

// Owns its children: deleting a node frees the item (DeleteItem takes it out
// without freeing), Clear frees all. Items are found by identity.
class TItemList : public TObject {
public:
    // A list its parent item owns (the item's children, a contour's profile)
    // goes with the item; any other (one a script made) outlives it and then
    // has no parent item.
    enum class TParentLink { Owner, Weak };
    explicit TItemList(TItemBaseList* parentItem, TParentLink link = TParentLink::Owner);
    virtual ~TItemList();
    TItemList(const TItemList&) = delete;
    TItemList& operator=(const TItemList&) = delete;

    TItemBaseList* ParentItem() const { return parentLive_ && !parentLive_->alive ? nullptr : parentItem_; }
    // A list a script made under an item that went since is read, not worked on.
    const char* GoneLink() const noexcept override {
        return parentLive_ && !parentLive_->alive ? "its parent item is gone" : nullptr;
    }
    // The top of the structure that owns the list: the item at the root of the
    // tree its owning chain leads to, or the first list on the way that no item
    // owns (one a script made, whatever its parent). Two lists with one top
    // belong to one structure.
    const TObject* Top() const;
    // The same for an item: its list's top, or the item itself in no list.
    static const TObject* TopOf(const TItemBase* item);
    // Every way an item leaves a tree ends here: the root of the structure
    // `top` heads hears of it once (ItemLeftTree), before anything else of the
    // tree changes. A list calls it for its children; an item that keeps a part
    // outside every list (the panel program's panel, a text's outline) calls
    // it with its own top before it lets the part go.
    static void Left(const TObject* top, TItemBase* item);
    // Raises EListError when the item cannot be a child here: nothing, the
    // list's own item or one that holds it or that it was made under (a
    // cycle), a panel program root, or the panel its root holds. A child of
    // another list can move here.
    void CheckChild(const TItemBase* item) const;
    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    bool Contains(const TItemBase* item) const { return item && item->parentList_ == this; }
    TItemBase* First() const { return head_; }
    TItemBase* Last() const { return tail_; }
    TItemBase* Next(const TItemBase* item) const { return Contains(item) ? item->listNext_ : nullptr; }
    TItemBase* Prev(const TItemBase* item) const { return Contains(item) ? item->listPrev_ : nullptr; }
    TItemBase* Nth(int32_t index) const;  // 0-based; none outside the list
    int32_t IndexOf(const TItemBase* item) const;  // -1 when not in the list

    // Walks the children in order (forward) or backwards; stops at, and returns,
    // the first child for which the action answers false.
    TItemBase* Iterate(const std::function<bool(TItemBase*)>& action, bool forward = true) const;

    // Frees every child.
    void Clear();
    // Takes out an item that is being freed (its destructor calls this).
    void Unlink(TItemBase* item);

    // The element cursor of a group: none, or a child.
    TItemBase* Cursor() const { return cursor_; }
    void SetCursor(TItemBase* item) { cursor_ = Contains(item) ? item : nullptr; }

    // --- virtual operations, in slot order ---
    virtual void AddItem(TItemBase* item);
    virtual void AddSaugerPos(TStringList& lines, const TVektor& point);
    virtual void AddTraversenPos(TStringList& lines, const TVektor& point);
    virtual TItemBase* CanSnapIn(TItemBase* item, TVektor& point);
    virtual void DeleteItem(TItemBase* item);
    virtual void Draw(const TDrawTarget& target);
    virtual void EvaluateAll();
    virtual void InsertItem(TItemBase* item, TItemBase* before);
    virtual void Invalidate();
    virtual void Load(TStream& s);
    virtual void ReadData(TStreamer& container);
    virtual void Store(TStream& s);
    virtual void TurnAround(int32_t code);

    // Range-for over the children (do not add or remove while iterating).
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TItemBase*;
        using difference_type = std::ptrdiff_t;
        using pointer = TItemBase**;
        using reference = TItemBase*;
        explicit iterator(TItemBase* p) : p_(p) {}
        TItemBase* operator*() const { return p_; }
        iterator& operator++() {
            p_ = p_->listNext_;
            return *this;
        }
        bool operator==(const iterator& o) const { return p_ == o.p_; }
        bool operator!=(const iterator& o) const { return p_ != o.p_; }

    private:
        TItemBase* p_;
    };
    iterator begin() const { return iterator(head_); }
    iterator end() const { return iterator(nullptr); }

private:
    void Link(TItemBase* item, TItemBase* before);
    void UnlinkNode(TItemBase* item);
    void Adopt(TItemBase* item, TItemBase* before);
    // Takes the item out for a move into `to`, telling the tree the item
    // leaves only when `to` lies in another structure.
    void MoveOut(TItemBase* item, const TItemList* to);
    void Release(TItemBase* item);

    TItemBaseList* parentItem_;
    std::shared_ptr<ScriptLiveCell> parentLive_;  // a weak link: the parent item's life
    TItemBase* head_ = nullptr;
    TItemBase* tail_ = nullptr;
    TItemBase* cursor_ = nullptr;
    int32_t count_ = 0;
};

// An item with children.
class TItemBaseList : public TItemBase {
    KV_PERSISTENT_CLASS(TItemBaseList)
public:
    explicit TItemBaseList(TBaseObject* parent = nullptr);
    ~TItemBaseList() override;

    TItemList* Items() const { return items_; }

    void AcceptItemVisitor(IVisitor* visitor) override;
    void EvaluateAll() override;
    TItemBase* Invalidate() override;
    void ClearErrors() override;
    void AddSaugerPos(TStringList& lines, const TVektor& point) override;
    void AddTraversenPos(TStringList& lines, const TVektor& point) override;
    TItemBase* CanSnapIn(TItemBase* item, TVektor& point) override;
    void SetLayer(int32_t layer) override;
    void LayerChanged() override;
    void FindMaxVersion(int32_t& version) override;

    // Visits every child with the visitor's IItemVisitor; an exception of the
    // program's family raised for one child goes to its IItemVisitorError (when
    // it has one) and the walk goes on.
    void VisitChildren(IVisitor* visitor);

    // Told, on the root of a tree, that the item (with everything below it)
    // has left the tree: taken out, moved into another structure or being
    // freed. Nothing else of the tree has changed yet.
    virtual void ItemLeftTree(TItemBase* item) {}

private:
    TItemList* items_;
};

class IItemBaseListVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{0F71791A-6D38-44C0-AB40-78DEBDBA4794}";
    virtual void Visit(TItemBaseList* item) = 0;
};

}  // namespace kv
