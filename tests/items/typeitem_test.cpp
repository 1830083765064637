// Item lists and groups, the raw panel and the panel program root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/tracked.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/ncrecord.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/installation.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;
using test::TTestItem;

// Keeps every record it is given.
class TRecordTarget : public INcDrawTarget {
public:
    // Holds a copy of each record in the order of arrival, so a test can look at them after the
    // drawing call has returned.
    std::vector<TxParRec> records;
    bool Put(const TxParRec& r) override {
        records.push_back(r);
        return true;
    }
};

// Asks by id and not by pointer, because the object may already be freed. The id therefore has to
// be read while the object still lives.
bool Alive(uint32_t id) { return FindBaseObjectById(id) != nullptr; }

// Tells the two ways out of a group apart: DeleteElement only detaches the item, which stays alive
// without a list, while Empty frees what the group holds. The same item is put back in between, so
// one id shows both.
TEST_F(ItemTest, ListsOwnAndMoveTheirChildren) {
    TItemGruppe a, b;
    auto* item = new TTestItem();
    a.AddElement(item);
    a.Items()->AddItem(item);  // already there: nothing changes
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(item->ParentItem(), &a);
    b.AddElement(item);  // moves, not freed
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(item->ParentItem(), &b);

    // Taken now, because after Empty the item itself can no longer be read.
    const uint32_t id = item->Id();
    b.DeleteElement(item);
    EXPECT_TRUE(Alive(id));
    EXPECT_EQ(item->ParentList(), nullptr);
    b.AddElement(item);
    b.AddElement(new TTestItem());
    b.Empty();
    EXPECT_FALSE(Alive(id));
    EXPECT_TRUE(b.GetIsEmpty());
    EXPECT_TRUE(b.DeleteIfEmpty());
}

