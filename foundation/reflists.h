// Intrusive doubly linked lists whose nodes know their list, their
// class-name-tagged stream form, and a bounded stack of untyped references.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/classes.h"
#include "foundation/sysutils.h"

namespace kv {

KV_DECLARE_EXCEPTION(ERootError, Exception);
KV_DECLARE_EXCEPTION(EInvalidCast, Exception);     // "Invalid class typecast"
KV_DECLARE_EXCEPTION(EClassNotFound, EReadError);  // a stream names a class its list does not accept

class TRefList;

// A list node. Nodes are owned by the list they are in; a free node by whoever made it.
// Node classes name themselves with KV_REFNODE_CLASS (class name, virtual constructor).
class TRefNode : public TPersistent {
    KV_PERSISTENT_CLASS(TRefNode)
public:
    TRefNode() = default;
    ~TRefNode() override;  // unlinks itself from its list first
    TRefNode(const TRefNode&) = delete;
    TRefNode& operator=(const TRefNode&) = delete;

    // Virtual constructor: a new free node of this node's class.
    virtual TRefNode* CreateNew() const { return new TRefNode; }
    // The node's own data; the base reads and writes nothing. Override as a pair.
    virtual void Load(TStream& s) {}
    virtual void Store(TStream& s) {}

    virtual void AppendTo(TRefList* list);
    virtual void InsertIn(TRefList* list);
    virtual void PlaceAfterNode(TRefNode* node);
    virtual void PlaceBeforeNode(TRefNode* node);
    virtual void RemoveIt();  // unlinks without freeing
    virtual void Reverse() {}

    TRefList* Parent() const { return parent_; }
    TRefNode* Next() const { return next_; }
    TRefNode* Prev() const { return prev_; }

private:
    friend class TRefList;
    TRefList* parent_ = nullptr;
    TRefNode* next_ = nullptr;
    TRefNode* prev_ = nullptr;
};

// Declares the class name and the virtual constructor of a node class
// (needs a default constructor). Use instead of KV_PERSISTENT_CLASS.
#define KV_REFNODE_CLASS(Name)                                   \
    KV_PERSISTENT_CLASS(Name)                                    \
public:                                                          \
    ::kv::TRefNode* CreateNew() const override { return new Name; } \
                                                                 \
private:

using TRefNodeFactory = std::function<TRefNode*()>;

// The node classes one kind of list may recreate from a stream: an allow-list
// filled by explicit registration calls at start-up, looked up by class name
// ignoring case. A name not registered here is never constructed.
class TRefNodeRegistry {
public:
    void Register(std::string_view className, TRefNodeFactory factory);  // replaces a present name
    template <class T>
    void Register() {
        Register(T::StaticClassName(), [] { return static_cast<TRefNode*>(new T); });
    }
    bool Contains(std::string_view className) const;
    // A new node of the class, or none when the class is not registered.
    std::unique_ptr<TRefNode> Create(std::string_view className) const;
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    std::vector<std::pair<std::string, TRefNodeFactory>> entries_;
};

// Node classes a plain TRefList reads back (empty until start-up registers some).
TRefNodeRegistry& RefListNodeClasses();

// A list that owns its nodes: Clear, Delete and the destructor free them;
// Remove only unlinks; Reset forgets them (the caller has taken them over).
class TRefList : public TPersistent {
    KV_PERSISTENT_CLASS(TRefList)
public:
    TRefList() = default;
    ~TRefList() override;  // Clear
    TRefList(const TRefList&) = delete;
    TRefList& operator=(const TRefList&) = delete;

    // Virtual constructor: a new empty list of this list's class.
    virtual TRefList* CreateNew() const { return new TRefList; }
    // The node classes Load may construct; a list class overrides it with its own allow-list.
    virtual const TRefNodeRegistry& NodeClasses() const { return RefListNodeClasses(); }
    // Whether a node of that class may be in the list (a contour holds only
    // elements); what links nodes in from outside (a script) asks first.
    virtual bool Accepts(const TRefNode* node) const { return true; }

    // Stream form: int32 count, then each node tagged with its class name.
    // Load clears the list first; on failure the nodes read so far stay in it.
    virtual void Load(TStream& s);
    virtual void Store(TStream& s);

    // Destination must be a TRefList (EInvalidCast); it gets copies made with
    // CreateNew and Assign, in order.
    void AssignTo(TPersistent* dest) override;

    virtual void Clear();
    virtual void Reset();
    virtual void Append(TRefNode* node);
    virtual void Insert(TRefNode* node);
    virtual void PlaceAfter(TRefNode* node, TRefNode* after);
    virtual void PlaceBefore(TRefNode* node, TRefNode* before);
    virtual void Delete(TRefNode* node);
    virtual void Remove(TRefNode* node);
    virtual TRefNode* Nth(int n) const;      // 1-based; nullptr outside 1..Size
    virtual int Posn(const TRefNode* node) const;  // 1-based; 0 when not in this list
    virtual void Reverse();
    // Moves `node` and everything after it into a new list of this class.
    std::unique_ptr<TRefList> Split(TRefNode* node);

    TRefNode* Head() const { return head_; }
    TRefNode* Tail() const { return tail_; }
    int32_t Size() const { return size_; }

private:
    void Unlink(TRefNode* node);
    void LinkAfter(TRefNode* node, TRefNode* after);  // after == nullptr: at the head
    TRefNode* head_ = nullptr;
    TRefNode* tail_ = nullptr;
    int32_t size_ = 0;
};

// Writes the node's class name as a short string, then the node's Store.
void WriteRefNode(TStream& s, TRefNode* node);
// Reads a class name and constructs that node with its Load, choosing only from
// `allowed`; any other name raises EClassNotFound (an EReadError). The caller
// owns the node (a raw pointer, as lists and scripts take nodes over as such).
TRefNode* ReadRefNode(TStream& s, const TRefNodeRegistry& allowed);

// A bounded, growable stack of untyped references (1-based positions).
class TPointerStack : public TPersistent {
    KV_PERSISTENT_CLASS(TPointerStack)
public:
    static constexpr int MaxStackSize = 16380;

    explicit TPointerStack(int capacity);  // ERootError above MaxStackSize
    bool Resize(int capacity);             // keeps the first SP entries
    void Push(void* p);
    void* Pop();
    void* PeekTop() const;
    void* Peek(int index) const;  // any slot up to the capacity, stale ones too
    void Poke(void* p, int index);
    void Clear() { sp_ = 0; }
    bool IsEmpty() const { return sp_ == 0; }
    uint16_t SP() const { return sp_; }
    uint16_t Size() const { return size_; }
    uint16_t GetStatus();  // returns the status word and resets it
    virtual void Error(uint16_t code) { status_ = code; }

private:
    std::vector<void*> items_;
    uint16_t sp_ = 0;
    uint16_t size_ = 0;
    uint16_t status_ = 0;
};

}  // namespace kv
