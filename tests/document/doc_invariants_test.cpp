// The macro fuzzer's check of a document (tools/fuzz/doc_invariants.h): a
// document the editor works stays whole after every operation, also when an
// item leaves the panel program by the lowest path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typetext.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"
#include "tools/fuzz/doc_invariants.h"

using namespace kv;

namespace {

class DocInvariantsTest : public test::DocEnv {
protected:
    void Load(TSelkDoc& doc) const {
        doc.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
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
        {"select two",
         [&] {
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
        {"save", [&] { doc.Files().SaveToFile(Path("saved.LDF")); }},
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

// An item the tree keeps outside every list leaves it as every item does: the
// panel program's panel replaced (the two statements of a palette macro,
// `SelkDoc.ItemPlatte.AddElement(TItemPanel.Create(nil))`) and a text's
// outline made again. Once the work is done nothing of the document names
// it, and the document told its listeners what it forgot.
TEST_F(DocInvariantsTest, AnItemKeptOutsideEveryListLeavesThroughTheTree) {
    struct Case {
        const char* what;
        std::function<TItemBase*(TSelkDoc&)> hold;  // the item the document names
        std::function<void(TSelkDoc&)> away;
        const char* told;  // the event the document fires
    };
    const auto panel = [](TSelkDoc& d) -> TItemBase* { return d.ItemPanel(); };
    const auto replacePanel = [](TSelkDoc& d) { d.ItemPlatte()->AddElement(new TItemPanel(nullptr)); };
    const auto outline = [](TSelkDoc& d) -> TItemBase* {
        auto* text = new TItemText();
        d.AddItem(text);
        return text->GetKontur();
    };
    const auto newFont = [](TSelkDoc& d) {
        for (TItemBase* i : *d.ItemPlatte()->Items())
            if (auto* text = dynamic_cast<TItemText*>(i); text && text->HasKontur()) {
                TFontData f = text->Font();
                f.Name = "Courier";
                text->SetFont(f);
            }
    };
    const Case cases[] = {
        {"the panel current, replaced", [&](TSelkDoc& d) {
             d.SetAktItem(panel(d));
             return d.AktItem();
         }, replacePanel, "OnAktItemChanged"},
        {"the panel selected, replaced", [&](TSelkDoc& d) {
             d.SelectItem(panel(d));
             return d.SelectList()->Items(0);
         }, replacePanel, "OnSelectedCountChanged"},
        {"the panel current and edited, replaced", [&](TSelkDoc& d) {
             d.SelectItem(panel(d));
             d.EditAktItem();
             return d.EdItem();
         }, replacePanel, "OnEdItemChanged"},
        {"a text's outline selected, its font changed", [&](TSelkDoc& d) {
             TItemBase* k = outline(d);
             d.SelectList()->SelectItem(k);
             return d.SelectList()->Count() > 0 ? d.SelectList()->Items(0) : nullptr;
         }, newFont, "OnSelectedCountChanged"},
        {"a text's outline current, its font changed", [&](TSelkDoc& d) {
             d.SetAktItem(outline(d));
             return d.AktItem();
         }, newFont, "OnAktItemChanged"},
    };
    const auto pump = std::make_shared<TPumpExecutor>();
    const auto before = SetMainExecutor(pump);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSelkDoc doc;
        Load(doc);
        const TItemBase* held = c.hold(doc);
        ASSERT_NE(held, nullptr);
        pump->Pump();
        ASSERT_EQ(fuzz::DocumentFault(doc), "");
        std::set<std::string> told;
        doc.OnAktItemChanged = [&](TObject*) { told.insert("OnAktItemChanged"); };
        doc.OnEdItemChanged = [&](TObject*) { told.insert("OnEdItemChanged"); };
        doc.OnSelectedCountChanged = [&](TObject*) { told.insert("OnSelectedCountChanged"); };
        c.away(doc);
        pump->Pump();
        EXPECT_EQ(fuzz::DocumentFault(doc), "");
        EXPECT_TRUE(told.count(c.told)) << c.told << " not fired";
        EXPECT_NE(doc.AktItem(), held);
        EXPECT_NE(doc.EdItem(), held);
        doc.OnAktItemChanged = nullptr;
        doc.OnEdItemChanged = nullptr;
        doc.OnSelectedCountChanged = nullptr;
    }
    SetMainExecutor(before);
}

// A text whose outline nobody names lays it out anew without a word to the
// document: the outline is made from the text, its going is no change.
TEST_F(DocInvariantsTest, AnOutlineNobodyNamesGoesWithoutChangingTheDocument) {
    const auto pump = std::make_shared<TPumpExecutor>();
    const auto before = SetMainExecutor(pump);
    {
        TSelkDoc doc;
        Load(doc);
        auto* text = new TItemText();
        doc.AddItem(text);
        ASSERT_NE(text->GetKontur(), nullptr);
        pump->Pump();
        doc.SetModified(false);
        int structure = 0;
        doc.OnStructureChanged = [&](TObject*) { ++structure; };
        TFontData f = text->Font();
        f.Name = "Courier";
        text->SetFont(f);
        pump->Pump();
        EXPECT_EQ(structure, 0);
        EXPECT_EQ(fuzz::DocumentFault(doc), "");
        doc.OnStructureChanged = nullptr;
    }
    SetMainExecutor(before);
}

// What is not the document's never enters its structures, and a new item the
// program refuses or frees on the way stays whole: a stray item (made by a
// script naming a program item or the panel as its parent) is refused by the
// selection and the display list, and the document is whole after each step.
TEST_F(DocInvariantsTest, WhatIsNotTheDocumentsNeverEntersItsStructures) {
    struct Case {
        const char* what;
        std::function<void(TSelkDoc&, TItemBase* stray)> step;
    };
    const Case cases[] = {
        {"a stray item selected", [](TSelkDoc& d, TItemBase* s) { d.SelectList()->SelectItem(s); }},
        {"a stray item drawn into the display list", [](TSelkDoc& d, TItemBase* s) { d.DrawItemToDispList(s); }},
        {"a display element given a stray item",
         [](TSelkDoc& d, TItemBase* s) {
             d.RecalcDisplay();
             for (int32_t i = 0; i < d.DispList()->Count(); ++i)
                 if (auto* p = dynamic_cast<TDispItem*>(d.DispList()->Items(i))) return p->SetParentItem(s);
         }},
        {"a display element given a stray item by id",
         [](TSelkDoc& d, TItemBase* s) {
             d.RecalcDisplay();
             for (int32_t i = 0; i < d.DispList()->Count(); ++i)
                 if (auto* p = dynamic_cast<TDispItem*>(d.DispList()->Items(i))) return p->SetParentItemId(s->Id());
         }},
        {"a new panel program posted", [](TSelkDoc& d, TItemBase*) {
             d.CreateItem(TItemPlatte::ClassItemId());
             d.PostEdItem();
         }},
        {"a new group ungrouped", [](TSelkDoc& d, TItemBase*) {
             d.CreateItem(TItemGruppe::ClassItemId());
             d.GruppeAufloesen();
         }},
    };
    for (const Case& c : cases) {
        for (const bool underPanel : {false, true}) {
            TSelkDoc doc;
            Load(doc);
            TItemBase* parent = underPanel ? static_cast<TItemBase*>(doc.ItemPanel()) : doc.ItemPlatte()->Items()->Last();
            const auto stray = std::make_unique<TItemKontur>(parent);
            try {
                c.step(doc, stray.get());
            } catch (const Exception&) {
            }
            EXPECT_EQ(fuzz::DocumentFault(doc), "") << c.what << (underPanel ? ", under the panel" : "");
            doc.RecalcDisplay();
            doc.SelectList()->ClearSelection();
        }
    }
}

}  // namespace