// The root of a panel program hears once of every item that leaves it: taken
// out, deleted, emptied, moved into another structure or freed, a group with
// everything below it. A move within the program, or into it, is no leaving.
TEST_F(ItemTest, TheRootHearsOfEveryItemThatLeavesTheProgram) {
    struct Case {
        const char* what;
        // works on the root r, its group g (holding item a) and item b beside it; o: another root
        void (*work)(TItemPlatte& r, TItemGruppe& g, TItemBase* a, TItemBase* b, TItemPlatte& o);
        int heard;         // how often the root heard
        bool groupHeard;   // of the group (else of the item a or b)
    };
    // Every case starts from the same tree: the root holds g and b, and g holds a. What counts is
    // the top of each part that leaves, so emptying the program gives 2, for g and b, and not 3,
    // since a goes inside g.
    const Case cases[] = {
        {"an element taken out", [](TItemPlatte& r, TItemGruppe&, TItemBase*, TItemBase* b, TItemPlatte&) {
             // Taking b out raises the one notice. The delete that follows must add none, because
             // b no longer belongs to the root by then.
             r.DeleteElement(b);
             delete b;
         }, 1, false},
        {"an element freed in place", [](TItemPlatte&, TItemGruppe&, TItemBase*, TItemBase* b, TItemPlatte&) { delete b; },
         1, false},
        {"a group emptied", [](TItemPlatte&, TItemGruppe& g, TItemBase*, TItemBase*, TItemPlatte&) { g.Empty(); }, 1, false},
        {"the program emptied", [](TItemPlatte& r, TItemGruppe&, TItemBase*, TItemBase*, TItemPlatte&) { r.Empty(); },
         2, true},
        {"a group freed with its element", [](TItemPlatte&, TItemGruppe& g, TItemBase*, TItemBase*, TItemPlatte&) {
             // The group was made with new and is still listed in the root, so its destructor has
             // to unlink it. Its element goes with it and is not reported separately.
             delete &g;
         }, 1, true},
        {"an element moved into another program", [](TItemPlatte&, TItemGruppe&, TItemBase* a, TItemBase*, TItemPlatte& o) {
             o.AddElement(a);
         }, 1, false},
        {"an element moved into a list no item owns",
         [](TItemPlatte& r, TItemGruppe&, TItemBase* a, TItemBase*, TItemPlatte&) {
             // The weak link names the root as the list's parent, yet the root does not own the
             // list. An item put there counts as gone from the program, and freeing the list
             // afterwards raises no second notice.
             auto* l = new TItemList(&r, TItemList::TParentLink::Weak);
             l->AddItem(a);
             delete l;
         }, 1, false},
        {"an element moved within the program", [](TItemPlatte& r, TItemGruppe& g, TItemBase* a, TItemBase* b, TItemPlatte&) {
             // After this move b lies in g and is no longer a sibling in the root's own list, so
             // the InsertItem that follows appends a there. Both items stay below the root
             // throughout, hence no notice.
             g.AddElement(b);
             r.Items()->InsertItem(a, b);
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The work functions free or move parts of the tree, so each case needs roots and groups
        // of its own.
        TItemPlatte root, other;
        auto* g = new TItemGruppe(nullptr);
        auto* a = new TItemGruppe(nullptr);
        auto* b = new TItemGruppe(nullptr);
        root.AddElement(g);
        g->AddElement(a);
        root.AddElement(b);
        std::vector<TItemBase*> heard;
        // Set only after the tree is built, so that nothing done while building it can be counted.
        root.OnItemLeave = [&](TItemBase* item) { heard.push_back(item); };
        c.work(root, *g, a, b, other);
        ASSERT_EQ(static_cast<int>(heard.size()), c.heard);
        if (c.groupHeard) {
            // Some of the pointers heard may belong to freed items by now; they are compared by
            // address only and must not be followed.
            EXPECT_NE(std::find(heard.begin(), heard.end(), g), heard.end());
        }
        // The vector is declared after the root and so is destroyed first. Without this reset, a
        // notice raised while the root frees its remaining items would write into a dead vector.
        root.OnItemLeave = nullptr;
    }
}

// A watched pointer reads nil once its object is gone, also while the
// object's own destructor tells others of its end.
TEST_F(ItemTest, AWatchedItemReadsNilOnceItGoes) {
    TItemPlatte root;
    auto* g = new TItemGruppe(nullptr);
    auto* a = new TItemGruppe(nullptr);
    root.AddElement(g);
    g->AddElement(a);
    TWatched<TItemBase> wg(g), wa(a), none;
    EXPECT_EQ(wg.Get(), g);
    EXPECT_EQ(none.Get(), nullptr);
    bool readNil = false;
    // Runs in the middle of the delete below. All three conditions must hold at that moment: the
    // notice is for the group, the watch on the group is already nil, and the watch on its element
    // still finds it.
    root.OnItemLeave = [&](TItemBase* item) { readNil = item == g && wg.Get() == nullptr && wa.Get() == a; };
    delete g;
    EXPECT_TRUE(readNil) << "the group reads nil as it leaves; its element is still there";
    EXPECT_EQ(wa.Get(), nullptr);
    EXPECT_TRUE(wg.Is(g)) << "identity stays for dropping what was kept";
    // The handler refers to a local that dies before the root does, so it is removed before the
    // root is destroyed.
    root.OnItemLeave = nullptr;
}

TEST_F(ItemTest, InsertItemPlacesBeforeASibling) {
    TItemGruppe g;
    auto* x = new TTestItem();
    auto* y = new TTestItem();
    auto* z = new TTestItem();
    g.AddElement(x);
    g.AddElement(y);
    g.Items()->InsertItem(z, x);  // z x y
    g.Items()->InsertItem(y, z);  // y z x: a move within the list
    std::vector<TItemBase*> order(g.Items()->begin(), g.Items()->end());
    EXPECT_EQ(order, (std::vector<TItemBase*>{y, z, x}));
    // Positions count from zero: in y z x the last of the three has index 2, and Nth(1) is the
    // middle one.
    EXPECT_EQ(g.Items()->IndexOf(x), 2);
    EXPECT_EQ(g.Items()->Nth(1), z);
    TItemGruppe other;
    g.Items()->InsertItem(x, other.Items()->First());  // no such sibling: appended
    EXPECT_EQ(g.Items()->Last(), x);
}

// An item's destructor takes it out of its list. Otherwise the group would keep a dead pointer and
// free it a second time when it goes itself.
TEST_F(ItemTest, FreeingAListedItemLeavesTheList) {
    TItemGruppe g;
    auto* x = new TTestItem();
    g.AddElement(x);
    g.AddElement(new TTestItem());
    delete x;
    EXPECT_EQ(g.Count(), 1);
}

// A group owns its elements: it refuses, with the item left where it was, what
// would make it hold itself (itself, a group that holds it, its list's own
// item), a panel program (always a root) and the panel a root holds.
TEST_F(ItemTest, AGroupRefusesItselfItsHoldersAndTheRoots) {
    TItemPlatte root;
    // Gives the root a panel, which the case of the root's panel needs further down.
    root.SetSize(600, 400, 19);
    auto* outer = new TItemGruppe();
    auto* inner = new TItemGruppe();
    root.AddElement(outer);
    outer->AddElement(inner);
    TItemList loose(inner, TItemList::TParentLink::Weak);
    auto* maker = new TTestItem();
    // The item is in no list, so nothing else would free it. The group made under it is declared
    // later and is therefore destroyed first, while its parent still exists.
    std::unique_ptr<TItemBase> makerOwner(maker);
    TItemGruppe madeGroup(maker);  // made under it, in no list
    TItemGruppe* made = &madeGroup;
    struct Case {
        const char* what;
        TItemList* into;
        TItemBase* item;
    } const cases[] = {
        {"a group into itself", inner->Items(), inner},
        {"a group into the group it holds", inner->Items(), outer},
        {"the root into a group it holds", inner->Items(), &root},
        {"the root into itself", root.Items(), &root},
        {"a group into a list of its own item", &loose, inner},
        {"a holder into a list of its own item", &loose, outer},
        {"the root's panel into a group", outer->Items(), root.Panel()},
        {"the parent it was made under into a group", made->Items(), maker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Remembered for each case, because a refusal must leave the item in the list it was in,
        // or in none if it had none.
        TItemList* before = c.item->ParentList();
        // Both ways into a list have to check before they change anything; a check made after
        // unlinking would leave the item without its old place.
        EXPECT_THROW(c.into->AddItem(c.item), EListError);
        EXPECT_THROW(c.into->InsertItem(c.item, nullptr), EListError);
        EXPECT_EQ(c.item->ParentList(), before);
    }
    EXPECT_THROW(inner->AddElement(outer), EListError);
    TItemPlatte other;
    // A panel held by one root cannot be given to another. The refusing root must also stay
    // without a panel, and must not keep the pointer it was offered.
    EXPECT_THROW(other.SetPanel(root.Panel()), EListError);
    EXPECT_EQ(other.Panel(), nullptr);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(outer->Count(), 1);
    EXPECT_EQ(root.Panel()->TBaseObject::GetParent(), &root);
}

// A list an item does not own (one a script made) outlives the item: from then
// on neither the list nor the items in it have a parent item.
TEST_F(ItemTest, AListOfAnItemThatWentHasNoParentItem) {
    auto* group = new TItemGruppe();
    TItemList loose(group, TItemList::TParentLink::Weak);
    auto* child = new TTestItem();
    loose.AddItem(child);
    EXPECT_EQ(loose.ParentItem(), group);
    EXPECT_EQ(child->ParentItem(), group);
    delete group;
    EXPECT_EQ(loose.ParentItem(), nullptr);
    EXPECT_EQ(child->ParentItem(), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr);
    // The item has no parent left to ask, so the query must cope with that and not follow the
    // freed group.
    EXPECT_NO_THROW(child->GetPanelDX());
}

TEST_F(ItemTest, ElementCursor) {
    TItemGruppe g;
    EXPECT_EQ(g.Next(), nullptr);
    auto* a = new TTestItem();
    auto* b = new TTestItem();
    g.AddElement(a);
    g.AddElement(b);
    EXPECT_EQ(g.Next(), a);  // from no cursor: the first
    EXPECT_EQ(g.Next(), b);
    // Running off the end leaves no cursor, which is why the Prev that follows starts from the
    // last element.
    EXPECT_EQ(g.Next(), nullptr);
    EXPECT_EQ(g.Prev(), b);  // from none: the last
    EXPECT_EQ(g.Prev(), a);
    EXPECT_EQ(g.Last(), b);
    g.DeleteElement(b);  // the cursor forgets a child that leaves
    EXPECT_EQ(g.Next(), a);
    // DeleteElement has only detached the item, so the group will not free it any more and the
    // test has to.
    delete b;
}

// For each element in turn, TakeElements detaches it, calls the handler passed last, adds it to
// the target and then calls the handler passed first. The log shows that one element is finished
// before the next is touched.
TEST_F(ItemTest, TakeElementsMovesInOrderWithTheHandlers) {
    TItemGruppe from, to;
    auto* a = new TTestItem();
    auto* b = new TTestItem();
    from.AddElement(a);
    from.AddElement(b);
    std::vector<std::string> log;
    to.TakeElements(
        &from, [&](TItemBase* i) { log.push_back(std::string("after ") + (i == a ? "a" : "b")); },
        [&](TItemBase* i) {
            log.push_back(std::string("before ") + (i == a ? "a" : "b"));
            // At this moment the item belongs to neither group, so a handler called here cannot
            // rely on a parent list.
            EXPECT_EQ(i->ParentList(), nullptr);
        });
    EXPECT_EQ(log, (std::vector<std::string>{"before a", "after a", "before b", "after b"}));
    EXPECT_TRUE(from.GetIsEmpty());
    EXPECT_EQ(to.Items()->First(), a);
    to.TakeElements(&to, nullptr, nullptr);  // with itself: nothing
    EXPECT_EQ(to.Count(), 2);
}

TEST_F(ItemTest, GroupExtentsFromItsCorners) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* g = new TItemGruppe();
    root.AddElement(g);
    g->Ref0()->PosX()->SetPosRef(0, 100, "");
    g->Ref0()->PosY()->SetPosRef(0, 50, "");
    EXPECT_EQ(g->PRef0(), Vektor(100, 50, 0));
    // The second corner was never set, so it lies at the panel's far corner, whereas the first one
    // is at the offsets given above.
    EXPECT_EQ(g->PRef1(), Vektor(600, 400, 19));
    EXPECT_THROW(g->GetMin(4), ERangeError);
    // a changed corner is seen without a redraw
    g->Ref1()->PosX()->SetValue(100);
    // The second corner measures back from the panel's high edge, so a value of 100 gives 600 -
    // 100 = 500. Index 1 stands for X here.
    EXPECT_EQ(g->GetMax(1), 500);
    // a child measured from the group's high edge
    auto* c = new TTestItem();
    g->AddElement(c);
    c->Ref()->PosX()->SetPosRef(2, 10, "");
    // Reference 2 measures from the group's high edge and not from the panel's: 500 - 10 = 490.
    EXPECT_EQ(c->GetAktPosition().x, 490);
}

TEST_F(ItemTest, GroupRotation) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* g = new TItemGruppe();
    root.AddElement(g);
    g->RotPunkt()->PosX()->SetValue(100);
    g->RotPunkt()->PosY()->SetValue(100);
    g->RotGrad()->SetValue(90);
    // Relative to the centre (100, 100) the point lies at (100, 0). Turned by 90 degrees that
    // becomes (0, 100), which gives (100, 200) once the centre is added again.
    const TVektor p = g->DoTransformation(Vektor(200, 100, 0));
    EXPECT_NEAR(static_cast<double>(p.x), 100, 1e-9);
    EXPECT_NEAR(static_cast<double>(p.y), 200, 1e-9);
    const TVektor back = g->DoInversTransformation(p);
    EXPECT_NEAR(static_cast<double>(back.x), 200, 1e-9);
    EXPECT_NEAR(static_cast<double>(back.y), 100, 1e-9);
    // The angle is set in degrees but returned in radians, so 90 comes back as half of pi.
    EXPECT_NEAR(static_cast<double>(g->GetTransformationAngle(Vektor(0, 0, 0))), kPi / 2, 1e-12);

    // This turn leaves the group's own angle and its axis along Z as they were.
    g->TurnAround(3);
    EXPECT_EQ(g->RotGrad()->GetValue(), 90);
    EXPECT_EQ(g->RotAxis, Vektor(0, 0, 1));
    g->RotGrad()->SetValue(30);
    // Here the sense of the rotation is reversed, so 30 becomes -30.
    g->TurnAround(12);
    EXPECT_EQ(g->RotGrad()->GetValue(), -30);
    g->RotGrad()->SetExpression("Winkel");
    g->TurnAround(11);
    // An expression is negated as text. The brackets keep the minus on the whole of it: a+b has to
    // become -(a+b), not -a+b.
    EXPECT_EQ(g->RotGrad()->Expression(), "-(Winkel)");
}

TEST_F(ItemTest, GroupStreamParametersAndOlderVersions) {
    TItemGruppe g;
    g.Params.Add("b=2");
    g.RotGrad()->SetValue(15);
    g.RotAxis = Vektor(0, 0, 0);  // a zero axis reads back as the side's normal
    g.Side = 3;
    g.AddElement(new TTestItem());
    TMemoryStream m;
    g.Store(m);
    std::string bytes = m.Bytes();
    // the parameter line as older files wrote it
    const size_t at = bytes.find("b=2");
    // The new text is one character longer, so the length stored in the four bytes before it must
    // be changed as well. Writing its lowest byte is enough, because the other three are zero for
    // so short a text.
    bytes.replace(at, 3, "c:=4");
    bytes[at - 4] = 4;
    TMemoryStream in(bytes);
    TItemGruppe h;
    h.Load(in);
    // Reading must end exactly at the end of the stream; a wrong length or a skipped field would
    // leave bytes over.
    EXPECT_EQ(in.Position(), in.Size());
    ASSERT_EQ(h.Params.Count(), 1);
    EXPECT_EQ(h.Params[0], "c=4");
    EXPECT_EQ(h.RotGrad()->GetValue(), 15);
    EXPECT_EQ(h.RotAxis, GetSideVektor(3));
    EXPECT_EQ(h.Count(), 1);

    // version 36: corners but no rotation
    MinVersionStore = 36;
    TItemGruppe old;
    old.Ref0()->PosX()->SetValue(7);
    old.RotGrad()->SetValue(45);
    TMemoryStream m36;
    old.Store(m36);
    m36.SetPosition(0);
    TItemGruppe r36;
    r36.Load(m36);
    EXPECT_EQ(r36.LoadVersion(), 36);
    EXPECT_EQ(r36.Ref0()->PosX()->GetValue(), 7);
    // The 45 degrees set above have no place in this version, so the loaded group keeps the angle
    // it was built with.
    EXPECT_EQ(r36.RotGrad()->GetValue(), 0);
    EXPECT_EQ(r36.RotAxis, Vektor(0, 0, 1));
}

// The snapshot covers the group's own fields only. Restoring it brings back the old text, while
// the child added after the snapshot stays, so the count is still 2.
TEST_F(ItemTest, ParameterSnapshotsLeaveTheChildrenOut) {
    TItemGruppe g;
    g.AddElement(new TTestItem());
    g.Info = "before";
    g.SaveParams();
    g.AddElement(new TTestItem());
    g.Info = "after";
    g.RestoreParams();
    EXPECT_EQ(g.Info, "before");
    EXPECT_EQ(g.Count(), 2);
    EXPECT_FALSE(g.ParamsOnly);
}

// The same group is drawn into two kinds of target. Disabling a child keeps it out of the records,
// but the display list still receives it, so its count rises only with the second drawing.
TEST_F(ItemTest, DrawIntoTheGeneratorSkipsDisabledChildren) {
    TItemGruppe g;
    auto* on = new TTestItem();
    auto* off = new TTestItem();
    g.AddElement(on);
    g.AddElement(off);
    off->SetEnabled(false);
    TRecordTarget nc;
    g.Draw(&nc);
    EXPECT_EQ(on->draws, 1);
    EXPECT_EQ(off->draws, 0);
    TDispList list;
    g.Draw(&list);
    EXPECT_EQ(off->draws, 1);
}

TEST_F(ItemTest, PriorityLayerAndSelectionReachTheChildren) {
    TItemGruppe g;
    auto* c = new TTestItem();
    c->Priority = 1;
    g.AddElement(c);
    // The priority is changed by an amount and not set to a value: the child goes from 1 to 3 and
    // so keeps its distance from the group, which ends at 2.
    g.ChgPriority(2);
    EXPECT_EQ(g.Priority, 2);
    EXPECT_EQ(c->Priority, 3);
    g.SetLayer(4);
    EXPECT_EQ(c->GetLayer(), 4);
    g.SetSelectedLayer(4);
    EXPECT_EQ(c->SelectedLayer, 4);
    g.SetSelected(true);
    EXPECT_TRUE(c->Selected);
    auto* late = new TTestItem();
    g.AddElement(late);  // a new child takes the group's selection and layer
    EXPECT_TRUE(late->Selected);
    EXPECT_EQ(late->SelectedLayer, 4);
    late->SetLayer(7);
    EXPECT_EQ(g.GetMaxVersion(), 50);
}

TEST_F(ItemTest, RootWithoutPanel) {
    AktPosEdgeX = 2;
    TItemPlatte root;
    EXPECT_EQ(root.GetDX(), 0);
    EXPECT_EQ(root.GetPanelDY(), 0);
    EXPECT_EQ(root.GetPosEdgeX(), 2);
    // A root without elements is still kept, unlike an empty plain group, for which the same call
    // returns true.
    EXPECT_FALSE(root.DeleteIfEmpty());
    EXPECT_EQ(root.Layers.Text(), "Layer 1\r\n");
    EXPECT_EQ(root.GetInfo(), "TItemPlatte");
}

TEST_F(ItemTest, SetSizeCreatesThePanelOnce) {
    TItemPlatte root;
    int heard = 0;
    root.OnPanelChange = [&](TItemPanel*) { ++heard; };
    root.SetSize(600, 400, 19);
    TItemPanel* p = root.Panel();
    ASSERT_NE(p, nullptr);
    root.SetSize(800, 300, 16);
    EXPECT_EQ(root.Panel(), p);
    EXPECT_EQ(root.GetDX(), 800);
    EXPECT_EQ(root.GetPanelDZ(), 16);
    // Only a lower bound is checked, because one SetSize may call the handler more than once.
    EXPECT_GE(heard, 2);
    // Reset so that the single change below is counted by itself.
    heard = 0;
    p->SetOX(5);  // a panel change goes to the handler, not up as a child change
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(root.GetOX(), 5);
}

TEST_F(ItemTest, TheRootFreesAPanelItReplaces) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    // The id is read before the replacement, since the old panel must not be touched once the root
    // has freed it.
    const uint32_t first = root.Panel()->Id();
    root.AddElement(new TItemPanel());  // a panel added becomes the panel
    EXPECT_FALSE(Alive(first));
    // A panel handed to AddElement goes to the root's panel and not into its element list, so the
    // count stays at zero.
    EXPECT_EQ(root.Count(), 0);
    const uint32_t second = root.Panel()->Id();
    root.SetPanel(nullptr);
    EXPECT_FALSE(Alive(second));
}

