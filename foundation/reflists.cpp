/*
 * Links nodes into doubly linked lists that own them, writes and reads such lists by class name,
 * and keeps a bounded stack of untyped pointers. Apart from Reset, each placement ends in
 * LinkAfter and each removal in Unlink, which keep parent, neighbours, ends and size in step. The
 * node methods only forward to the list concerned. Reading goes from Load through ReadRefNode to
 * the registry, so classes have to be registered before a stream is loaded.
 */
#include "foundation/reflists.h"

#include <memory>

namespace kv {

// --- TRefNode -------------------------------------------------------------------

TRefNode::~TRefNode() { RemoveIt(); }

void TRefNode::AppendTo(TRefList* list) {
    if (list) list->Append(this);
}

void TRefNode::InsertIn(TRefList* list) {
    if (list) list->Insert(this);
}

// The list is taken from `node`, so this also moves a node over from another list. If `node` is in
// no list, this node stays where it is.
void TRefNode::PlaceAfterNode(TRefNode* node) {
    if (node && node->parent_) node->parent_->PlaceAfter(this, node);
}

void TRefNode::PlaceBeforeNode(TRefNode* node) {
    if (node && node->parent_) node->parent_->PlaceBefore(this, node);
}

void TRefNode::RemoveIt() {
    if (parent_) parent_->Remove(this);
}

// --- TRefNodeRegistry -------------------------------------------------------------

void TRefNodeRegistry::Register(std::string_view className, TRefNodeFactory factory) {
    for (auto& e : entries_)
        if (SameText(e.first, className)) {
            e.second = std::move(factory);
            return;
        }
    entries_.emplace_back(std::string(className), std::move(factory));
}

bool TRefNodeRegistry::Contains(std::string_view className) const {
    for (const auto& e : entries_)
        if (SameText(e.first, className)) return true;
    return false;
}

std::unique_ptr<TRefNode> TRefNodeRegistry::Create(std::string_view className) const {
    for (const auto& e : entries_)
        if (SameText(e.first, className)) return std::unique_ptr<TRefNode>(e.second ? e.second() : nullptr);
    return nullptr;
}

TRefNodeRegistry& RefListNodeClasses() {
    static TRefNodeRegistry registry;
    return registry;
}

// --- TRefList ---------------------------------------------------------------------

TRefList::~TRefList() { Clear(); }

// Checks nothing: the caller has made sure the node is in this list. A missing neighbour means the
// node is at that end, so head_ or tail_ moves instead.
void TRefList::Unlink(TRefNode* node) {
    if (node->prev_) node->prev_->next_ = node->next_;
    else head_ = node->next_;
    if (node->next_) node->next_->prev_ = node->prev_;
    else tail_ = node->prev_;
    node->parent_ = nullptr;
    node->next_ = nullptr;
    node->prev_ = nullptr;
    --size_;
}

// `after` has to be null or a node of this list other than `node`, since its next_ is read after
// `node` has been taken out.
void TRefList::LinkAfter(TRefNode* node, TRefNode* after) {
    // A node still in a list is taken out first, so no two lists share it.
    if (node->parent_) node->parent_->Remove(node);
    node->parent_ = this;
    node->prev_ = after;
    node->next_ = after ? after->next_ : head_;
    if (node->next_) node->next_->prev_ = node;
    else tail_ = node;
    if (after) after->next_ = node;
    else head_ = node;
    ++size_;
}

void TRefList::Clear() {
    while (tail_) {
        TRefNode* n = tail_;
        // Unlinked before the delete, so that ~TRefNode finds no parent and does not call Remove
        // again.
        Unlink(n);
        delete n;
    }
}

void TRefList::Reset() {
    // The nodes keep their chain for the new owner but no longer name this
    // list, so freeing or relinking one later cannot reach into it.
    for (TRefNode* p = head_; p; p = p->next_) p->parent_ = nullptr;
    head_ = nullptr;
    tail_ = nullptr;
    size_ = 0;
}

void TRefList::Append(TRefNode* node) {
    if (!node) return;
    // Taken out before tail_ is read: a node that is the tail already would otherwise be linked
    // after itself.
    if (node->parent_ == this) Remove(node);
    LinkAfter(node, tail_);
}

void TRefList::Insert(TRefNode* node) {
    if (!node) return;
    if (node->parent_ == this) Remove(node);
    LinkAfter(node, nullptr);
}

void TRefList::PlaceAfter(TRefNode* node, TRefNode* after) {
    if (!node || node == after) return;
    if (!after) return Insert(node);
    if (after == tail_) return Append(node);
    if (after->parent_ != this) return;  // the reference node is not ours: nowhere to link
    if (node->parent_) node->parent_->Remove(node);
    LinkAfter(node, after);
}

void TRefList::PlaceBefore(TRefNode* node, TRefNode* before) {
    if (!node || node == before) return;
    if (!before || before == head_) return Insert(node);
    if (before->parent_ != this) return;
    // Has to come before before->prev_ is read, which may be the node itself. In A B C, placing B
    // before C first leaves A C, so prev_ is A and B goes back between them.
    if (node->parent_) node->parent_->Remove(node);
    LinkAfter(node, before->prev_);
}

void TRefList::Remove(TRefNode* node) {
    // Only a node of this list is unlinked; anything else would corrupt both lists.
    if (!node || size_ == 0 || node->parent_ != this) return;
    Unlink(node);
}

void TRefList::Delete(TRefNode* node) {
    if (!node) return;
    // Does nothing for a node of another list; the delete still frees it, and its destructor takes
    // it out of that list.
    Remove(node);
    delete node;
}

TRefNode* TRefList::Nth(int n) const {
    if (n <= 0) return nullptr;
    TRefNode* p = head_;
    while (p && --n > 0) p = p->next_;
    return p;
}

int TRefList::Posn(const TRefNode* node) const {
    if (!node || node->parent_ != this) return 0;
    int i = 1;
    for (TRefNode* p = head_; p; p = p->next_, ++i)
        if (p == node) return i;
    return 0;
}

void TRefList::Reverse() {
    if (size_ <= 0) return;
    // The old tail stays put while the node before it is moved to the end, until the tail is the
    // head: A B C becomes A C B, then C B A. Each node's own Reverse runs once on the way.
    TRefNode* t = tail_;
    t->Reverse();
    while (t != head_) {
        TRefNode* p = t->prev_;
        Remove(p);
        p->Reverse();
        Append(p);
    }
}

std::unique_ptr<TRefList> TRefList::Split(TRefNode* node) {
    std::unique_ptr<TRefList> out(CreateNew());
    if (node && node->parent_ == this) {
        while (node) {
            // Read first, because Remove clears next_.
            TRefNode* next = node->next_;
            Remove(node);
            out->Append(node);
            node = next;
        }
    }
    return out;
}

void TRefList::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TRefList*>(dest);
    if (!d) throw EInvalidCast("Invalid class typecast");
    // Has to precede Clear, which would empty the source.
    if (d == this) return;
    d->Clear();
    for (TRefNode* p = head_; p; p = p->next_) {
        std::unique_ptr<TRefNode> copy(p->CreateNew());
        copy->Assign(p);
        d->Append(copy.release());
    }
}

