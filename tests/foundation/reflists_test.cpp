/*
 * Exercises an owning doubly linked list of nodes and a stack of raw pointers. The tests build
 * lists through Fill, change them, and read them back with Values as plain int vectors in
 * head-to-tail order. Ownership is followed through a death counter that the nodes share, so a
 * leak or a double delete shows as a wrong count. For streaming, the list class supplies the
 * registry that decides which node classes a load accepts, and a class must be registered there
 * before a list holding it can be loaded.
 */
#include "tests/foundation/hexfixture.h"
#include "foundation/reflists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// A node that carries one int32 and counts its reversals and deaths.
class TTestNode : public TRefNode {
    KV_REFNODE_CLASS(TTestNode)
public:
    TTestNode() = default;
    explicit TTestNode(int v, int* deaths = nullptr) : value(v), deaths_(deaths) {}
    ~TTestNode() override {
        // The counter is borrowed, so it must outlive the node; nodes made without one die
        // uncounted.
        if (deaths_) ++*deaths_;
    }
    void Load(TStream& s) override { value = s.ReadInt32(); }
    void Store(TStream& s) override { s.WriteInt32(value); }
    void Reverse() override { ++reversed; }
    void AssignTo(TPersistent* dest) override {
        auto* d = dynamic_cast<TTestNode*>(dest);
        // A target of another class goes to the base, which is where a copy that makes no sense
        // gets refused.
        if (!d) return TRefNode::AssignTo(dest);
        // The counter pointer and the reversal count stay behind, so the death of a copy does not
        // disturb the count kept for its source.
        d->value = value;
    }
    int value = 0;
    int reversed = 0;

private:
    int* deaths_ = nullptr;
};

// Has no AssignTo of its own and is not put in the test registry, so it serves as the node that
// can be neither copied nor loaded.
class TOtherNode : public TRefNode {
    KV_REFNODE_CLASS(TOtherNode)
};

// A list kind with its own allow-list, as a contour has.
TRefNodeRegistry& TestNodeClasses() {
    // One registry for the whole process: what one test registers is still there for the next.
    static TRefNodeRegistry r;
    return r;
}
class TTestList : public TRefList {
    KV_PERSISTENT_CLASS(TTestList)
public:
    // The caller owns the new list. Returning the same class is what lets the rest of a split keep
    // its kind.
    TRefList* CreateNew() const override { return new TTestList; }
    const TRefNodeRegistry& NodeClasses() const override { return TestNodeClasses(); }
};

std::vector<int> Values(const TRefList& l) {
    std::vector<int> v;
    // The cast is unchecked, so pass in lists made up of TTestNode alone.
    for (TRefNode* p = l.Head(); p; p = p->Next()) v.push_back(static_cast<TTestNode*>(p)->value);
    return v;
}

void Fill(TRefList& l, std::initializer_list<int> vals, int* deaths = nullptr) {
    // The list takes ownership of the node and deletes it later, unless it is removed or forgotten
    // first.
    for (int v : vals) l.Append(new TTestNode(v, deaths));
}

}  // namespace

