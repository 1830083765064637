// Script routines on the document's events, as a palette button's macro sets
// them: a routine runs once the work that fired its event has finished, so a
// routine that clears, reloads, undoes or frees finds nothing of that work
// left to use, whether a macro or the program did the work; a routine that
// fires its own event again ends with the engine's call-depth limit and leaves
// the document intact.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/graphics.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "platform/script/engine.h"
#include "tests/scripting/doc_script_env.h"

namespace kv::test {
namespace {

// Every event of the document a script can set, with the routine's head it takes.
struct EventRow {
    const char* name;
    const char* head;
    const char* result;  // what a function answers
};
const EventRow kEvents[] = {
    {"OnCalcScale", "procedure Schlimm(Sender, View, Frame);", ""},
    {"OnPanelChanged", "procedure Schlimm(Sender);", ""},
    {"OnDisplayChanged", "procedure Schlimm(Sender);", ""},
    {"OnStructureChanged", "procedure Schlimm(Sender);", ""},
    {"OnSelectedCountChanged", "procedure Schlimm(Sender);", ""},
    {"OnAktItemChanged", "procedure Schlimm(Sender);", ""},
    {"OnEdItemChanged", "procedure Schlimm(Sender);", ""},
    {"OnNCCodeChanged", "procedure Schlimm(Sender);", ""},
    {"OnUndoChanged", "procedure Schlimm(Sender);", ""},
    {"OnNotifyGeneration", "procedure Schlimm(Sender, Value);", ""},
    {"OnGetGeneratorItem", "function Schlimm(Sender);", "Result := nil;"},
};

// The worst a routine can do to the document under the work that fired it.
struct Worst {
    const char* what;
    const char* body;
};
const Worst kWorst[] = {
    {"clear", "SelkDoc.ClearData;"},
    {"load", "SelkDoc.LoadFromFile(Datei);"},
    {"undo", "SelkDoc.Undo; SelkDoc.Undo;"},
    {"free", "D.Free; E.Free; I := SelkDoc.ItemPlatte.First; if I <> nil then I.Free;"},
    {"delete", "SelkDoc.SelectItem(nil); I := SelkDoc.ItemPlatte.First;\r\n"
               "while I <> nil do begin SelkDoc.SelectItem(I); I := SelkDoc.ItemPlatte.Next; end;\r\n"
               "SelkDoc.DeleteSelected;"},
};

// Work of the document that fires events on its way, as a macro does it. D and
// E are two drillings of the panel program, Datei a panel file of one drilling.
struct Work {
    const char* what;
    const char* body;
    const char* before = "";  // done before the routine is set
};
const Work kMacroWork[] = {
    {"select", "SelkDoc.SelectItem(D); SelkDoc.SelectItem(E);"},
    {"deselect", "SelkDoc.SelectItem(D); SelkDoc.UnSelectItem(D);"},
    {"current item", "SelkDoc.AktItem := D; SelkDoc.AktItem := E;"},
    {"edit and post", "SelkDoc.AktItem := D; SelkDoc.EditAktItem; D.AktPositionX := 40; SelkDoc.PostEdItem;"},
    {"edit and cancel", "SelkDoc.AktItem := D; SelkDoc.EditAktItem; SelkDoc.CancelEdItem;"},
    {"edit and clone", "SelkDoc.AktItem := D; SelkDoc.EditAktItem; SelkDoc.CloneEdItem;"},
    {"create", "SelkDoc.CreateItem(2); SelkDoc.PostEdItem;"},
    {"add", "SelkDoc.AddItem(ItemRegistry.Id2Item(2, nil, ''));"},
    {"delete", "SelkDoc.SelectItem(D); SelkDoc.DeleteSelected;"},
    {"enable", "SelkDoc.SelectItem(D); SelkDoc.EnableSelected(False);"},
    {"group", "SelkDoc.SelectItem(D); SelkDoc.SelectItem(E); SelkDoc.Gruppieren; SelkDoc.GruppeAufloesen;"},
    {"move", "D.AktPositionX := 50; SelkDoc.SelectItem(D); SelkDoc.MoveSelectedToLayer(1);"},
    {"priority", "SelkDoc.SelectItem(D); SelkDoc.ChangePriority(5);"},
    {"turn", "SelkDoc.SelectItem(D); SelkDoc.TurnAround(11); SelkDoc.SelectItem(nil); SelkDoc.TurnOrigin;"},
    {"reverse", "SelkDoc.AktItem := D; SelkDoc.ReverseItem;"},
    {"panel", "SelkDoc.ItemPanel.DX := 700; SelkDoc.PosUseIt := True;"},
    {"clear", "SelkDoc.ClearData;"},
    {"undo", "SelkDoc.Undo; SelkDoc.Undo;"},
    {"load", "SelkDoc.LoadFromFile(Datei);"},
    {"insert", "SelkDoc.InsertFromFile(Datei, True);"},
    {"generate", "SelkDoc.GenerateProgram;"},
    {"generate by itself", "SelkDoc.AutoGenerate := True; SelkDoc.AddItem(ItemRegistry.Id2Item(2, nil, ''));"},
    {"edit, generating by itself", "SelkDoc.AktItem := D; SelkDoc.EditAktItem; D.AktPositionX := 40; SelkDoc.PostEdItem;",
     "SelkDoc.AutoGenerate := True;"},
};

// The same kinds of work done by the program (the editor) with the routine in place.
struct NativeWork {
    const char* what;
    void (*run)(TSelkDoc& doc, TItemBase* d, TItemBase* e, const std::string& file);
    const char* before = "";  // what the macro does before it sets the routine
};
TDispItem* PrimitiveOf(TSelkDoc& doc, TItemBase* item) {
    for (int32_t i = 0; i < doc.DispList()->Count(); ++i)
        if (auto* p = dynamic_cast<TDispItem*>(doc.DispList()->Items(i)); p && p->ParentItem() == item) return p;
    return nullptr;
}
const NativeWork kNativeWork[] = {
    {"select",
     [](TSelkDoc& doc, TItemBase* d, TItemBase* e, const std::string&) {
         doc.SelectItem(d);
         doc.SelectItem(e);
     }},
    {"pick", [](TSelkDoc& doc, TItemBase* d, TItemBase*,
                const std::string&) { doc.PickItem(PrimitiveOf(doc, d), false, false); }},
    {"edit and post",
     [](TSelkDoc& doc, TItemBase* d, TItemBase*, const std::string&) {
         doc.SetAktItem(d);
         doc.EditAktItem();
         d->SetAktPositionX(40);
         doc.PostEdItem();
     }},
    {"create",
     [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) {
         doc.CreateItem(2);
         doc.PostEdItem();
     }},
    {"add", [](TSelkDoc& doc, TItemBase*, TItemBase*,
               const std::string&) { doc.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release()); }},
    {"delete",
     [](TSelkDoc& doc, TItemBase* d, TItemBase*, const std::string&) {
         doc.SelectItem(d);
         doc.DeleteSelected();
     }},
    {"group",
     [](TSelkDoc& doc, TItemBase* d, TItemBase* e, const std::string&) {
         doc.SelectItem(d);
         doc.SelectItem(e);
         doc.Gruppieren();
     }},
    {"move", [](TSelkDoc&, TItemBase* d, TItemBase*, const std::string&) { d->SetAktPositionX(50); }},
    {"turn", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) { doc.TurnAround(11); }},
    {"panel", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) { doc.ItemPanel()->SetDX(700); }},
    {"clear", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) { doc.ClearData(); }},
    {"undo", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) { doc.Undo(); }},
    {"load", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string& file) { doc.Files().LoadFromFile(file); }},
    {"insert",
     [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string& file) { doc.Files().InsertFromFile(file, true); }},
    {"generate", [](TSelkDoc& doc, TItemBase*, TItemBase*, const std::string&) { doc.Nc().GenerateProgram(); }},
    {"edit, generating by itself",
     [](TSelkDoc& doc, TItemBase* d, TItemBase*, const std::string&) {
         doc.SetAktItem(d);
         doc.EditAktItem();
         d->SetAktPositionX(40);
         doc.PostEdItem();
     },
     "SelkDoc.AutoGenerate := True;"},
};