void TRefList::Load(TStream& s) {
    Clear();
    int32_t count = s.ReadInt32();
    // every node carries at least its one-byte class tag
    if (count < 0) throw EReadError("Stream read error");
    s.CheckAvailable(count);
    const TRefNodeRegistry& allowed = NodeClasses();
    for (int32_t i = 0; i < count; ++i) Append(ReadRefNode(s, allowed));
}

void TRefList::Store(TStream& s) {
    s.WriteInt32(size_);
    for (TRefNode* p = head_; p; p = p->next_) WriteRefNode(s, p);
}

// --- tagged node stream -----------------------------------------------------------

void WriteRefNode(TStream& s, TRefNode* node) {
    KV_CHECK(node != nullptr);
    s.WriteShortString(node->ClassName());
    node->Store(s);
}

TRefNode* ReadRefNode(TStream& s, const TRefNodeRegistry& allowed) {
    std::string name = s.ReadShortString();
    // Held by the unique_ptr until Load has returned, so a node whose data cannot be read is freed
    // when the exception passes.
    std::unique_ptr<TRefNode> node = allowed.Create(name);
    if (!node) throw EClassNotFound("Class " + name + " not found");
    node->Load(s);
    return node.release();
}

// --- TPointerStack ----------------------------------------------------------------

TPointerStack::TPointerStack(int capacity) {
    if (capacity < 0 || capacity > MaxStackSize) throw ERootError("PointerStack: Max > MaxStackSize");
    items_.assign(static_cast<size_t>(capacity), nullptr);
    size_ = static_cast<uint16_t>(capacity);
}

bool TPointerStack::Resize(int capacity) {
    if (capacity < 0 || capacity > MaxStackSize) throw ERootError("PointerStack: Max > MaxStackSize");
    std::vector<void*> fresh(static_cast<size_t>(capacity), nullptr);
    // Entries above the new capacity are dropped. The new array is allocated before this point, so
    // a failed allocation leaves the stack as it was.
    if (sp_ > capacity) sp_ = static_cast<uint16_t>(capacity);
    for (int i = 0; i < sp_; ++i) fresh[i] = items_[i];
    items_ = std::move(fresh);
    size_ = static_cast<uint16_t>(capacity);
    return true;
}

void TPointerStack::Push(void* p) {
    if (sp_ >= size_) {
        // From empty the capacity goes 8, 16 and so on to 8192; the next step is MaxStackSize,
        // since doubling again would give 16384, above the limit of 16380. A full stack of that
        // size throws before anything is stored.
        int cap;
        if (size_ == 0) cap = 8;
        else if (size_ > MaxStackSize - 1) throw ERootError("PointerStack: Size > MaxStackSize");
        else if (size_ < 8190) cap = size_ * 2;
        else cap = MaxStackSize;
        Resize(cap);
    }
    items_[sp_++] = p;
}

void* TPointerStack::Pop() {
    if (sp_ == 0) return nullptr;
    return items_[--sp_];
}

void* TPointerStack::PeekTop() const { return sp_ == 0 ? nullptr : items_[sp_ - 1]; }

void* TPointerStack::Peek(int index) const {
    if (index < 1 || index > size_) return nullptr;
    return items_[index - 1];
}

void TPointerStack::Poke(void* p, int index) {
    // Bounded by the capacity, not by sp_, so it may write above the top; sp_ stays, and a later
    // Push overwrites such a slot.
    if (index >= 1 && index <= size_) items_[index - 1] = p;
}

uint16_t TPointerStack::GetStatus() {
    uint16_t s = status_;
    status_ = 0;
    return s;
}

}  // namespace kv