TEST_F(ItemTest, PanelTakesTheDefaults) {
    // The defaults have to be in place before the panel is built, because its constructor reads
    // them.
    PanelRec.DX = 900;
    PanelRec.DefOfsZ = 2.5;
    PanelRec.Fields = "AB";
    PanelRec.DefEdge = 3;
    PanelRec.Safe[4] = 7;
    SwapX = true;
    TItemPanel p;
    // Switched off again at once: the swap matters only while the panel is built, where it gives X
    // the reference 2 and leaves Y at 0.
    SwapX = false;
    EXPECT_EQ(p.GetDX(), 900);
    EXPECT_EQ(p.GetOZ(), 2.5);
    EXPECT_TRUE(p.UseDefOfsZ);
    EXPECT_EQ(p.Felder()->GetValue(), "AB");
    EXPECT_EQ(p.Anschlag()->GetValue(), 3);
    EXPECT_EQ(p.GetSafetyDist(4)->GetValue(), 7);
    // There are six safety distances, with indices 0 to 5, so 6 is the first one refused.
    EXPECT_THROW(p.GetSafetyDist(6), ERangeError);
    EXPECT_EQ(p.Ref()->PosX()->RefType(), 2);
    EXPECT_EQ(p.Ref()->PosY()->RefType(), 0);
    p.SetDY(333);
    // Now the other way round: Notify writes the panel's changed size back into the defaults.
    p.Notify();
    EXPECT_EQ(PanelRec.DY, 333);
}

