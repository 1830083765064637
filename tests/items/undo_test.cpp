// Selection and undo: records name items by id, a deleted group comes back
// with the ids of its whole subtree, and a record that cannot be restored is
// dropped instead of blocking every later undo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "items/itemlist.h"
#include "items/itemregistry.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;
using test::TTestItem;

// What the document does to delete an item: record it, take it out, free it.
void DeleteWithUndo(TItemBase* item, TUndoList& undo) {
    undo.Push(std::make_unique<TUndoDelete>(item));
    item->ParentList()->DeleteItem(item);
    delete item;
}

std::vector<uint32_t> ChildIds(TItemGruppe* g) {
    std::vector<uint32_t> ids;
    for (TItemBase* c : *g->Items()) ids.push_back(c->Id());
    return ids;
}

TEST_F(ItemTest, SelectionCountsEachItemOnce) {
    TItemGruppe g;
    auto* a = new TTestItem();
    g.AddElement(a);
    TSelectList sel;
    int changes = 0;
    sel.OnCountChange = [&](TSelectList*) { ++changes; };
    sel.SelectItem(a);
    sel.SelectItem(a);
    EXPECT_EQ(sel.Count(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(a->Selected);
    sel.UnSelectItem(a);
    EXPECT_FALSE(a->Selected);
    EXPECT_EQ(changes, 2);
    sel.SelectItem(a);
    sel.ClearSelection();
    EXPECT_EQ(sel.Count(), 0);
    EXPECT_FALSE(a->Selected);
}

TEST_F(ItemTest, DeleteSelectedWithoutHandlerKeepsTheItems) {
    TItemGruppe g;
    auto* a = new TTestItem();
    g.AddElement(a);
    TSelectList sel;
    sel.SelectItem(a);
    sel.DeleteSelected();
    EXPECT_EQ(sel.Count(), 0);
    EXPECT_EQ(g.Count(), 1);
}

TEST_F(ItemTest, SelectionPassesOverFreedItems) {
    TItemPlatte root;
    auto* g = new TItemGruppe();
    root.AddElement(g);
    auto* child = new TTestItem();
    g->AddElement(child);
    TSelectList sel;
    sel.SelectItem(g);
    sel.SelectItem(child);
    std::vector<TItemBase*> deleted;
    sel.OnDeleteItem = [&](TItemBase* item) {
        deleted.push_back(item);
        item->ParentList()->DeleteItem(item);
        delete item;  // the group's child goes with it
    };
    sel.DeleteSelected();
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(root.Count(), 0);

    auto* x = new TTestItem();
    root.AddElement(x);
    sel.SelectItem(x);
    delete x;  // freed behind the selection's back
    EXPECT_EQ(sel.Items(0), nullptr);
    sel.EnableSelected(false);
    sel.ClearSelection();
}

TEST_F(ItemTest, BulkOperationsOnTheSelection) {
    TItemGruppe g;
    auto* a = new TTestItem();
    auto* b = new TTestItem();
    g.AddElement(a);
    g.AddElement(b);
    TSelectList sel;
    sel.SelectItem(a);
    sel.SelectItem(b);
    sel.EnableSelected(false);
    EXPECT_FALSE(a->Enabled);
    sel.MoveToLayer(3);
    EXPECT_EQ(b->GetLayer(), 3);
    sel.ChangePriority(2);
    EXPECT_EQ(a->Priority, 2);
    sel.TurnAround(13);
    EXPECT_EQ(b->Side, 5);
}

TEST_F(ItemTest, UndoListKeepsTheNewest) {
    std::vector<int> restored;
    struct Mark : TUndoBase {
        int n;
        std::vector<int>* log;
        Mark(int n, std::vector<int>* log) : n(n), log(log) {}
        void Restore() override { log->push_back(n); }
    };
    TUndoList undo(2);
    for (int i = 1; i <= 3; ++i) undo.Push(std::make_unique<Mark>(i, &restored));
    EXPECT_EQ(undo.Count(), 2);
    undo.Undo();
    undo.Undo();
    undo.Undo();
    EXPECT_EQ(restored, (std::vector<int>{3, 2}));
    SystemRec.MaxUndoCount = 7;
    EXPECT_EQ(TUndoList().MaxCount, 7);
}

// An undo list owns its records: it refuses a record a list holds already (the
// same one, or another), and a group whose own records it is part of; the
// refused record stays with its owner, which frees it once.
TEST_F(ItemTest, AnUndoRecordIsInOneListOnly) {
    TUndoList first(10), second(10);
    auto group = std::make_unique<TUndoGroup>();
    TUndoGroup* outer = group.get();
    first.Push(std::move(group));
    auto* inner = new TUndoGroup;
    outer->UndoList()->Push(std::unique_ptr<TUndoBase>(inner));
    auto loose = std::make_unique<TUndoGroup>();
    auto nested = std::make_unique<TUndoGroup>();
    TUndoGroup* holder = nested.get();
    loose->UndoList()->Push(std::move(nested));
    struct Case {
        const char* what;
        TUndoList* into;
        TUndoBase* record;
    } const cases[] = {
        {"the same list again", &first, outer},
        {"another list", &second, outer},
        {"a record of a group into a list", &second, inner},
        {"a group into its own records", loose->UndoList(), loose.get()},
        {"a group into the records of a group it holds", holder->UndoList(), loose.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = c.into->Count();
        EXPECT_THROW(c.into->Push(std::unique_ptr<TUndoBase>(c.record)), EListError);
        EXPECT_EQ(c.into->Count(), before);
    }
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(outer->UndoList()->Count(), 1);
    EXPECT_EQ(second.Count(), 0);
    second.Push(std::move(loose));  // a record no list holds goes in
    EXPECT_EQ(second.Count(), 1);
}

// Undoing an addition frees the item and undoing a move puts it back, but only
// while the item is in a list: one in no list (a root's panel, an item taken
// out since) belongs to another owner, which frees it once.
TEST_F(ItemTest, UndoLeavesAnItemInNoListToItsOwner) {
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* group = new TItemGruppe();
    root.AddElement(group);
    auto* moved = new TTestItem();
    group->AddElement(moved);
    TUndoList undo(10);
    undo.Push(std::make_unique<TUndoAdd>(root.Panel()));
    undo.Push(std::make_unique<TUndoAdd>(&root));
    undo.Push(std::make_unique<TUndoRestruct>(moved));
    group->DeleteElement(moved);  // taken out: its taker owns it now
    std::unique_ptr<TTestItem> taken(moved);
    while (undo.Count() > 0) undo.Undo();
    EXPECT_EQ(moved->ParentList(), nullptr);
    EXPECT_NE(root.Panel(), nullptr);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(group->Count(), 0);
}

TEST_F(ItemTest, UndoOfADeletedGroupBringsBackTheWholeSubtree) {
    TItemPlatte root;
    auto* first = new TItemGruppe();
    auto* g = new TItemGruppe();
    auto* last = new TTestItem();
    root.AddElement(first);
    root.AddElement(g);
    root.AddElement(last);
    auto* inner = new TItemGruppe();
    g->AddElement(inner);
    inner->AddElement(new TTestItem());
    g->AddElement(new TTestItem());
    g->Info = "the group";
    const uint32_t gid = g->Id();
    const std::vector<uint32_t> kids = ChildIds(g);
    const uint32_t grandchild = inner->Items()->First()->Id();

    TUndoList undo;
    DeleteWithUndo(g, undo);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(FindItemById(gid), nullptr);
    undo.Undo();
    ASSERT_EQ(root.Count(), 3);
    auto* back = dynamic_cast<TItemGruppe*>(root.Items()->Nth(1));  // before its former next sibling
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Id(), gid);
    EXPECT_EQ(back->Info, "the group");
    EXPECT_EQ(ChildIds(back), kids);
    EXPECT_EQ(dynamic_cast<TItemGruppe*>(back->Items()->First())->Items()->First()->Id(), grandchild);
    EXPECT_EQ(FindItemById(grandchild)->ParentItem(), back->Items()->First());
}

TEST_F(ItemTest, UndoOfGroupedEditsFindsTheRecreatedChildren) {
    TItemPlatte root;
    auto* g = new TItemGruppe();
    root.AddElement(g);
    auto* child = new TTestItem();
    g->AddElement(child);
    const uint32_t childId = child->Id();

    // one user action: a parameter change of the child, then the group deleted
    TUndoList undo;
    auto action = std::make_unique<TUndoGroup>();
    child->Priority = 1;
    child->SaveParams();
    child->Priority = 8;
    action->UndoList()->Push(std::make_unique<TUndoChange>(child));
    action->UndoList()->Push(std::make_unique<TUndoDelete>(g));
    g->ParentList()->DeleteItem(g);
    delete g;
    undo.Push(std::move(action));

    undo.Undo();  // the deletion first, then the change finds the child by its old id
    auto* restored = dynamic_cast<TTestItem*>(FindItemById(childId));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->Priority, 1);
    EXPECT_EQ(undo.Count(), 0);
}

TEST_F(ItemTest, AnUnrestorableRecordIsDroppedOnce) {
    TItemPlatte root;
    auto* a = new TTestItem();
    root.AddElement(a);
    TUndoList undo;
    a->SaveParams();
    undo.Push(std::make_unique<TUndoChange>(a));  // will find its item
    auto* gone = new TTestItem();
    root.AddElement(gone);
    gone->SaveParams();
    undo.Push(std::make_unique<TUndoChange>(gone));
    root.Items()->DeleteItem(gone);
    delete gone;  // no record kept of this: the change record cannot be restored
    EXPECT_THROW(undo.Undo(), EAssertionFailed);
    EXPECT_EQ(undo.Count(), 1);
    EXPECT_NO_THROW(undo.Undo());
    EXPECT_EQ(undo.Count(), 0);

    // inside a group the other records still run, the error comes once
    auto* b = new TTestItem();
    root.AddElement(b);
    b->Priority = 2;
    b->SaveParams();
    b->Priority = 9;
    auto group = std::make_unique<TUndoGroup>();
    group->UndoList()->Push(std::make_unique<TUndoChange>(b));
    auto* c = new TTestItem();
    root.AddElement(c);
    c->SaveParams();
    group->UndoList()->Push(std::make_unique<TUndoChange>(c));
    root.Items()->DeleteItem(c);
    delete c;
    undo.Push(std::move(group));
    EXPECT_THROW(undo.Undo(), EAssertionFailed);
    EXPECT_EQ(b->Priority, 2);
    EXPECT_EQ(undo.Count(), 0);
}

TEST_F(ItemTest, UndoOfAnAdditionFollowsTheItem) {
    TItemPlatte root;
    auto* g1 = new TItemGruppe();
    auto* g2 = new TItemGruppe();
    root.AddElement(g1);
    root.AddElement(g2);
    auto* item = new TTestItem();
    g1->AddElement(item);
    TUndoList undo;
    undo.Push(std::make_unique<TUndoAdd>(item));
    g2->AddElement(item);  // moved afterwards
    const uint32_t id = item->Id();
    undo.Undo();
    EXPECT_EQ(g2->Count(), 0);
    EXPECT_EQ(FindItemById(id), nullptr);
}

// An item given another id (a script's Id) takes only an id nothing named
// before: the records that named it name it by its new id, so an undo still
// finds it, and no object comes to answer to an id a record or a script knew;
// an id that names no item finds nothing.
TEST_F(ItemTest, AnItemGivenAnotherIdKeepsItsRecordsAndNoIdIsSharedOrReused) {
    TItemPlatte root;
    auto* g = new TItemGruppe();
    root.AddElement(g);
    auto* item = new TTestItem();
    g->AddElement(item);
    auto* next = new TTestItem();
    g->AddElement(next);
    TUndoList undo;
    item->SaveParams();
    undo.Push(std::make_unique<TUndoRestruct>(next));
    undo.Push(std::make_unique<TUndoAdd>(item));
    const uint32_t old = item->Id(), counter = LastObjectId;
    const struct {
        const char* what;
        uint32_t id;
    } refused[] = {
        {"0", 0},
        {"another item's", next->Id()},
        {"an id the counter handed out", old - 1},
        {"the last id the counter handed out", counter},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ChangeItemId(*item, c.id), EListError);
        EXPECT_EQ(item->Id(), old);
    }
    ChangeItemId(*item, 0xFFFFFFFFu);  // the top of the range
    EXPECT_EQ(LastObjectId, counter) << "the counter stays below";
    EXPECT_EQ(FindItemById(0xFFFFFFFFu), item);
    EXPECT_EQ(FindItemById(old), nullptr);
    // what the counter hands out from now on is neither the old id nor the new
    std::vector<std::unique_ptr<TChangingObject>> made;
    for (int i = 0; i < 1000; ++i) {
        made.push_back(std::make_unique<TChangingObject>());
        ASSERT_NE(made.back()->Id(), old);
        ASSERT_NE(made.back()->Id(), 0xFFFFFFFFu);
    }
    // an id that names an object that is no item names no item
    EXPECT_EQ(FindItemById(made.front()->Id()), nullptr);
    // the records name the items by their new ids: the addition undone takes
    // the item out, the move undone puts the other one back
    ChangeItemId(*next, 0xFFFFFFF0u);
    EXPECT_THROW(ChangeItemId(*item, 0xFFFFFFF0u), EListError);
    root.AddElement(next);
    undo.Undo();
    EXPECT_EQ(g->Count(), 0);
    EXPECT_EQ(FindItemById(0xFFFFFFFFu), nullptr);
    undo.Undo();
    ASSERT_EQ(g->Count(), 1);
    EXPECT_EQ(g->Items()->First(), next);
}

