// The macro fuzzer's check of a document (tools/fuzz/doc_invariants.h): a
// document the editor works stays whole after every operation, also when an
// item leaves the panel program by the lowest path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"
#include "tools/fuzz/doc_invariants.h"

using namespace kv;

namespace {

class DocInvariantsTest : public test::DocEnv {
protected:
    void Load(TSelkDoc& doc) const {
        doc.LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
        ASSERT_NE(doc.ItemPlatte(), nullptr);
        ASSERT_GE(doc.ItemPlatte()->Items()->Count(), 2);
    }
};

TEST_F(DocInvariantsTest, TheEditorsOperationsKeepTheDocumentWhole) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    Load(doc);
    EXPECT_EQ(fuzz::DocumentFault(doc), "");
    TItemList& items = *doc.ItemPlatte()->Items();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"redraw", [&] { doc.RecalcDisplay(); }},
        {"select two", [&] {
             doc.SelectItem(items.First());
             doc.SelectItem(items.Next(items.First()));
         }},
        {"group", [&] { doc.Gruppieren(); }},
        {"ungroup", [&] { doc.GruppeAufloesen(); }},
        {"edit", [&] { doc.EditAktItem(); }},
        {"cancel", [&] { doc.CancelEdItem(); }},
        {"select", [&] { doc.SelectItem(items.First()); }},
        {"delete", [&] { doc.DeleteSelected(); }},
        {"undo", [&] { doc.Undo(); }},
        {"new item", [&] { doc.CreateItem(2); }},
        {"redraw", [&] { doc.RecalcDisplay(); }},
        {"cancel", [&] { doc.CancelEdItem(); }},
        {"save", [&] { doc.SaveToFile(Path("saved.LDF")); }},
        {"clear", [&] { doc.ClearData(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(fuzz::DocumentFault(doc), "") << "after " << name;
    }
}

// The item is taken out of its list the way an item being freed leaves it,
// the lowest path there is: once the work that took it out is done, nothing of
// the document names it any more, as current item, selection, undo record or
// display element.
TEST_F(DocInvariantsTest, AnItemTakenOutByTheLowestPathLeavesNothingOfItInTheDocument) {
    struct Case {
        const char* holder;
        std::function<void(TSelkDoc&, TItemBase*)> hold;
    };
    const Case cases[] = {
        {"current item", [](TSelkDoc& d, TItemBase* i) { d.SetAktItem(i); }},
        {"selection", [](TSelkDoc& d, TItemBase* i) { d.SelectList()->SelectItem(i); }},
        {"undo record", [](TSelkDoc& d, TItemBase* i) { d.UndoChg(i); }},
        {"display element", [](TSelkDoc& d, TItemBase*) { d.RecalcDisplay(); }},
    };
    const auto pump = std::make_shared<TPumpExecutor>();
    const auto before = SetMainExecutor(pump);
    for (const Case& c : cases) {
        TSelkDoc doc;
        doc.SetUseUndo(true);
        Load(doc);
        TItemList& items = *doc.ItemPlatte()->Items();
        TItemBase* item = items.Last();
        c.hold(doc, item);
        ASSERT_EQ(fuzz::DocumentFault(doc), "") << c.holder;
        items.Unlink(item);
        pump->Pump();
        EXPECT_EQ(fuzz::DocumentFault(doc), "") << c.holder;
        items.AddItem(item);  // back, so the document frees it
        pump->Pump();
        EXPECT_EQ(fuzz::DocumentFault(doc), "") << c.holder;
    }
    SetMainExecutor(before);
}

}  // namespace