TEST_F(ItemTest, TurnOriginUndoesTheTurns) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* item = new TTestItem();
    root.AddElement(item);
    item->Side = 1;
    item->Ref()->PosX()->SetPosRef(0, 0, "");
    // A reference at the high edge with an offset of its own, so that undoing the turns has to
    // restore both the reference and the value.
    item->Ref()->PosY()->SetPosRef(2, 30, "");
    item->Ref()->PosZ()->SetPosRef(0, 9, "");
    root.TurnAround(3);
    // The turn exchanges the two sizes in the plane, 600 and 400, and takes the item from side 1
    // to side 2.
    EXPECT_EQ(root.Panel()->GetDX(), 400);
    EXPECT_EQ(item->Side, 2);
    root.TurnAround(12);
    EXPECT_EQ(root.TurnState, Vektor(2, 1, 3));
    root.TurnOrigin();
    EXPECT_EQ(root.TurnState, Vektor(1, 2, 3));
    EXPECT_EQ(root.Panel()->Dim()->GetVektor(), Vektor(600, 400, 19));
    EXPECT_EQ(item->Side, 1);
    EXPECT_EQ(item->Ref()->PosY()->RefType(), 2);
    EXPECT_EQ(item->Ref()->PosY()->GetValue(), 30);
    EXPECT_EQ(item->Ref()->PosZ()->GetValue(), 9);

    // A longer mix of codes, some of them negative, checks that the way back is found from the
    // stored state and not just for one pair of turns.
    for (int code : {1, -2, 23, 13, 2, -1, 3, 11}) root.TurnAround(code);
    root.TurnOrigin();
    EXPECT_EQ(root.TurnState, Vektor(1, 2, 3));
    EXPECT_EQ(root.Panel()->Dim()->GetVektor(), Vektor(600, 400, 19));
    EXPECT_EQ(item->Side, 1);

    // The value 1 appears twice and 2 is missing, so no series of turns can lead to this state or
    // back from it. TurnOrigin has to refuse it.
    root.TurnState = Vektor(1, 1, 3);  // no permutation
    EXPECT_THROW(root.TurnOrigin(), EAssertionFailed);
}