bool InProgram(TSelkDoc& doc, TItemBase* item) {
    for (TItemBase* i = item; i; i = i->ParentItem())
        if (i == doc.ItemPlatte()) return true;
    return false;
}

class DocumentHandlerTest : public DocScriptEnv, public ::testing::WithParamInterface<EventRow> {
protected:
    void SetUp() override {
        DocScriptEnv::SetUp();
        previous_ = SetMainExecutor(pump_);
        file_ = Path("eins.ldf");
        TSelkDoc d;
        d.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
        d.Files().SaveToFile(file_);
    }
    void TearDown() override {
        pump_->Pump();
        SetMainExecutor(previous_);
        DocEnv::TearDown();
    }

    // Runs the macro "Makro" of the document as a palette button runs it: a
    // panel program of two drillings D and E with undo records, `before`, the
    // routine "Schlimm" (`routine`) on `event`, then `work`.
    void RunMacro(TSelkDoc& doc, const std::string& event, const std::string& routine, const std::string& work,
                  const std::string& before = "") {
        RunButtonMacro(doc, "var D, E, I, Datei, Busy, Runs;\r\n" + routine +
                                "procedure Makro;\r\nbegin\r\n"
                                "  Datei := '" + file_ + "';\r\n"
                                "  Busy := 0; Runs := 0;\r\n"
                                "  SelkDoc.UseUndo := True;\r\n"
                                "  D := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.AddItem(D);\r\n"
                                "  E := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.AddItem(E);\r\n"
                                "  E.AktPositionX := 300;\r\n  " + before + "\r\n"
                                "  SelkDoc." + event + " := @Schlimm;\r\n" + work +
                                "\r\nend;\r\nbegin end.");
    }
    // The routine that does `worst` once per event (not again inside itself).
    static std::string Guarded(const EventRow& event, const Worst& worst) {
        return std::string(event.head) +
               "\r\nbegin\r\n  Runs := Runs + 1;\r\n  if Busy = 1 then Exit;\r\n  Busy := 1;\r\n"
               "  try\r\n    " + worst.body + "\r\n  finally\r\n    Busy := 0;\r\n  end;\r\n  " + event.result +
               "\r\nend;\r\n";
    }
    static int Runs(TSelkDoc& doc) {
        Variant v = doc.Formulas().FuncScripter().Evaluate("Runs");
        return v.IsEmpty() ? 0 : static_cast<int>(v.AsInteger());
    }
    // Nothing the document holds points into freed memory (the sanitizer sees
    // to that), what it holds is its own, and it still works.
    void ExpectIntact(TSelkDoc& doc) {
        pump_->Pump();
        ASSERT_NE(doc.ItemPlatte(), nullptr);
        ASSERT_NE(doc.ItemPanel(), nullptr);
        for (TItemBase* s : doc.SelectList()->Selected()) EXPECT_TRUE(InProgram(doc, s) || s == doc.EdItem());
        TItemBase* akt = doc.AktItem();
        EXPECT_TRUE(!akt || InProgram(doc, akt) || akt == doc.EdItem() || akt == doc.ItemPanel());
        TItemBase* ed = doc.EdItem();
        EXPECT_TRUE(!ed || InProgram(doc, ed) || doc.IsNewItem(ed));
        for (int32_t i = 0; i < doc.DispList()->Count(); ++i) {
            auto* p = dynamic_cast<TDispItem*>(doc.DispList()->Items(i));
            TItemBase* owner = p ? p->ParentItem() : nullptr;
            EXPECT_TRUE(!owner || InProgram(doc, owner) || owner == doc.ItemPanel());
        }
        // The routines go: what follows checks the document.
        doc.OnCalcScale = nullptr;
        for (TNotifyEvent TSelkDoc::*e : {&TSelkDoc::OnPanelChanged, &TSelkDoc::OnDisplayChanged,
                                          &TSelkDoc::OnStructureChanged, &TSelkDoc::OnSelectedCountChanged,
                                          &TSelkDoc::OnAktItemChanged, &TSelkDoc::OnEdItemChanged,
                                          &TSelkDoc::OnNCCodeChanged, &TSelkDoc::OnUndoChanged})
            doc.*e = nullptr;
        doc.OnNotifyGeneration = nullptr;
        doc.OnGetGeneratorItem = nullptr;
        QImage image(200, 150, QImage::Format_RGB32);
        {
            TCanvas canvas(&image);
            doc.Draw(canvas, 200, 150);
        }
        doc.CancelEdItem();
        doc.SelectItem(nullptr);
        doc.RecalcDisplay();
        doc.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
        doc.Files().SaveToFile(Path("danach.ldf"));
        doc.Files().LoadFromFile(Path("danach.ldf"));
        EXPECT_GE(doc.ItemPlatte()->Items()->Count(), 1);
    }