// The counter hands the next object exactly the id `id` (one object per id
// until then).
void CounterBefore(uint32_t id, std::vector<std::unique_ptr<TBaseObject>>& made) {
    while (LastObjectId + 1 < id) made.push_back(std::make_unique<TChangingObject>());
}

// An item given an id above the counter is named by a change record, the
// deletion of the item before it and its own deletion; then the counter comes
// to that id, where a new object (a plain one, or a copy of the item) would
// take it. Undone, the item comes back under its id before its former next
// sibling, the item before it back before it, and the change goes into the
// item itself: nothing takes an id a record names, no item is lost and no
// other item is rewritten.
TEST_F(ItemTest, UndoFindsTheItemItsRecordsWereTakenFrom) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<TBaseObject>(TItemBase* copyOf)> take;
    } takers[] = {
        {"a plain object", [](TItemBase*) { return std::make_unique<TChangingObject>(); }},
        {"a copy of the item", [](TItemBase* item) -> std::unique_ptr<TBaseObject> { return CloneItem(item); }},
    };
    for (const auto& t : takers)
        [&] {  // a failing row ends the row only
            SCOPED_TRACE(t.what);
            TItemPlatte root;
            auto* g = new TItemGruppe();
            root.AddElement(g);
            auto* before = new TTestItem();
            auto* v = new TTestItem();
            auto* after = new TTestItem();
            for (TItemBase* i : {before, v, after}) g->AddElement(i);
            const int32_t priority = v->Priority;
            const uint32_t beforeId = before->Id();
            TUndoList undo;
            const uint32_t id = LastObjectId + 40;
            ChangeItemId(*v, id);
            v->SaveParams();
            v->SetPriority(77);
            undo.Push(std::make_unique<TUndoChange>(v));
            std::unique_ptr<TItemBase> model = CloneItem(v);  // what a copy takes after
            DeleteWithUndo(before, undo);
            DeleteWithUndo(v, undo);
            std::vector<std::unique_ptr<TBaseObject>> made;
            CounterBefore(id, made);
            made.push_back(t.take(model.get()));
            EXPECT_NE(made.back()->Id(), id) << "the counter handed out an id a record names";
            for (int step = 0; step < 3; ++step) EXPECT_NO_THROW(undo.Undo()) << "undo " << step + 1;
            ASSERT_EQ(g->Count(), 3) << "an item was lost";
            TItemBase* back = FindItemById(id);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->ParentItem(), g);
            EXPECT_EQ(ChildIds(g), (std::vector<uint32_t>{beforeId, id, after->Id()}));
            EXPECT_EQ(back->Priority, priority) << "the change went back into the item";
            if (auto* copy = dynamic_cast<TItemBase*>(made.back().get())) {
                EXPECT_EQ(copy->Priority, 77);
            }
        }();
}

