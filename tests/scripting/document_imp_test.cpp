// Scripts working in a document: a macro walks the panel program, changes a
// drilling's depth, creates items through the registry; each document's
// scripts reach their own document; formulas cannot reach files or dialogs;
// handles to items the document frees go dead instead of dangling.
#include <gtest/gtest.h>

#include <memory>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "platform/script/engine.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/scripting/doc_script_env.h"

namespace kv::test {
namespace {

class DocumentScriptTest : public DocScriptEnv {
protected:
    // Runs `body` as the macro "Makro" of the document through a palette button;
    // `routines` go before it in the document's functions.
    void RunMacro(TSelkDoc& doc, const std::string& body, const std::string& routines = "") {
        RunButtonMacro(doc, routines + "procedure Makro;\r\nvar I, D, N;\r\nbegin\r\n" + body + "\r\nend;\r\nbegin end.");
    }
    static double V(TSelkDoc& doc, const char* name) { return static_cast<double>(doc.Variable(name)); }
};

TEST_F(DocumentScriptTest, MacroWalksThePanelChangesADepthAndAddsItemsFromTheRegistry) {
    TSelkDoc doc;
    RunMacro(doc,
             "D := ItemRegistry.Id2Item(2, nil, '');\r\n"
             "D.Depth.Value := 12.5;\r\n"
             "SelkDoc.AddItem(D);\r\n"
             "SelkDoc.AddItem(ItemRegistry.Id2Item(6, nil, ''));\r\n"
             "N := 0;\r\n"
             "I := SelkDoc.ItemPlatte.First;\r\n"
             "while I <> nil do begin\r\n"
             "  N := N + 1;\r\n"
             "  if I.Id = D.Id then begin I.Depth.Value := I.Depth.Value + 5; Tiefe := I.Depth.Value; end;\r\n"
             "  I := SelkDoc.ItemPlatte.Next;\r\n"
             "end;\r\n"
             "Anzahl := N;\r\n"
             "if ItemRegistry.Id2Item(4711, nil, '') = nil then Leer := 1;");
    EXPECT_EQ(V(doc, "Anzahl"), 2.0);
    EXPECT_EQ(V(doc, "Tiefe"), 17.5);
    EXPECT_EQ(V(doc, "Leer"), 1.0);
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    auto* drill = dynamic_cast<TItemVert*>(doc.ItemPlatte()->Items()->First());
    ASSERT_NE(drill, nullptr);
    EXPECT_DOUBLE_EQ(drill->Depth()->GetValue(), 17.5);
    EXPECT_NE(dynamic_cast<TItemHori*>(doc.ItemPlatte()->Items()->Last()), nullptr);
}

TEST_F(DocumentScriptTest, DocumentVariablesAndStopsFromScripts) {
    TSelkDoc doc;
    RunMacro(doc,
             "SelkDoc.Variable['Breite'] := 600;\r\n"
             "A := SelkDoc.Variable['Breite'];\r\n"
             "B := SelkDoc.Variable['GibtEsNicht'];\r\n"
             "C := SelkDoc.Variables.AddVar('Neu');\r\n"
             "if SelkDoc.Variables.AddVar('Neu', 3) = C then E := 1;\r\n"
             "F := SelkDoc.Variables.Value['Neu'];");
    EXPECT_EQ(V(doc, "A"), 600.0);
    EXPECT_EQ(V(doc, "B"), 0.0);
    EXPECT_EQ(V(doc, "E"), 1.0);
    EXPECT_EQ(V(doc, "F"), 3.0);
}

TEST_F(DocumentScriptTest, EachDocumentsScriptsReachTheirOwnDocument) {
    TSelkDoc a, b;
    SelkDoc = &a;
    a.SetVariable("Wer", 1);
    b.SetVariable("Wer", 2);
    RunMacro(b, "Gelesen := SelkDoc.Variable['Wer'];");
    EXPECT_EQ(V(b, "Gelesen"), 2.0);
    SelkDoc = nullptr;
}

TEST_F(DocumentScriptTest, HandlesToItemsTheDocumentFreesGoDead) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    struct Case {
        const char* what;
        const char* free;
    } cases[] = {
        {"DeleteSelected", "SelkDoc.SelectItem(D); SelkDoc.DeleteSelected;"},
        {"ClearData", "SelkDoc.ClearData;"},
        {"Undo of the addition", "SelkDoc.Undo;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunMacro(doc,
                 "SelkDoc.UndoStart;\r\n"
                 "D := ItemRegistry.Id2Item(2, nil, '');\r\n"
                 "SelkDoc.AddItem(D);\r\n"
                 "SelkDoc.UndoEnd;\r\n" +
                     std::string(c.free) +
                     "\r\nTot := 0;\r\n"
                     "try D.Depth.Value := 3; except Tot := 1; end;");
        EXPECT_EQ(V(doc, "Tot"), 1.0);
    }
}

TEST_F(DocumentScriptTest, ObjectGlobalsAreReadOnlyAndTreeNodesAreNotBound) {
    TSelkDoc doc;
    EXPECT_THROW(RunMacro(doc, "SelkDoc := nil;"), Exception);
    EXPECT_THROW(RunMacro(doc, "ItemRegistry := nil;"), Exception);
    EXPECT_THROW(RunMacro(doc, "D := ItemRegistry.Id2Item(2, nil, ''); N := D.TreeNode; D.Free;"), Exception);
}

// Formulas run with pure and read rights only: none of these may write a file,
// open a dialog or change the document.
TEST_F(DocumentScriptTest, FormulasCannotSaveOrAskOrChangeTheDocument) {
    TSelkDoc doc;
    const std::string target = Path("formel.ldf");
    const char* formulas[] = {
        "SelkDoc.SaveToFile('formel.ldf')",
        "AskYesNo('x')",
        "SelkDoc.ClearData",
        "SelkDoc.AddLayer('L')",
    };
    for (const char* f : formulas) {
        SCOPED_TRACE(f);
        std::string text = std::string(f);
        text.replace(text.find("formel.ldf") == std::string::npos ? 0 : text.find("formel.ldf"),
                     text.find("formel.ldf") == std::string::npos ? 0 : 10, target);
        EXPECT_EQ(doc.Evaluate(text), "");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(doc.Layers() ? doc.Layers()->IndexOf("L") : -1, -1);
}

// A DXF layer's "TT" word becomes an item's tool formula. A word naming one of
// the document's routines runs that routine as a formula: it computes, but
// cannot write a file.
TEST_F(DocumentScriptTest, AFormulaNamingADocumentRoutineRunsItWithFormulaRights) {
    TSelkDoc doc;
    const std::string target = Path("wort.ldf");
    TStringList f;
    f.SetText("function Werkzeug: Integer;\r\nbegin\r\n  SelkDoc.SaveToFile('" + target +
              "');\r\n  Result := 7;\r\nend;\r\nfunction Rechnet: Integer;\r\nbegin\r\n  Result := 6;\r\nend;\r\n"
              "begin end.");
    doc.SetFunctions(f);
    EXPECT_EQ(doc.Evaluate("Rechnet + 1"), "7");
    EXPECT_EQ(doc.Evaluate("Werkzeug"), "");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A routine a macro assigns to a document event runs each time the document
// fires it (for the program's own work, from the event loop once that work is
// done); once the run-time that holds the routine is gone (the next macro, or a
// macro file's own engine, freed when the macro ends) the event does nothing.
TEST_F(DocumentScriptTest, ScriptRoutinesAssignedToDocumentEventsRunUntilTheirScriptIsGone) {
    auto loop = std::make_shared<TPumpExecutor>();
    struct Restore {
        std::shared_ptr<IMainExecutor> previous;
        ~Restore() { SetMainExecutor(previous); }
    } restore{SetMainExecutor(loop)};
    TSelkDoc doc;
    RunMacro(doc, "SelkDoc.Variable['Zaehler'] := 0;\r\nSelkDoc.OnStructureChanged := @Zaehle;",
             "procedure Zaehle(Sender);\r\nbegin\r\n"
             "  SelkDoc.Variable['Zaehler'] := SelkDoc.Variable['Zaehler'] + 1;\r\n"
             "  if Sender = SelkDoc then SelkDoc.Variable['Absender'] := 1;\r\nend;\r\n");
    doc.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
    loop->Pump();
    EXPECT_GE(V(doc, "Zaehler"), 1.0);
    EXPECT_EQ(V(doc, "Absender"), 1.0);
    RunMacro(doc, "if VarIsNull(SelkDoc.OnPanelChanged) then SelkDoc.Variable['Leer'] := 1;\r\n"
                  "SelkDoc.Variable['Zaehler'] := 0;");
    EXPECT_EQ(V(doc, "Leer"), 1.0);
    // The macro run above reset the engine the routine lived in.
    doc.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
    loop->Pump();
    EXPECT_EQ(V(doc, "Zaehler"), 0.0);

    // A macro file runs in an engine of its own, freed when the macro ends.
    ASSERT_FALSE(ConfDir.empty());
    WriteFileAtomic((std::filesystem::path(ConfDir) / "ereignis.pas").string(),
                    "procedure Zaehle(Sender); begin SelkDoc.Variable['Datei'] := 1; end;\r\n"
                    "begin SelkDoc.OnStructureChanged := @Zaehle; SelkDoc.Variable['Lief'] := 1; end.");
    UserIni->WriteInteger("Datei", "Itemtype", -2);
    UserIni->WriteString("Datei", "MakroName", "ereignis.pas");
    doc.CreateUserItem("Datei");
    ASSERT_EQ(V(doc, "Lief"), 1.0);
    doc.AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
    loop->Pump();
    EXPECT_EQ(V(doc, "Datei"), 0.0);
}

// A stop owns what its panel slots hold: an object a macro puts there is the
// stop's from then on, so neither the script's run-time (the next macro, the
// document's end) nor the script frees it a second time; an object that has an
// owner already stays out.
TEST_F(DocumentScriptTest, AnObjectPutIntoAStopsSlotIsTheStopsFromThenOn) {
    auto doc = std::make_unique<TSelkDoc>();
    RunMacro(*doc,
             "D := TAnschlag.Create(TEdgeRec);\r\n"
             "I := TStringList.Create;\r\n"
             "I.Add('Tafel');\r\n"
             "D.Platte[1] := I;\r\n"
             "D.Platte[3] := TStringList.Create;\r\n"
             "if D.Platte[1].Strings[0] = 'Tafel' then Gelesen := 1;\r\n"
             "try I.Free; except Behalten := 1; end;\r\n"
             "N := TAnschlag.Create(TEdgeRec);\r\n"
             "I := TStringList.Create;\r\n"
             "N.Platte[2] := I;\r\n"
             "N.PlatteCount := 1;\r\n"
             "try I.Add('x'); except Frei := 1; end;");
    EXPECT_EQ(V(*doc, "Gelesen"), 1.0);
    EXPECT_EQ(V(*doc, "Behalten"), 1.0) << "the script cannot free what the stop holds";
    EXPECT_EQ(V(*doc, "Frei"), 1.0) << "the stop freed it with its slot";
    RunMacro(*doc, "N := 0;");  // the run-time of the first macro goes
    RunMacro(*doc,
             "D := TAnschlag.Create(TEdgeRec);\r\n"
             "D.Platte[1] := TStringList.Create;\r\n"
             "D.Platte[2] := TStringList.Create;");
    doc.reset();  // and the document with the engine of the last one

    struct Refused {
        const char* what;
        const char* body;
    } const refused[] = {
        {"the document's layer list", "D.Platte[1] := SelkDoc.Layers;"},
        {"the unit names", "D.Platte[1] := KnownUnits;"},
        {"an object another slot holds", "I := TStringList.Create; D.Platte[1] := I; D.Platte[2] := I;"},
        {"an object another stop holds", "I := TStringList.Create; N := TAnschlag.Create(TEdgeRec); "
                                         "N.Platte[1] := I; D.Platte[1] := I;"},
        {"the stop itself", "D.Platte[1] := D;"},
        {"another stop", "D.Platte[1] := TAnschlag.Create(TEdgeRec);"},
        {"an item", "D.Platte[1] := ItemRegistry.Id2Item(2, nil, '');"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        TSelkDoc other;
        std::string error;
        try {
            RunMacro(other, std::string("D := TAnschlag.Create(TEdgeRec);\r\n") + r.body);
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("Platte"), std::string::npos) << error;
        RunMacro(other, "N := 0;");
    }
}

// The item being edited and the current item are the document's: a script
// names one the document holds (its panel program's, or the new item it edits);
// an item of its own it adds first, or the run-time would free it under the document.
TEST_F(DocumentScriptTest, TheCurrentAndTheEditedItemAreItemsTheDocumentHolds) {
    const char* properties[] = {"EdItem", "AktItem"};
    for (const char* p : properties) {
        SCOPED_TRACE(p);
        auto doc = std::make_unique<TSelkDoc>();
        const std::string set = std::string("SelkDoc.") + p + " := D;\r\n";
        EXPECT_THROW(RunMacro(*doc, "D := ItemRegistry.Id2Item(2, nil, '');\r\n" + set), Exception);
        EXPECT_EQ(doc->EdItem(), nullptr);
        EXPECT_EQ(doc->AktItem(), nullptr);

        RunMacro(*doc, "D := ItemRegistry.Id2Item(2, nil, '');\r\nSelkDoc.AddItem(D);\r\nD.SaveParams;\r\n" + set);
        ASSERT_EQ(doc->ItemPlatte()->Items()->Count(), 1);
        TItemBase* added = doc->ItemPlatte()->Items()->First();
        EXPECT_TRUE(doc->EdItem() == added || doc->AktItem() == added);
        doc->CreateItem(2);
        TItemBase* fresh = doc->EdItem();
        ASSERT_NE(fresh, nullptr);
        RunMacro(*doc, std::string("D := SelkDoc.EdItem;\r\n") + set);  // the document's own new item
        EXPECT_EQ(doc->EdItem(), fresh);
        doc->CancelEdItem();
        RunMacro(*doc, std::string("D := SelkDoc.ItemPanel;\r\nD.SaveParams;\r\n") + set);
        EXPECT_TRUE(doc->EdItem() == doc->ItemPanel() || doc->AktItem() == doc->ItemPanel());
        RunMacro(*doc, "N := 0;");  // the first macros' run-time goes
        doc->CancelEdItem();
        doc->SetAktItem(nullptr);
        doc.reset();
    }
}

TEST_F(DocumentScriptTest, EventsTakeRoutinesOrNilAndTheGeneratorItemStaysInTheDocument) {
    TSelkDoc doc;
    doc.OnUndoChanged = [](TObject*) {};
    RunMacro(doc,
             "if not VarIsNull(SelkDoc.OnUndoChanged) then SelkDoc.Variable['Programm'] := 1;\r\n"
             "SelkDoc.OnDisplayChanged := @Zaehle;\r\n"
             "if not VarIsNull(SelkDoc.OnDisplayChanged) then SelkDoc.Variable['Gelesen'] := 1;\r\n"
             "SelkDoc.OnDisplayChanged := nil;\r\n"
             "try SelkDoc.OnPanelChanged := 5; except SelkDoc.Variable['Abgelehnt'] := 1; end;\r\n"
             "SelkDoc.OnGetGeneratorItem := @Fremd;",
             "procedure Zaehle(Sender); begin end;\r\n"
             "function Fremd(Sender); begin Result := ItemRegistry.Id2Item(2, nil, ''); end;\r\n");
    EXPECT_EQ(V(doc, "Programm"), 1.0);
    EXPECT_EQ(V(doc, "Gelesen"), 1.0);
    EXPECT_EQ(V(doc, "Abgelehnt"), 1.0);
    EXPECT_FALSE(doc.OnDisplayChanged);
    // The routine's own new item is no item of the document: the whole program is generated.
    EXPECT_EQ(doc.GetGeneratorItem(), doc.ItemPlatte());
}

}  // namespace
}  // namespace kv::test