    std::shared_ptr<TPumpExecutor> pump_ = std::make_shared<TPumpExecutor>();
    std::shared_ptr<IMainExecutor> previous_;
    std::string file_;
};

// Each event x each worst routine x each piece of work a macro does.
TEST_P(DocumentHandlerTest, ARoutineThatWrecksTheDocumentFindsTheMacrosWorkFinished) {
    const EventRow& event = GetParam();
    int ran = 0;
    for (const Worst& worst : kWorst) {
        for (const Work& work : kMacroWork) {
            SCOPED_TRACE(std::string(worst.what) + " during " + work.what);
            TSelkDoc doc;
            try {
                RunMacro(doc, event.name, Guarded(event, worst), work.body, work.before);
            } catch (const Exception&) {
                // The macro's own next step may fail on what the routine took away.
            }
            ran += Runs(doc);
            ExpectIntact(doc);
        }
    }
    EXPECT_GT(ran, 0) << "the work fires " << event.name;
}

// Each event x each worst routine x the same work done by the program, with the
// routine a macro left on the event.
TEST_P(DocumentHandlerTest, ARoutineThatWrecksTheDocumentFindsTheProgramsWorkFinished) {
    const EventRow& event = GetParam();
    int ran = 0;
    for (const Worst& worst : kWorst) {
        for (const NativeWork& work : kNativeWork) {
            SCOPED_TRACE(std::string(worst.what) + " during " + work.what);
            TSelkDoc doc;
            RunMacro(doc, event.name, Guarded(event, worst), "", work.before);
            pump_->Pump();
            ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
            TItemBase* d = doc.ItemPlatte()->Items()->First();
            TItemBase* e = doc.ItemPlatte()->Items()->Last();
            const int before = Runs(doc);
            try {
                work.run(doc, d, e, file_);
                pump_->Pump();
            } catch (const Exception&) {
                // A limit the routine ran into reaches the program as an error.
            }
            ran += Runs(doc) - before;
            ExpectIntact(doc);
        }
    }
    EXPECT_GT(ran, 0) << "the work fires " << event.name;
}