// An object that came to hold an id a record names by another way than the
// counter (the id given straight to it) is not the record's item: the undo
// says it cannot restore it and leaves that object as it was.
TEST_F(ItemTest, AnUndoWhoseIdAnotherObjectHoldsSaysItCannot) {
    TItemPlatte root;
    auto* v = new TTestItem();
    root.AddElement(v);
    TUndoList undo;
    v->SaveParams();
    v->SetPriority(77);
    undo.Push(std::make_unique<TUndoChange>(v));
    const uint32_t id = v->Id();
    root.Items()->DeleteItem(v);
    delete v;
    TTestItem other;
    other.Priority = 77;
    other.SetId(id);
    EXPECT_THROW(undo.Undo(), EListError);
    EXPECT_EQ(other.Priority, 77);
    EXPECT_EQ(undo.Count(), 0) << "the record went with its failure";
}

TEST_F(ItemTest, UndoGroupRunsNewestFirst) {
    TItemPlatte root;
    auto* g1 = new TItemGruppe();
    auto* g2 = new TItemGruppe();
    root.AddElement(g1);
    root.AddElement(g2);
    auto* item = new TTestItem();
    g1->AddElement(item);
    g1->AddElement(new TTestItem());

    auto group = std::make_unique<TUndoGroup>();
    item->SaveParams();
    item->Info = "changed";
    group->UndoList()->Push(std::make_unique<TUndoChange>(item));
    group->UndoList()->Push(std::make_unique<TUndoRestruct>(item));  // before the move
    g2->AddElement(item);
    item->Info = "changed again";
    TUndoList undo;
    undo.Push(std::move(group));
    undo.Undo();
    EXPECT_EQ(item->ParentItem(), g1);
    EXPECT_EQ(g1->Items()->First(), item);  // back before its former next sibling
    EXPECT_EQ(item->Info, "");
    EXPECT_THROW(TUndoRestruct{&root}, EAssertionFailed);  // the root has no parent
}

}  // namespace
}  // namespace kv