TEST_F(ItemTest, RootVersionAndComment) {
    TItemPlatte root;
    // The version a root needs depends on its content: 49 is enough for the single default layer,
    // and a second layer raises it to 50.
    EXPECT_EQ(root.GetMaxVersion(), 49);
    root.Layers.Add("Bohrungen");
    EXPECT_EQ(root.GetMaxVersion(), 50);
    root.SetShortComment("kurz");
    EXPECT_EQ(root.Comment.Count(), 1);
    root.Comment.Add("zweite");
    // Only the first line is replaced. On an empty comment, as above, the same call adds that
    // line.
    root.SetShortComment("neu");
    EXPECT_EQ(root.Comment.Text(), "neu\r\nzweite\r\n");
    EXPECT_EQ(root.ShortComment(), "neu");
    root.AddElement(new TTestItem());
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_EQ(root.Comment.Count(), 0);
    // Clearing does not leave the layer list empty but brings it back to one entry.
    EXPECT_EQ(root.Layers.Count(), 1);
}

// A new panel takes the installation's default comment (COMMENT.DEF) as it
// was written: by an editor of this system in UTF-8 without the mark, by an
// earlier installation in its code page.
TEST_F(ItemTest, ANewPanelTakesTheDefaultCommentAsItWasWritten) {
    ScratchDir dir;
    // The configuration folder is a global, so it is cleared again at the end; otherwise it would
    // go on naming a folder that belongs to this test.
    ConfDir = dir.Root();
    const std::string horse = "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD";  // Příliš žluťoučký
    // In the first two cases the installation's code page would garble the text, so UTF-8 has to
    // be recognised before it is applied. The bytes of the last two are not valid UTF-8 and fall
    // back to the code page. Line ends come out as CR LF whichever way they were written.
    const struct {
        const char* what;
        TCodePage installation;
        std::string bytes;
        std::string comment;
    } cases[] = {
        {"UTF-8 without the mark", TCodePage::Windows1252, horse + "\n", horse + "\r\n"},
        {"UTF-8 without the mark, Czech installation", TCodePage::Windows1250, "Skrin\n" + horse + "\n",
         "Skrin\r\n" + horse + "\r\n"},
        {"a Czech installation's Windows-1250", TCodePage::Windows1250, "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD\r\n",
         horse + "\r\n"},
        {"Windows-1252", TCodePage::Windows1252, "Kante f\xFCr oben\r\n", "Kante f\u00FCr oben\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TInstallationScope installation(c.installation);
        dir.Write("COMMENT.DEF", c.bytes);
        // Built only after the file is written and the code page is set, because the constructor
        // is what reads the comment.
        TItemPlatte panel;
        EXPECT_EQ(panel.Comment.Text(), c.comment);
    }
    ConfDir.clear();
}

TEST_F(ItemTest, RootStreamRoundTrip) {
    TItemPlatte root;
    root.SetSize(612, 398, 19);
    root.Nr = 42;
    root.Name = "N";
    root.Typ = "T";
    root.Material = "M";
    root.PosNr = "P";
    root.CoutedTop = "oben";
    root.CoutedDown = "unten";
    root.Comment.Add("c");
    root.Layers.Add("L2");
    root.Panel()->GetSafetyDist(5)->SetValue(3);
    root.Panel()->Felder()->SetValue("ABCD");
    root.Panel()->UseFinY = false;
    TMemoryStream m;
    WriteItemBase(m, &root);
    m.SetPosition(0);
    // The reader creates the object from what the stream says, so its class has to be checked by a
    // cast before anything else is compared.
    auto back = ReadItemBase(m, nullptr);
    auto* r = dynamic_cast<TItemPlatte*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->LoadVersion(), 50);
    EXPECT_EQ(r->Nr, 42);
    EXPECT_EQ(r->CoutedDown, "unten");
    EXPECT_EQ(r->Comment.Text(), "c\r\n");
    EXPECT_EQ(r->Layers.Count(), 2);
    EXPECT_EQ(r->GetDX(), 612);
    EXPECT_EQ(r->Panel()->GetSafetyDist(5)->GetValue(), 3);
    EXPECT_EQ(r->Panel()->Felder()->GetValue(), "ABCD");
    EXPECT_FALSE(r->Panel()->UseFinY);
    // The loaded panel must point to the new root, not be left without a parent.
    EXPECT_EQ(r->Panel()->GetParent(), r);
}