// A routine that does again what fired it: every turn nests inside the call
// into the document that fired it, so the engine's call-depth limit ends the
// macro, however the routine re-enters. A routine that only answers a question
// (the item to generate) may not change the document at all.
TEST_P(DocumentHandlerTest, ARoutineThatFiresItsOwnEventAgainEndsTheMacroAtTheCallDepthLimit) {
    const EventRow& event = GetParam();
    const std::string again =
        "SelkDoc.ClearData;\r\n"
        "D := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.AddItem(D);\r\n"
        "SelkDoc.SelectItem(D); SelkDoc.AktItem := nil;\r\n"
        "SelkDoc.CreateItem(2);\r\n"
        "SelkDoc.GenerateProgram;\r\n"
        "SelkDoc.Undo;";
    TSelkDoc doc;
    std::string error;
    try {
        RunMacro(doc, event.name,
                 std::string(event.head) + "\r\nbegin\r\n  Runs := Runs + 1;\r\n" + again + "\r\n" + event.result +
                     "\r\nend;\r\n",
                 again);
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.Kind(), ScriptErrorKind::Limit) << e.what();
        error = e.Text();
    }
    if (std::string(event.name) == "OnGetGeneratorItem") {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(error, "Call depth limit exceeded");
        EXPECT_GT(Runs(doc), 50) << "it ran again and again before the limit";
    }
    ExpectIntact(doc);
}