TEST(RefList, ListOwnsRemoveUnlinksResetForgets) {
    // Declared outside the block so that it outlives the list, whose destructor still counts into
    // it: 1 removed and deleted, 1 deleted directly, 1 through Delete and 2 left at the end make
    // 5.
    int deaths = 0;
    {
        TRefList l;
        Fill(l, {1, 2, 3}, &deaths);
        TRefNode* mid = l.Nth(2);
        l.Remove(mid);
        EXPECT_EQ(l.Size(), 2);
        EXPECT_EQ(mid->Parent(), nullptr);
        EXPECT_EQ(mid->Next(), nullptr);
        EXPECT_EQ(deaths, 0);
        delete mid;  // a free node is the caller's
        EXPECT_EQ(deaths, 1);

        TRefNode* first = l.Head();
        delete first;  // the destructor unlinks
        EXPECT_EQ(l.Size(), 1);
        EXPECT_EQ(Values(l), std::vector<int>{3});
        EXPECT_EQ(l.Head(), l.Tail());
        EXPECT_EQ(l.Head()->Prev(), nullptr);

        l.Delete(l.Head());
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(l.Size(), 0);
        EXPECT_EQ(l.Head(), nullptr);

        Fill(l, {7, 8}, &deaths);
    }
    EXPECT_EQ(deaths, 5);  // the destructor freed the rest

    TRefList taken;
    Fill(taken, {1, 2}, &deaths);
    // Ownership is taken before Reset, because Reset frees nothing and the two nodes would
    // otherwise leak.
    std::unique_ptr<TRefNode> a(taken.Head()), b(taken.Tail());
    taken.Reset();
    EXPECT_EQ(taken.Size(), 0);
    EXPECT_EQ(taken.Head(), nullptr);
    EXPECT_EQ(a->Next(), b.get());  // forgotten, not unlinked
    EXPECT_EQ(a->Parent(), nullptr);  // but no longer pointing at the list
    Fill(taken, {3});
    b.reset();  // must not touch the list that forgot it
    EXPECT_EQ(Values(taken), std::vector<int>{3});
    TRefList other;
    other.Append(a.release());
    EXPECT_EQ(other.Size(), 1);
    EXPECT_EQ(other.Head()->Next(), nullptr);
}

TEST(RefList, PlacingAndCounting) {
    TRefList l;
    Fill(l, {1, 2, 3});
    auto* n4 = new TTestNode(4);
    l.PlaceAfter(n4, l.Tail());
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4}));
    l.PlaceBefore(new TTestNode(0), l.Head());
    EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2, 3, 4}));
    // A null anchor means the front of the list, not its end.
    l.PlaceAfter(new TTestNode(9), nullptr);
    EXPECT_EQ(Values(l), (std::vector<int>{9, 0, 1, 2, 3, 4}));
    auto* n5 = new TTestNode(5);
    // Positions count from 1, so Nth(3) is the node holding 1 and the 5 lands between 1 and 2.
    n5->PlaceAfterNode(l.Nth(3));
    EXPECT_EQ(Values(l), (std::vector<int>{9, 0, 1, 5, 2, 3, 4}));
    l.PlaceAfter(n4, n4);  // itself: nothing
    EXPECT_EQ(l.Size(), 7);
    // moving a node that is in the list: it is taken out first
    l.PlaceBefore(n4, l.Head());
    EXPECT_EQ(Values(l), (std::vector<int>{4, 9, 0, 1, 5, 2, 3}));
    EXPECT_EQ(l.Size(), 7);

    EXPECT_EQ(l.Nth(1), l.Head());
    EXPECT_EQ(l.Nth(l.Size()), l.Tail());
    EXPECT_EQ(l.Nth(l.Size() + 1), nullptr);
    EXPECT_EQ(l.Nth(0), nullptr);
    EXPECT_EQ(l.Posn(n5), 5);
    // Lives on the stack, so it must not be put in a list, which would delete it.
    TTestNode free(1);
    EXPECT_EQ(l.Posn(&free), 0);
    EXPECT_EQ(l.Posn(nullptr), 0);

    // a node of another list moved here leaves the other list whole
    TRefList other;
    Fill(other, {10, 11});
    TRefNode* ten = other.Head();
    l.Append(ten);
    EXPECT_EQ(other.Size(), 1);
    EXPECT_EQ(Values(other), std::vector<int>{11});
    EXPECT_EQ(ten->Parent(), &l);
    // Had the node been unlinked here, the size of one of the two lists would be wrong: l holds
    // its 7 nodes plus the one moved in.
    l.Remove(other.Head());  // not ours: ignored
    EXPECT_EQ(other.Size(), 1);
    EXPECT_EQ(l.Size(), 8);
}