TEST_F(ItemTest, PanelOlderStreams) {
    TItemPanel p;
    p.Dim()->SetVektor(Vektor(500, 300, 16));
    p.Fin()->SetVektor(Vektor(0, 0, 4));
    p.GutSeite()->SetValue(2);
    p.Maserung()->SetValue(1.5);
    p.Felder()->SetValue("ABCDEFGHIJ");
    p.Ofs()->SetVektor(Vektor(1, 2, 3));
    p.SetUseDefOfsZ(false);  // else the Z offset follows the default on loading
    for (int32_t v : {37, 32}) {
        SCOPED_TRACE(v);
        MinVersionStore = v;
        TMemoryStream m;
        p.Store(m);
        m.SetPosition(0);
        TItemPanel q;
        q.Load(m);
        // Both older layouts have to be read to their very end, so that whatever follows a panel
        // in a file starts at the right place.
        EXPECT_EQ(m.Position(), m.Size());
        EXPECT_EQ(q.Dim()->GetVektor(), Vektor(500, 300, 16));
        EXPECT_EQ(q.Ofs()->GetVektor(), Vektor(1, 2, 3));
        EXPECT_EQ(q.GutSeite()->GetValue(), 2);
        EXPECT_EQ(q.Maserung()->GetValue(), 1.5);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(q.GetSafetyDist(i)->GetValue(), 4);  // the finished thickness
        // Version 32 has room for eight characters only, so the last two of the ten are lost
        // there; version 37 keeps them all.
        EXPECT_EQ(q.Felder()->GetValue(), v == 32 ? "ABCDEFGH" : "ABCDEFGHIJ");
    }
}

