// The macro fuzzer's check of a document (tools/fuzz/doc_invariants.h): a
// document the editor works stays whole after every operation, and an item
// taken out of the panel program behind the document's back is named wherever
// the document still holds it: as the current item, in the selection, in an
// undo record, behind a display element.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "document/selkdocs.h"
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

// The item is taken out of its list the way an item being freed leaves it:
// without a word to anyone. Whatever of the document still names it is found.
TEST_F(DocInvariantsTest, AnItemTakenOutBehindTheDocumentsBackIsNamed) {
    struct Case {
        const char* holder;
        std::function<void(TSelkDoc&, TItemBase*)> hold;
        const char* named;  // words of the fault's text (a selected item may be the current one too)
    };
    const Case cases[] = {
        {"current item", [](TSelkDoc& d, TItemBase* i) { d.SetAktItem(i); }, "current item"},
        {"selection", [](TSelkDoc& d, TItemBase* i) { d.SelectList()->SelectItem(i); }, "select list|current item"},
        {"undo record", [](TSelkDoc& d, TItemBase* i) { d.UndoChg(i); }, "undo record"},
        {"display element", [](TSelkDoc& d, TItemBase*) { d.RecalcDisplay(); }, "display element"},
    };
    for (const Case& c : cases) {
        TSelkDoc doc;
        doc.SetUseUndo(true);
        Load(doc);
        TItemList& items = *doc.ItemPlatte()->Items();
        TItemBase* item = items.Last();
        c.hold(doc, item);
        ASSERT_EQ(fuzz::DocumentFault(doc), "") << c.holder;
        items.Unlink(item);
        const std::string fault = fuzz::DocumentFault(doc);
        bool named = false;
        for (std::string_view words = c.named; !named && !words.empty();) {
            const size_t bar = words.find('|');
            named = !fault.empty() && fault.find(words.substr(0, bar)) != std::string::npos;
            words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
        }
        EXPECT_TRUE(named) << c.holder << ": " << fault;
        items.AddItem(item);  // back, so the document frees it
        EXPECT_EQ(fuzz::DocumentFault(doc), "") << c.holder;
    }
}

}  // namespace