TEST(RefList, ReverseAndSplit) {
    TRefList empty;
    empty.Reverse();
    EXPECT_EQ(empty.Size(), 0);

    TRefList one;
    Fill(one, {1});
    one.Reverse();
    // The node itself is reversed too, even when there is no order to change.
    EXPECT_EQ(static_cast<TTestNode*>(one.Head())->reversed, 1);

    TRefList l;
    Fill(l, {1, 2, 3, 4});
    l.Reverse();
    EXPECT_EQ(Values(l), (std::vector<int>{4, 3, 2, 1}));
    for (TRefNode* p = l.Head(); p; p = p->Next()) EXPECT_EQ(static_cast<TTestNode*>(p)->reversed, 1);
    EXPECT_EQ(l.Head()->Prev(), nullptr);
    EXPECT_EQ(l.Tail()->Next(), nullptr);

    TTestList tl;
    Fill(tl, {1, 2, 3, 4});
    // The named node and all after it move to a new list that the caller owns; splitting at the
    // head empties the source, and splitting at null gives an empty list, not a null pointer.
    std::unique_ptr<TRefList> rest(tl.Split(tl.Nth(3)));
    EXPECT_NE(dynamic_cast<TTestList*>(rest.get()), nullptr);
    EXPECT_EQ(Values(tl), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(*rest), (std::vector<int>{3, 4}));
    std::unique_ptr<TRefList> all(tl.Split(tl.Head()));
    EXPECT_EQ(tl.Size(), 0);
    EXPECT_EQ(Values(*all), (std::vector<int>{1, 2}));
    std::unique_ptr<TRefList> none(tl.Split(nullptr));
    EXPECT_EQ(none->Size(), 0);
}

TEST(RefList, AssignCopiesNodesOfTheSameClass) {
    TRefList src, dst;
    Fill(src, {5, 6});
    Fill(dst, {1});
    // The 1 held before is replaced, not added to, and the new nodes are separate objects.
    dst.Assign(&src);
    EXPECT_EQ(Values(dst), (std::vector<int>{5, 6}));
    EXPECT_NE(dst.Head(), src.Head());
    TTestNode n;
    EXPECT_THROW(src.AssignTo(&n), EInvalidCast);
    TRefList withOther;
    withOther.Append(new TOtherNode);
    EXPECT_THROW(dst.Assign(&withOther), EConvertError);  // the node class knows no copy
}

TEST(RefList, StreamTagsEachNodeWithItsClassName) {
    // Repeated in the next test so that either can run alone; when both run in one process, the
    // second registration must be accepted.
    TestNodeClasses().Register<TTestNode>();
    TTestList l;
    Fill(l, {1, 2});
    TMemoryStream s;
    l.Store(s);
    // A 4-byte count, then for each node a length byte, the class name and what its Store wrote: 4
    // + 2 * (1 + 9 + 4) = 32 bytes.
    EXPECT_EQ(Hex(s.Bytes()),
              "02 00 00 00 "
              "09 54 54 65 73 74 4e 6f 64 65 01 00 00 00 "
              "09 54 54 65 73 74 4e 6f 64 65 02 00 00 00");
    // Storing leaves the position at the end, where a load would find nothing to read.
    s.SetPosition(0);
    TTestList back;
    back.Load(s);
    EXPECT_EQ(Values(back), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.Remaining(), 0);

    TMemoryStream e;
    TTestList none;
    none.Store(e);
    EXPECT_EQ(Hex(e.Bytes()), "00 00 00 00");
    e.SetPosition(0);
    // The list still holds two nodes here, so this also shows that loading replaces the old
    // content.
    back.Load(e);
    EXPECT_EQ(back.Size(), 0);
}