TEST_F(ItemTest, PanelLegacyRecords) {
    for (int32_t rv = 0; rv <= 5; ++rv) {
        SCOPED_TRACE(rv);
        // Each record version is a longer beginning of the same layout, so one buffer serves them
        // all and only the number of bytes written differs.
        const int sizes[5] = {24, 26, 82, 91, 93};
        TMemoryStream m;
        m.WriteInt32(0);  // a version-0 container: no priority
        uint8_t b[93] = {};
        const double dims[3] = {700, 500, 22};
        std::memcpy(b, dims, 24);
        const double finZ = 6;
        std::memcpy(b + 66, &finZ, 8);
        // The length of the text, followed by its characters. The record of 82 bytes ends just
        // before this byte, which is why the text appears only from version 3 on.
        b[82] = 2;
        b[83] = 'X';
        b[84] = 'Y';
        // Version 5 has no entry in the size table, so nothing is written for it; ReadData must
        // refuse it by its number.
        if (rv <= 4) m.WriteBuffer(b, sizes[rv]);
        TStreamer s;
        s.OpenBytes(m.Bytes());
        // Skips the container's version written above, so that ReadData starts at the panel record
        // itself.
        s.ReadInt32();
        TItemPanel p;
        if (rv > 4) {
            EXPECT_THROW(p.ReadData(s, rv), EReadError);
            continue;
        }
        p.ReadData(s, rv);
        EXPECT_TRUE(s.EndOfFile());
        EXPECT_EQ(p.GetDZ(), 22);
        // The finished thickness ends at byte 74, beyond the 24 and 26 bytes of the two oldest
        // records. These leave the distances at 0, while the later ones take them from the
        // thickness of 6.
        EXPECT_EQ(p.GetSafetyDist(3)->GetValue(), rv >= 2 ? 6 : 0);
        EXPECT_EQ(p.Felder()->GetValue(), rv >= 3 ? "XY" : "");
    }
}