INSTANTIATE_TEST_SUITE_P(Events, DocumentHandlerTest, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<EventRow>& info) { return std::string(info.param.name); });


// The macro of the report: a routine on the undo and structure events that
// clears the document and undoes. It ran past 400 s; now it ends with the
// call-depth limit and the document is intact.
TEST_F(DocumentHandlerTest, ClearAndUndoOnTheUndoAndStructureEventsEndsAtTheCallDepthLimit) {
    TSelkDoc doc;
    try {
        RunButtonMacro(doc, "procedure H(Sender);\r\nbegin\r\n  SelkDoc.ClearData;\r\n  SelkDoc.Undo;\r\nend;\r\n"
                            "procedure Makro;\r\nbegin\r\n  SelkDoc.UseUndo := True;\r\n"
                            "  SelkDoc.OnUndoChanged := @H;\r\n  SelkDoc.OnStructureChanged := @H;\r\n"
                            "  H(nil);\r\nend;\r\nbegin end.");
        ADD_FAILURE() << "the macro ran to its end";
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.Text(), "Call depth limit exceeded");
    }
    ExpectIntact(doc);
}

// What nested routines use counts against the macro that called the document:
// their steps are the macro's, and so is their depth; a limit reached inside a
// routine ends the macro even when the call into the document was its last word.
TEST_F(DocumentHandlerTest, StepsAndDepthOfNestedRoutinesCountAgainstTheMacro) {
    struct Case {
        const char* what;
        int64_t steps;
        int depth;
        const char* routine;
        const char* error;
    } const cases[] = {
        {"steps", 50'000, 1000, "for N := 1 to 2000 do Runs := Runs + 1;\r\nif Runs < 100000 then SelkDoc.ClearData;",
         "Step limit exceeded (endless loop?)"},
        {"depth", 100'000'000, 100, "Runs := Runs + 1;\r\nif Runs < 3000 then SelkDoc.ClearData;",
         "Call depth limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSelkDoc doc;
        doc.Formulas().FuncScripter().Limits().scriptSteps = c.steps;
        doc.Formulas().FuncScripter().Limits().scriptCallDepth = c.depth;
        std::string error;
        try {
            RunButtonMacro(doc, std::string("var Runs;\r\nprocedure H(Sender);\r\nvar N;\r\nbegin\r\n") +
                                    c.routine +
                                    "\r\nend;\r\nprocedure Makro;\r\nbegin\r\n  Runs := 0;\r\n"
                                    "  SelkDoc.OnStructureChanged := @H;\r\n  SelkDoc.ClearData;\r\nend;\r\n"
                                    "begin end.");
        } catch (const EScriptError& e) {
            error = e.Text();
        }
        EXPECT_EQ(error, c.error);
        doc.OnStructureChanged = nullptr;
        ExpectIntact(doc);
    }
}

}  // namespace
}  // namespace kv::test