TEST(RefList, HostileStreamsAreReadErrors) {
    TestNodeClasses().Register<TTestNode>();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The lengths are given because the bytes contain zeros, at which a plain C string would end.
    // With a wrong length a case would test a different cut: 4 + 1 + 9 + 2 = 16 stops halfway
    // through the node's int32.
    const Case cases[] = {
        {"empty", std::string()},
        {"short count", std::string("\x02\x00", 2)},
        {"huge count", std::string("\xff\xff\xff\x7f\x00", 5)},
        {"negative count", std::string("\xff\xff\xff\xff", 4)},
        {"tag cut short", std::string("\x01\x00\x00\x00\x09TTest", 10)},
        {"node data cut short", std::string("\x01\x00\x00\x00\x09TTestNode\x01\x00", 16)},
        {"class not allowed here", std::string("\x01\x00\x00\x00\x0aTOtherNode", 15)},
        {"class unknown", std::string("\x01\x00\x00\x00\x07TKontur", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s(c.bytes);
        TTestList l;
        EXPECT_THROW(l.Load(s), EReadError);
    }
    // a plain list accepts only what was registered for plain lists
    TMemoryStream s(std::string("\x01\x00\x00\x00\x09TTestNode\x01\x00\x00\x00", 18));
    // The bytes are complete and well formed, so the refusal comes from the class alone: TTestNode
    // is registered for TTestList, not for TRefList.
    TRefList plain;
    EXPECT_THROW(plain.Load(s), EClassNotFound);
}

TEST(PointerStack, GrowsByDoublingUpToTheLimit) {
    TPointerStack st(0);
    EXPECT_EQ(st.Size(), 0);
    int x;
    st.Push(&x);
    // Size is the capacity, while SP is the number of entries; a stack made with 0 gets its first
    // 8 slots on the first push.
    EXPECT_EQ(st.Size(), 8);
    for (int i = 0; i < 8; ++i) st.Push(&x);
    // The ninth entry no longer fits in 8 slots, so the capacity doubles.
    EXPECT_EQ(st.Size(), 16);
    while (st.SP() < TPointerStack::MaxStackSize) st.Push(&x);
    EXPECT_EQ(st.Size(), TPointerStack::MaxStackSize);
    try {
        st.Push(&x);
        // FAIL returns from the test, so it is reached only when the push did not throw.
        FAIL();
    } catch (const ERootError& e) {
        EXPECT_STREQ(e.what(), "PointerStack: Size > MaxStackSize");
    }
    try {
        TPointerStack big(16381);
        FAIL();
    } catch (const ERootError& e) {
        EXPECT_STREQ(e.what(), "PointerStack: Max > MaxStackSize");
    }
    EXPECT_THROW(st.Resize(20000), ERootError);
}

TEST(PointerStack, PushPopPeekPoke) {
    TPointerStack st(4);
    int a, b, c;
    EXPECT_EQ(st.Pop(), nullptr);
    EXPECT_EQ(st.PeekTop(), nullptr);
    st.Push(&a);
    st.Push(&b);
    st.Push(&c);
    EXPECT_EQ(st.Pop(), &c);
    EXPECT_EQ(st.PeekTop(), &b);
    // Pop lowers SP but leaves the slot as it was, and Peek checks against the capacity, not SP.
    // Slots count from 1, so 0 and 5 are outside a stack of 4 and give null.
    EXPECT_EQ(st.Peek(3), &c);  // stale entry above SP
    EXPECT_EQ(st.Peek(4), nullptr);
    EXPECT_EQ(st.Peek(0), nullptr);
    EXPECT_EQ(st.Peek(5), nullptr);
    // Writes a slot above SP without raising SP, so the entry does not become the top.
    st.Poke(&a, 4);
    EXPECT_EQ(st.Peek(4), &a);
    st.Poke(&a, 5);  // beyond capacity: nothing
    // Shrinking below the 2 entries in use cuts SP down to the new capacity, which leaves the
    // first one pushed on top.
    st.Resize(1);
    EXPECT_EQ(st.SP(), 1);
    EXPECT_EQ(st.PeekTop(), &a);
    st.Error(7);
    // Reading the status also clears it, so the second read gives 0.
    EXPECT_EQ(st.GetStatus(), 7);
    EXPECT_EQ(st.GetStatus(), 0);
    st.Clear();
    EXPECT_TRUE(st.IsEmpty());
}