TEST_F(ItemTest, PanelDrawsIntoEveryTarget) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    TItemPanel* p = root.Panel();
    // Seventeen letters, two more than the record's field can take; the record checked below holds
    // the first fifteen.
    p->Felder()->SetValue("ABCDEFGHIJKLMNOPQ");
    p->Ofs()->SetVektor(Vektor(1, 2, 3));
    p->Priority = 6;

    TRecordTarget nc;
    root.Draw(&nc);
    ASSERT_EQ(nc.records.size(), 1u);
    const TxParRec& r = nc.records[0];
    EXPECT_EQ(r.RecType, rtWorkpiece);
    EXPECT_EQ(r.ItemId, static_cast<int32_t>(p->Id()));
    EXPECT_EQ(r.Normal, Vektor(0, 0, 1));
    EXPECT_EQ(r.Priority, 6);
    EXPECT_EQ(r.SizeX, 600);
    EXPECT_EQ(r.SizeZ, 19);
    EXPECT_EQ(r.P1, Vektor(1, 2, 3));
    EXPECT_EQ(r.Felder, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(r.Anschlag, 1);
    EXPECT_EQ(static_cast<double>(r.SafetyDist[5]), 10);
    EXPECT_EQ(r.UseFinX, 1);

    TKontur k;
    root.Draw(&k);
    EXPECT_EQ(k.Size(), 4);
    EXPECT_EQ(k.Head()->P1, Vektor(600, 0, 0));

    // The outline in its order, on layer "0" in colour 7, as thick as the
    // panel, on the default extrusion.
    dxfdatei::TDxfFile dxf;
    root.Draw(&dxf);
    const TVektor ends[4][2] = {{Vektor(0, 0, 0), Vektor(600, 0, 0)},
                                {Vektor(600, 400, 0), Vektor(600, 0, 0)},
                                {Vektor(600, 400, 0), Vektor(0, 400, 0)},
                                {Vektor(0, 0, 0), Vektor(0, 400, 0)}};
    ASSERT_EQ(dxf.Entities.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto* line = dynamic_cast<dxfdatei::TDxfLine*>(dxf.Entities[i].get());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Layer, "0");
        EXPECT_EQ(line->Color, 7);
        // The sign is negative because the extrusion points up along Z while the panel's body lies
        // below the outline.
        EXPECT_EQ(line->Thickness, -19);
        EXPECT_EQ(line->Extrusion, Vektor(0, 0, 1));
        EXPECT_EQ(line->Point, ends[i][0]);
        EXPECT_EQ(line->Point2, ends[i][1]);
    }

    TDispList list;
    root.Draw(&list);
    ASSERT_EQ(list.Count(), 6);  // the panel, its four edges, the root's box
    EXPECT_NE(dynamic_cast<TDispPanel*>(list.Items(0)), nullptr);
    EXPECT_NE(dynamic_cast<TDispLine*>(list.Items(4)), nullptr);
    EXPECT_EQ(list.Items(4)->Kennung, 1);
    EXPECT_NE(dynamic_cast<TDispGruppe*>(list.Items(5)), nullptr);
    // Emptied first, so that the next count covers the second drawing alone.
    list.Clear();
    p->DoDrawOrigin = true;
    root.Draw(&list);
    EXPECT_EQ(list.Count(), 7);
    // The origin comes directly after the panel and moves the edges and the box back by one, which
    // makes seven entries.
    EXPECT_NE(dynamic_cast<TDispOrigin*>(list.Items(1)), nullptr);
}

TEST_F(ItemTest, GroupsDrawTheirBoxOnVisibleSides) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* g = new TItemGruppe();
    root.AddElement(g);
    g->AddElement(new TTestItem());
    // Each pair gives a side and the entries expected for it. Sides 1, 2 and 5 yield an empty
    // list, which also shows that the child adds nothing of its own to the count.
    for (auto [side, boxes] : {std::pair{0, 1}, {3, 1}, {4, 1}, {1, 0}, {2, 0}, {5, 0}}) {
        SCOPED_TRACE(side);
        g->Side = side;
        TDispList list;
        g->Draw(&list);
        EXPECT_EQ(list.Count(), boxes);
    }
    // The group is still on side 5 from the last round, which drew nothing, so the box that now
    // appears comes from this setting alone.
    SystemRec.Transparent = true;
    TDispList all;
    g->Draw(&all);
    EXPECT_EQ(all.Count(), 1);
}

}  // namespace
}  // namespace kv
