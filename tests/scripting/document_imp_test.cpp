// Scripts working in a document: a macro walks the panel program, changes a
// drilling's depth, creates items through the registry; each document's
// scripts reach their own document; formulas cannot reach files or dialogs;
// handles to items the document frees go dead instead of dangling.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "platform/script/engine.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/scripting/doc_script_env.h"
#include "tools/fuzz/doc_invariants.h"

namespace kv::test {
namespace {

class DocumentScriptTest : public DocScriptEnv {
protected:
    // Runs `body` as the macro "Makro" of the document through a palette button;
    // `routines` go before it in the document's functions.
    void RunMacro(TSelkDoc& doc, const std::string& body, const std::string& routines = "",
                  const std::string& locals = "I, D, N") {
        RunButtonMacro(doc, routines + "procedure Makro;\r\nvar " + locals + ";\r\nbegin\r\n" + body + "\r\nend;\r\nbegin end.");
    }
    static double V(TSelkDoc& doc, const char* name) { return static_cast<double>(doc.Formulas().Variable(name)); }
    // The macro's error ("" for none) on a fresh document; the next macro
    // (the run-time goes) and the document's end must then free every object once.
    std::string MacroError(const std::string& body) {
        auto doc = std::make_unique<TSelkDoc>();
        std::string error;
        try {
            RunMacro(*doc, body, "", kLocals);
        } catch (const Exception& e) {
            error = e.what();
        }
        RunMacro(*doc, "N := 0;");
        doc.reset();
        return error;
    }
    static constexpr const char* kLocals = "D, G, H, K, L, N, R, U, X";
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

// The document's machine is the current machine: a script reads its identity,
// its files and its settings.
TEST_F(DocumentScriptTest, TheDocumentsMachineIsTheCurrentMachine) {
    TSelkDoc doc;
    ASSERT_NE(CurrentMachine(), nullptr);
    RunMacro(doc,
             "if SelkDoc.Machine.Kennung = '" + CurrentMachine()->Kennung() + "' then A := 1;\r\n"
             "if SelkDoc.Machine.Name = '" + CurrentMachine()->SectionName() + "' then B := 1;\r\n"
             "C := SelkDoc.Machine.SafeZ;\r\n"
             "if SelkDoc.Machine.ClassName = 'TMachine' then E := 1;\r\n"
             "F := SelkDoc.Machine.EdgeCount;");
    EXPECT_EQ(V(doc, "A"), 1.0);
    EXPECT_EQ(V(doc, "B"), 1.0);
    EXPECT_EQ(V(doc, "C"), static_cast<double>(CurrentMachine()->SafeZ));
    EXPECT_EQ(V(doc, "E"), 1.0);
    EXPECT_EQ(V(doc, "F"), static_cast<double>(CurrentMachine()->Def()->EdgeCount()));
}

TEST_F(DocumentScriptTest, EachDocumentsScriptsReachTheirOwnDocument) {
    TSelkDoc a, b;
    SelkDoc = &a;
    a.Formulas().SetVariable("Wer", 1);
    b.Formulas().SetVariable("Wer", 2);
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
        EXPECT_EQ(doc.Formulas().Evaluate(text), "");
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
    doc.Formulas().SetFunctions(f);
    EXPECT_EQ(doc.Formulas().Evaluate("Rechnet + 1"), "7");
    EXPECT_EQ(doc.Formulas().Evaluate("Werkzeug"), "");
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

// Every entry that keeps an object takes only one the script owns at that
// moment: an object a stop's slot, a group, a list or an undo list holds
// already is refused by each, with an error naming the entry and the object's
// class, and its owner alone frees it (no double free when the next macro's
// run-time and the document go). The table has a row for every entry the
// registry marks as keeping its object.
TEST_F(DocumentScriptTest, EveryEntryThatKeepsAnObjectTakesOnlyTheScriptsOwn) {
    const std::string inSlot = "D := TAnschlag.Create(TEdgeRec); D.Platte[1] := X;";
    const std::string inGroup = "G := TItemGruppe.Create(nil); G.AddElement(X);";
    const std::string item = "X := ItemRegistry.Id2Item(2, nil, ''); " + inGroup;
    const std::string element = "X := TGerade.Create; " + inSlot;
    const std::string node = "X := TRefNode.Create; " + inSlot;
    const std::string record = "X := TUndoGroup.Create; " + inSlot;
    const std::string other = "L := TRefList.Create; K := TRefNode.Create; L.Append(K); ";
    const struct {
        const char* entry;
        std::string held;
        const char* take;
        const char* cls;
    } takers[] = {
        {"TAnschlag.Platte", "X := TStringList.Create; " + inSlot, "N := TAnschlag.Create(TEdgeRec); N.Platte[1] := X;",
         "TStringList"},
        {"TKontur.AddElement", element, "K := TKontur.Create; K.AddElement(X);", "TGerade"},
        {"TKontur.InsertAtStart", element, "K := TKontur.Create; K.InsertAtStart(X);", "TGerade"},
        {"TKontur.InsertAtEnd", element, "K := TKontur.Create; K.InsertAtEnd(X);", "TGerade"},
        {"TRefNode.AppendTo", node, "X.AppendTo(TRefList.Create);", "TRefNode"},
        {"TRefNode.InsertIn", node, "X.InsertIn(TRefList.Create);", "TRefNode"},
        {"TRefNode.PlaceAfterNode", node, "X.PlaceAfterNode(K);", "TRefNode"},
        {"TRefNode.PlaceBeforeNode", node, "X.PlaceBeforeNode(K);", "TRefNode"},
        {"TRefList.Append", node, "L.Append(X);", "TRefNode"},
        {"TRefList.Insert", node, "L.Insert(X);", "TRefNode"},
        {"TRefList.PlaceAfter", node, "L.PlaceAfter(X, K);", "TRefNode"},
        {"TRefList.PlaceBefore", node, "L.PlaceBefore(X, K);", "TRefNode"},
        {"TChangingObject.AddUpdate", "X := TUpdateObj.Create; " + inSlot, "K := TExpDouble.Create(nil); K.AddUpdate(X);",
         "TUpdateObj"},
        {"TUndoList.Push", record, "U := TUndoList.Create; U.Push(X);", "TUndoGroup"},
        {"TUndoList.Push", record, "SelkDoc.UndoList.Push(X);", "TUndoGroup"},
        {"TItemGruppe.AddElement", item, "H := TItemGruppe.Create(nil); H.AddElement(X);", "TItemVert"},
        {"TItemGruppe.AddElement", item, "SelkDoc.ItemPlatte.AddElement(X);", "TItemVert"},
        {"TItemKontur.AddProfil", item, "K := TItemKontur.Create(nil); K.AddProfil(X);", "TItemVert"},
        {"TItemList.AddItem", item, "L := TItemList.Create(nil); L.AddItem(X);", "TItemVert"},
        {"TItemList.InsertItem", item, "L := TItemList.Create(nil); L.InsertItem(X, nil);", "TItemVert"},
        {"TSelkDoc.AddItem", item, "SelkDoc.AddItem(X);", "TItemVert"},
        {"TItemBase.SnapIn", "X := ItemRegistry.Id2Item(24, nil, ''); " + inGroup,
         "K := ItemRegistry.Id2Item(29, nil, ''); K.SnapIn(X);", "TItemSaugerKreis"},
        {"TArcBase.DrawDispItem", "X := TDispPick.Create(0, TVektor, 1); " + inSlot,
         "K := ItemRegistry.Id2Item(12, nil, ''); K.ArcDef.DrawDispItem(SelkDoc.DispList, X, 0);", "TDispPick"},
    };
    std::set<std::string> covered;
    for (const auto& t : takers) {
        SCOPED_TRACE(std::string(t.entry) + ": " + t.take);
        covered.insert(t.entry);
        const std::string error = MacroError(other + t.held + "\r\n" + t.take);
        EXPECT_NE(error.find(std::string(t.entry) + ": the " + t.cls + " object belongs to the program or to another owner"),
                  std::string::npos)
            << error;
    }
    // Every entry marked as keeping an object has its row.
    for (const ScriptClass* cls : ScriptRegistry::Global().Classes()) {
        for (const ScriptEntry* e : cls->Members()) {
            if (!e->adopts.empty()) {
                EXPECT_TRUE(covered.count(cls->Name() + "." + e->name)) << cls->Name() << "." << e->name;
            }
        }
    }
}

// An undo record goes into one undo list once: pushed a second time, into the
// same list, another or the document's, it is refused, and freed once.
TEST_F(DocumentScriptTest, AnUndoRecordIsPushedOnce) {
    const struct {
        const char* what;
        const char* body;
        const char* error;
    } cases[] = {
        {"the same list twice", "U := TUndoList.Create; R := TUndoGroup.Create; U.Push(R); U.Push(R);",
         "TUndoList.Push: the TUndoGroup object belongs to the program or to another owner"},
        {"the document's list after another",
         "U := TUndoList.Create; R := TUndoGroup.Create; U.Push(R); SelkDoc.UndoList.Push(R);",
         "TUndoList.Push: the TUndoGroup object belongs to the program or to another owner"},
        {"another list after the document's",
         "R := TUndoGroup.Create; SelkDoc.UndoList.Push(R); U := TUndoList.Create; U.Push(R);",
         "TUndoList.Push: the TUndoGroup object belongs to the program or to another owner"},
        {"a group into its own records", "R := TUndoGroup.Create; R.UndoList.Push(R);",
         "An undo group cannot be one of its own records"},
        {"a group into the records of a group it holds",
         "R := TUndoGroup.Create; U := TUndoGroup.Create; R.UndoList.Push(U); U.UndoList.Push(R);",
         "An undo group cannot be one of its own records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = MacroError(c.body);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A macro gives an item of the program the top id after adding it with
// undo: the counter stays where it was, so the objects made later never come
// to carry the item's old id; the undo record follows the item; the document
// stays whole after every step and both undos run. An id something knew
// before is refused.
TEST_F(DocumentScriptTest, AnIdAMacroGivesLeavesNoIdBehind) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
    TItemBase* last = doc.ItemPlatte()->Items()->Last();
    ASSERT_NE(last, nullptr);
    const uint32_t old = last->Id();
    const int count = doc.ItemPlatte()->Items()->Count();
    RunMacro(doc, "D := SelkDoc.ItemPlatte.Last; SelkDoc.UseUndo := True; SelkDoc.AddItem(D); D.Id := -1;");
    EXPECT_EQ(last->Id(), 0xFFFFFFFFu);
    EXPECT_LT(LastObjectId, 0x80000000u) << "the counter stays where it was";
    // a document's worth of new objects: none takes the old id
    TSelkDoc other;
    other.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
    EXPECT_EQ(FindBaseObjectById(old), nullptr);
    EXPECT_EQ(fuzz::DocumentFault(doc), "");
    RunMacro(doc, "SelkDoc.Undo;");
    EXPECT_EQ(fuzz::DocumentFault(doc), "");
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), count - 1) << "the undo took out the item it added";
    EXPECT_EQ(FindItemById(0xFFFFFFFFu), nullptr);
    EXPECT_NO_THROW(RunMacro(doc, "SelkDoc.Undo;"));
    EXPECT_EQ(fuzz::DocumentFault(doc), "");

    const std::string refused = MacroError("D := TItemBohrung.Create(nil); N := D.Id; D.Id := N - 1;");
    EXPECT_NE(refused.find("is not free"), std::string::npos) << refused;
}

// Groups and item lists own their elements: each refuses itself, a group that
// holds it (a cycle), and the document's panel program and panel (a group that
// took the panel and went would free it under the document). The document's
// program is whole afterwards.
TEST_F(DocumentScriptTest, GroupsAndItemListsRefuseThemselvesTheirHoldersAndTheDocumentsRoots) {
    const struct {
        const char* what;
        const char* body;
        const char* error;
    } cases[] = {
        {"the panel program into itself", "SelkDoc.ItemPlatte.AddElement(SelkDoc.ItemPlatte);",
         "TItemGruppe.AddElement: the TItemPlatte object belongs to the program"},
        {"a group into itself", "G := TItemGruppe.Create(nil); G.AddElement(G);", "cannot hold itself"},
        {"two groups inside each other",
         "G := TItemGruppe.Create(nil); H := TItemGruppe.Create(nil); G.AddElement(H); H.AddElement(G);",
         "cannot hold itself or a group that holds it"},
        {"a contour into its own profile", "K := TItemKontur.Create(nil); K.AddProfil(K);", "cannot hold itself"},
        {"a group into the list it made", "G := TItemGruppe.Create(nil); L := TItemList.Create(G); L.AddItem(G);",
         "cannot hold itself"},
        {"the document's panel into a group it frees",
         "G := TItemGruppe.Create(nil); G.AddElement(SelkDoc.ItemPanel); G.Free;",
         "TItemGruppe.AddElement: the TItemPanel object belongs to the program"},
        {"the document's panel into a list", "L := TItemList.Create(nil); L.InsertItem(SelkDoc.ItemPanel, nil);",
         "TItemList.InsertItem: the TItemPanel object belongs to the program"},
        {"the panel program into a list", "L := TItemList.Create(nil); L.AddItem(SelkDoc.ItemPlatte); L.Free;",
         "TItemList.AddItem: the TItemPlatte object belongs to the program"},
        {"the document's panel into another program",
         "G := TItemPlatte.Create(nil); G.AddElement(SelkDoc.ItemPanel); G.Free;",
         "TItemGruppe.AddElement: the TItemPanel object belongs to the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = std::make_unique<TSelkDoc>();
        doc->ItemPlatte()->SetSize(600, 400, 19);
        TItemPanel* panel = doc->ItemPanel();
        std::string error;
        try {
            RunMacro(*doc, c.body, "", kLocals);
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        RunMacro(*doc, "N := 0;");
        EXPECT_EQ(doc->ItemPanel(), panel);
        EXPECT_EQ(panel->TBaseObject::GetParent(), doc->ItemPlatte());
        EXPECT_EQ(doc->ItemPlatte()->ParentList(), nullptr);
        doc->RecalcDisplay();
        doc.reset();
    }
}

// A parent or owner a script reads is nil once that object went, never a
// dangling object: an item list's item, the parent item of what the list
// holds, an object's parent of any class, an arc definition's arc.
TEST_F(DocumentScriptTest, ParentsAScriptReadsAreNilOnceTheyWent) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"an item list's item",
         "G := TItemGruppe.Create(nil); L := TItemList.Create(G); G.Free; if L.ParentItem = nil then Leer := 1;"},
        {"the parent item of an item in that list",
         "G := TItemGruppe.Create(nil); L := TItemList.Create(G); X := ItemRegistry.Id2Item(2, nil, ''); "
         "L.AddItem(X); G.Free; if X.ParentItem = nil then Leer := 1; X.GetPanelDX;"},
        {"a parent that is a plain object",
         "G := TBaseObject.Create(nil); X := TExpDouble.Create(G); G.Free; if X.GetParent = nil then Leer := 1;"},
        {"an item's plain parent",
         "G := TBaseObject.Create(nil); X := TItemVert.Create(G); G.Free; "
         "if X.GetParent = nil then Leer := 1; X.Disabled;"},
        {"a parent given later", "G := TBaseObject.Create(nil); X := TExpDouble.Create(nil); X.SetParent(G); G.Free; "
                                 "if X.GetParent = nil then Leer := 1;"},
        {"an arc definition's arc",
         "G := ItemRegistry.Id2Item(12, nil, ''); X := TArcDef1.AdaptFrom(G.ArcDef); G.Free; "
         "if X.ParentArc = nil then Leer := 1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = std::make_unique<TSelkDoc>();
        RunMacro(*doc, c.body, "", kLocals);
        EXPECT_EQ(V(*doc, "Leer"), 1.0);
        RunMacro(*doc, "N := 0;");
        doc.reset();
    }
}

// An object whose parents end in one that went (a macro freed it, the
// document cleared its program) is read, never worked on: whatever order a
// macro frees in, no walk up the parents reaches a freed object, and a call
// that would work with such an object, or hand it to work, is refused naming
// the call and the object. The document stays whole.
TEST_F(DocumentScriptTest, AnObjectWhoseParentWentIsReadButNotWorkedOn) {
    const struct {
        const char* what;
        const char* body;  // sets Leer by reading before the refused statement
        const char* error;
    } cases[] = {
        {"made under an item the document cleared, two levels up",
         "K := SelkDoc.ItemPlatte.Last; L := TChangingObject.Create(TBaseObject.Create(K)); SelkDoc.ClearData; "
         "if L.GetParent.GetParent = nil then Leer := 1; "
         "M := TItemKontur.Create(L); M.AddProfil(TItemBohrung.Create(M));",
         "TItemKontur.Create: the TChangingObject object cannot be used, a parent above it is gone"},
        {"a plain object under an item the document cleared",
         "K := SelkDoc.ItemPlatte.Last; G := TBaseObject.Create(K); SelkDoc.ClearData; "
         "if G.GetParent = nil then Leer := 1; G.Changed;",
         "TBaseObject.Changed: the TBaseObject object cannot be used, its parent is gone"},
        {"a value under an item the document cleared",
         "K := SelkDoc.ItemPlatte.Last; X := TExpDouble.Create(K); SelkDoc.ClearData; "
         "if X.GetParent = nil then Leer := 1; X.Value := 2;",
         "TExpDouble.Value: the TExpDouble object cannot be used, its parent is gone"},
        {"a value taken off its item's list before the item went",
         "K := SelkDoc.ItemPlatte.Last; X := TExpDouble.Create(K); K.RemoveEvaluateAll(X); SelkDoc.ClearData; "
         "if X.GetParent = nil then Leer := 1; X.Expression := 'DX';",
         "TExpBase.Expression: the TExpDouble object cannot be used, its parent is gone"},
        {"an item made under an object the macro freed",
         "G := TBaseObject.Create(nil); M := TItemKontur.Create(G); G.Free; "
         "if M.GetParent = nil then Leer := 1; SelkDoc.AddItem(M);",
         "TSelkDoc.AddItem: the TItemKontur object cannot be used, its parent is gone"},
        {"a list made under a group the macro freed",
         "G := TItemGruppe.Create(nil); L := TItemList.Create(G); G.Free; "
         "if L.ParentItem = nil then Leer := 1; L.AddItem(TItemBohrung.Create(nil));",
         "TItemList.AddItem: the TItemList object cannot be used, its parent item is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = std::make_unique<TSelkDoc>();
        doc->Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
        std::string error;
        try {
            RunMacro(*doc, c.body, "", "G, K, L, M, X");
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(V(*doc, "Leer"), 1.0);
        EXPECT_EQ(fuzz::DocumentFault(*doc), "");
        RunMacro(*doc, "N := 0;");
        doc->RecalcDisplay();
        EXPECT_EQ(fuzz::DocumentFault(*doc), "");
        doc.reset();
    }
}

// A macro gives an item an id above the counter, records a change of it and
// deletes it with undo, then makes new items until the counter has passed the
// id; two undos later the item is back under its id, with its old values and
// in its place: no new item took the id while the records named it.
TEST_F(DocumentScriptTest, UndoBringsBackTheItemUnderTheIdAMacroGaveIt) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
    TItemBase* last = doc.ItemPlatte()->Items()->Last();
    ASSERT_NE(last, nullptr);
    const int32_t priority = last->Priority;
    const int count = doc.ItemPlatte()->Items()->Count();
    RunMacro(doc,
             "V := SelkDoc.ItemPlatte.Last; SelkDoc.UseUndo := True;\r\n"
             "X := TItemBohrung.Create(nil); N := X.Id + 40; V.Id := N; Kennung := N;\r\n"
             "V.SaveParams; V.Priority := 77; SelkDoc.UndoChg(V);\r\n"
             "SelkDoc.SelectItem(V); SelkDoc.DeleteSelected;\r\n"
             "repeat X := TItemBohrung.Create(nil) until X.Id >= N;\r\n"
             "if X.Id = N then Genommen := 1;\r\n"
             "SelkDoc.Undo; SelkDoc.Undo;",
             "", "N, V, X");
    EXPECT_EQ(V(doc, "Genommen"), 0.0) << "a new item took the id";
    const auto id = static_cast<uint32_t>(V(doc, "Kennung"));
    TItemBase* back = FindItemById(id);
    ASSERT_NE(back, nullptr) << "the item came back under another id";
    EXPECT_EQ(back->ParentItem(), doc.ItemPlatte());
    EXPECT_EQ(doc.ItemPlatte()->Items()->Last(), back);
    EXPECT_EQ(back->Priority, priority);
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), count);
    EXPECT_EQ(fuzz::DocumentFault(doc), "");
}

// What a panel program holds moves within it without changing owners: an item
// into a group of the same program, to another place in its list, a cup onto
// a console of its program; a console of another program gets no cup.
TEST_F(DocumentScriptTest, ItemsOfAPanelProgramMoveWithinIt) {
    const std::string placed =
        "G := TItemGruppe.Create(nil); SelkDoc.AddItem(G); X := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.AddItem(X);\r\n";
    const std::string cup =
        "K := ItemRegistry.Id2Item(29, nil, ''); SelkDoc.AddItem(K); X := ItemRegistry.Id2Item(24, nil, ''); "
        "SelkDoc.AddItem(X);\r\n";
    const struct {
        const char* what;
        std::string body;
        const char* error;
    } cases[] = {
        {"an item into a group", placed + "G.AddElement(X); if X.ParentItem = G then Ok := 1;", ""},
        {"an item to the front of its list", placed + "X.ParentList.InsertItem(X, G); if SelkDoc.ItemPlatte.First = X then Ok := 1;",
         ""},
        {"an item by the document again", placed + "G.AddElement(X); SelkDoc.AddItem(X); if X.ParentItem = SelkDoc.ItemPlatte then Ok := 1;",
         ""},
        {"a cup onto a console", cup + "X.Traeger := K; if X.ParentItem = K then Ok := 1;", ""},
        {"a cup snapped in", cup + "K.SnapIn(X); if X.Traeger = K then Ok := 1;", ""},
        {"a cup onto another program's console", cup + "X.Traeger := ItemRegistry.Id2Item(29, nil, '');",
         "Traeger: the console is not in the cup's panel program"},
        {"a cup into another program's console", cup + "L := ItemRegistry.Id2Item(29, nil, ''); L.SnapIn(X);",
         "TItemBase.SnapIn: the TItemSaugerKreis object belongs to the program or to another owner"},
        {"a drilling into a console", "K := ItemRegistry.Id2Item(29, nil, ''); K.SnapIn(ItemRegistry.Id2Item(2, nil, ''));",
         "SnapIn: only a console takes an item, and only a cup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = std::make_unique<TSelkDoc>();
        std::string error;
        try {
            RunMacro(*doc, c.body, "", kLocals);
        } catch (const Exception& e) {
            error = e.what();
        }
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(V(*doc, "Ok"), 1.0);
        }
        RunMacro(*doc, "N := 0;");
        doc->RecalcDisplay();
        doc.reset();
    }
}

// What a call sets off runs once the objects the call took are the program's:
// a routine the selection's change calls cannot free the panel just given to
// the panel program (the panel it replaced was selected).
TEST_F(DocumentScriptTest, ARoutineACallSetsOffFindsWhatTheCallTookIsTheProgramsAlready) {
    auto doc = std::make_unique<TSelkDoc>();
    RunMacro(*doc,
             "A := TItemPanel.Create(nil); SelkDoc.ItemPlatte.AddElement(A); SelkDoc.SelectItem(SelkDoc.ItemPanel); "
             "SelkDoc.OnSelectedCountChanged := @Told; P := TItemPanel.Create(nil); SelkDoc.ItemPlatte.AddElement(P); "
             "if SelkDoc.ItemPanel = P then Ok := 1;",
             "var P;\r\n\r\nprocedure Told(Sender: TObject);\r\nbegin\r\n  try P.Free; Freed := 1; except Refused := 1; end;\r\n"
             "end;\r\n\r\n",
             "A, N");
    EXPECT_EQ(V(*doc, "Refused"), 1.0);
    EXPECT_EQ(V(*doc, "Freed"), 0.0);
    EXPECT_EQ(V(*doc, "Ok"), 1.0);
    RunMacro(*doc, "N := 0;");
    doc->RecalcDisplay();
}

// The selection's first item becomes the current one, which the document may
// then edit and hold: a script selects, unselects and picks only the
// document's own items (its own item would be the document's and the
// run-time's at once).
TEST_F(DocumentScriptTest, TheDocumentSelectsOnlyItsOwnItems) {
    const struct {
        const char* what;
        const char* body;
        const char* error;
    } cases[] = {
        {"selected and edited", "X := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.SelectItem(X); SelkDoc.EditAktItem;",
         "SelectItem: the item is not in the document's panel program"},
        {"unselected", "X := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.UnSelectItem(X);",
         "UnSelectItem: the item is not in the document's panel program"},
        {"picked", "X := ItemRegistry.Id2Item(2, nil, ''); K := TDispPick.Create(0, TVektor, 1); K.ParentItem := X; "
                   "SelkDoc.PickItem(K, False, False); SelkDoc.EditAktItem;",
         "PickItem: the item is not in the document's panel program"},
        {"edited in a script's list under the panel program",
         "L := TItemList.Create(SelkDoc.ItemPlatte); X := TItemGruppe.Create(nil); L.AddItem(X); SelkDoc.EdItem := X;",
         "EdItem: the item is not in the document's panel program"},
        {"made current in a script's list under the panel program",
         "L := TItemList.Create(SelkDoc.ItemPlatte); X := TItemGruppe.Create(nil); L.AddItem(X); SelkDoc.AktItem := X;",
         "AktItem: the item is not in the document's panel program"},
        {"selected in a script's list under the panel program",
         "L := TItemList.Create(SelkDoc.ItemPlatte); X := TItemGruppe.Create(nil); L.AddItem(X); SelkDoc.SelectItem(X);",
         "SelectItem: the item is not in the document's panel program"},
        {"the panel program edited", "SelkDoc.EdItem := SelkDoc.ItemPlatte;",
         "EdItem: the document's panel program is not one of its items"},
        {"the panel program made current", "SelkDoc.AktItem := SelkDoc.ItemPlatte; SelkDoc.EditAktItem;",
         "AktItem: the document's panel program is not one of its items"},
        {"the panel program selected", "SelkDoc.SelectItem(SelkDoc.ItemPlatte); SelkDoc.EditAktItem;",
         "SelectItem: the document's panel program is not one of its items"},
        {"the document's own", "X := ItemRegistry.Id2Item(2, nil, ''); SelkDoc.AddItem(X); SelkDoc.SelectItem(X); "
                               "SelkDoc.EditAktItem; SelkDoc.UnSelectItem(X); SelkDoc.SelectItem(nil);",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = MacroError(c.body);
        if (*c.error) EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else EXPECT_EQ(error, "");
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
    EXPECT_EQ(doc.Nc().GetGeneratorItem(), doc.ItemPlatte());
}

}  // namespace
}  // namespace kv::test
