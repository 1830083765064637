// The document's formulas: numbers, unit names, variables made by formulas,
// the globals file and parameter lines, the functions script, what formulas
// may not do, user items from the palette, and each engine's own document.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/doceval.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "platform/script/engine.h"
#include "tests/document/doc_env.h"

namespace kv::test {
namespace {

using DocEvalTest = DocEnv;

// Narrows an Extended to double, so that the checks compare it with plain double literals.
double D(Extended v) { return static_cast<double>(v); }

// One call of ReplaceUnitName: the formula text, one line of the unit list split into name and
// factor, and the exact text expected, blanks included.
struct UnitCase {
    const char* what;
    const char* text;
    const char* unit;
    const char* factor;
    const char* result;
};
// The name gives way to "*" and the factor while a blank before it stays, so "2 inch" becomes "2
// *25.4". A name that is not replaced can still come out in the list's spelling, as "mm2" does
// with the unit "MM". In the last case the e belongs to the accent that combines with it, so the
// unit "e" must not match there.
const UnitCase kUnits[] = {
    {"after a number with a blank", "2 inch", "inch", "25.4", "2 *25.4"},
    {"after a number, before an operator", "12mm+3", "mm", "1", "12*1+3"},
    {"spelled as the list spells it", "2mm", "MM", "1", "2*1"},
    {"followed by a digit stays a name", "mm2", "MM", "1", "MM2"},
    {"after a name stays a name", "A mm", "mm", "1", "A mm"},
    {"before a bracket", "3cm)", "cm", "10", "3*10)"},
    {"each occurrence", "1inch+2 INCH", "inch", "25.4", "1*25.4+2 *25.4"},
    {"no factor writes the name", "2mm", "mm", "", "2*mm"},
    {"an empty unit changes nothing", "2mm", "", "1", "2mm"},
    {"a unit of other letters, in any case", "2 \u00E4rm", "\u00C4rm", "3", "2 *3"},
    {"a unit that is one name with the text's letters", "2 stra\u00DFe", "STRASSE", "7", "2 *7"},
    {"a unit's letters never half a letter", "2 e\u0301", "e", "9", "2 e\u0301"},
};

// Needs no demo folder: the name and the factor come from the table, not from KnownUnits.
TEST(ReplaceUnitName, InsertsTheFactorAfterNumbersOnly) {
    for (const UnitCase& c : kUnits) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReplaceUnitName(c.text, c.unit, c.factor), c.result);
    }
}

// A plain number comes back as the same text, even with its blanks; anything else comes back as
// the text of its result, a comparison as "True". A new document's panel has DX 600, which gives
// the two results of 300.
TEST_F(DocEvalTest, NumbersStayAsTheyAreAndFormulasAreEvaluated) {
    TSelkDoc doc;
    EXPECT_EQ(doc.Formulas().Evaluate("12.5"), "12.5");
    EXPECT_EQ(doc.Formulas().Evaluate(" 7 "), " 7 ");
    EXPECT_EQ(doc.Formulas().Evaluate("DX/2"), "300");
    EXPECT_EQ(doc.Formulas().Evaluate("2 inch"), "50.8");
    EXPECT_EQ(doc.Formulas().Evaluate("12mm+3"), "15");
    EXPECT_EQ(doc.Formulas().Evaluate("DX > 500"), "True");
    EXPECT_EQ(doc.Formulas().Evaluate("Mitte(DX, 0)"), "300");
    // Raster(1) is the edge distance of 37 and each further step adds 32, so Raster(3) is 37 + 2 *
    // 32 = 101.
    EXPECT_EQ(doc.Formulas().Evaluate("Raster(3)"), "101");  // functions script on the globals file's values
    EXPECT_EQ(doc.Formulas().Evaluate(""), "");
}

// Every evaluation replaces the unit names KnownUnits holds now, in its order,
// whoever changed the list since (a macro, the program): a formula evaluated
// before the change gives what a new document gives after it.
struct UnitListCase {
    const char* what;
    const char* formula;
    // Receives KnownUnits itself, so the change goes through the list's own methods and the
    // document is not told of it.
    std::function<void(TStringList&)> change;
    // The empty text stands for a formula that fails because its unit is no longer replaced.
    const char* result;
};

// The first evaluation comes before the change, so whatever the document keeps from it would show
// up as an old result afterwards. A second document, made after the change, must agree with the
// first.
TEST_F(DocEvalTest, EveryChangeOfTheUnitNamesReachesTheNextEvaluation) {
    // km is defined by m: replaced before m it gives kilometres, after m a name
    const auto metres = [](TStringList& u) {
        u.Clear();
        u.Add("m=1000");
        // With km ahead of m, "2 km" becomes "2 *1000 m" and then "2 *1000 *1000", which is
        // 2000000. With m ahead, m finds no number directly before it, and the m that km brings in
        // later is never replaced.
        u.Add("km=1000 m");
    };
    const UnitListCase cases[] = {
        {"a unit added", "2 furlong", [](TStringList& u) { u.Add("furlong=201168"); }, "402336"},
        {"a unit deleted", "2 cm", [](TStringList& u) { u.Delete(u.IndexOfName("cm")); }, ""},
        {"the list cleared", "2 inch", [](TStringList& u) { u.Clear(); }, ""},
        {"a factor set by its name", "2 cm", [](TStringList& u) { u.SetValue("cm", "100"); }, "200"},
        {"a line written", "2 cm", [](TStringList& u) { u.Put(u.IndexOfName("cm"), "cm=1000"); }, "2000"},
        {"a line inserted before", "2 cm", [](TStringList& u) { u.Insert(0, "cm=100"); }, "200"},
        {"the list assigned", "2 cm", [](TStringList& u) {
             // The new list holds cm alone, so a factor of 10 left from the old one would give 20
             // instead of 10.
             TStringList other;
             other.Add("cm=5");
             u.Assign(other);
         }, "10"},
        {"the list's text set", "2 cm", [](TStringList& u) { u.SetText("cm=3\r\n"); }, "6"},
        {"two lines exchanged", "2 km", [&](TStringList& u) {
             metres(u);
             u.Exchange(0, 1);
         }, "2000000"},
        {"a line moved", "2 km", [&](TStringList& u) {
             metres(u);
             u.Move(1, 0);
         }, "2000000"},
        {"the list sorted", "2 km", [&](TStringList& u) {
             metres(u);
             // "km=1000 m" sorts before "m=1000", so sorting alone brings km to the front.
             u.Sort();
         }, "2000000"},
        {"the list made sorted", "2 km", [&](TStringList& u) {
             metres(u);
             u.SetSorted(true);
         }, "2000000"},
    };
    for (const UnitListCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadKnownUnits();
        // Sets the list with m first before the document evaluates anything. The change writes the
        // same two lines again, so the order is all that differs between the two evaluations.
        if (std::string(c.formula) == "2 km") metres(KnownUnits);
        TSelkDoc doc;
        const std::string before = doc.Formulas().Evaluate(c.formula);
        c.change(KnownUnits);
        EXPECT_EQ(doc.Formulas().Evaluate(c.formula), c.result) << "was " << before;
        TSelkDoc fresh;
        EXPECT_EQ(fresh.Formulas().Evaluate(c.formula), c.result);
    }
    // KnownUnits is global and outlives the documents, so the units of the last case are replaced
    // by the loaded ones.
    LoadKnownUnits();
}

// A compiled formula keeps the ids of its variables only while the
// variables' names stand: whoever clears or renumbers them (the document's
// ClearParams, a script, the list itself), the next evaluation reads the
// variable of that name, never the one now at the old place.
struct VariablesChangeCase {
    const char* what;
    // Runs between two evaluations of "A+1" by the same document, when the formula is already
    // compiled and A is 5.
    std::function<void(TSelkDoc&)> change;
    const char* result;  // of "A+1" after the change
};

TEST_F(DocEvalTest, AFormulaReadsItsVariableAfterEveryChangeOfTheNames) {
    const VariablesChangeCase cases[] = {
        {"the list cleared and made in another order",
         [](TSelkDoc& d) {
             // B now takes place 0, where A was, and A moves to place 1. A formula still using its
             // old id would read B and give 101 instead of 3.
             d.Formulas().Variables.Clear();
             d.Formulas().Variables.AddVar("B", 100);
             d.Formulas().Variables.AddVar("A", 2);
         },
         "3"},
        {"the parameters cleared",
         [](TSelkDoc& d) {
             // A is gone and B takes its place. The next evaluation makes A again with 0, hence 1;
             // the old id would give 101.
             d.Formulas().ClearParams();
             d.Formulas().SetVariable("B", 100);
         },
         "1"},
        {"the list cleared, then a name made by a formula",
         [](TSelkDoc& d) {
             d.Formulas().Variables.Clear();
             d.Formulas().Engine().Evaluate("B");  // made first, where A was
             d.Formulas().SetVariable("B", 100);
         },
         "1"},
        {"a value written keeps the place", [](TSelkDoc& d) { d.Formulas().SetVariable("A", 7); }, "8"},
    };
    for (const VariablesChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TSelkDoc doc;
        // Empties the list so that A, the first name the formula asks for, gets place 0, the place
        // the cases then give to B.
        doc.Formulas().Variables.Clear();
        EXPECT_EQ(doc.Formulas().Evaluate("A+1"), "1");  // A made with 0, its id kept by the formula
        doc.Formulas().SetVariable("A", 5);
        EXPECT_EQ(doc.Formulas().Evaluate("A+1"), "6");
        c.change(doc);
        EXPECT_EQ(doc.Formulas().Evaluate("A+1"), c.result);
    }
}

// The stamp tells a holder of variable ids whether they still hold. It has to move when names are
// added or cleared, and may stay when just a value is written.
TEST(Variables, TheStampMovesWithTheNamesNotWithTheValues) {
    TVariables v;
    uint64_t stamp = v.ChangeStamp();
    // Takes over the current stamp after comparing, so each call reports only what happened since
    // the call before.
    const auto moved = [&] {
        const bool m = v.ChangeStamp() != stamp;
        stamp = v.ChangeStamp();
        return m;
    };
    // AddVar returns the place of the name, for a known name the place it already has.
    EXPECT_EQ(v.AddVar("A", 1), 0);
    EXPECT_TRUE(moved());
    EXPECT_EQ(v.AddVar("a", 2), 0);  // the same name in another case: a value
    EXPECT_FALSE(moved());
    v.SetVarValue(0, 3);
    v.SetValue("A", 4);
    EXPECT_FALSE(moved());
    v.AddVar("B", 0);
    EXPECT_TRUE(moved());
    v.Clear();
    EXPECT_TRUE(moved());
    TVariables other;
    // Both lists are empty here, so the stamp is not derived from the contents: a stamp kept from
    // one list cannot pass for another's.
    EXPECT_NE(other.ChangeStamp(), v.ChangeStamp());  // no two lists share a stamp
}

// A formula's error does not reach the caller as an exception; Evaluate answers with the empty
// text. The cases cover errors in calculating, in syntax and in types, an unknown routine, and
// routines a formula may not call.
TEST_F(DocEvalTest, AFailingFormulaGivesTheEmptyText) {
    TSelkDoc doc;
    const char* bad[] = {"1/0", "Mitte(", "NoSuchRoutine(2)", "ShowMessage('x')", "Randomize", "'a' * 2"};
    for (const char* f : bad) {
        SCOPED_TRACE(f);
        EXPECT_EQ(doc.Formulas().Evaluate(f), "");
    }
}

TEST_F(DocEvalTest, UnknownNamesBecomeVariablesAndThenParameters) {
    TSelkDoc doc;
    EXPECT_EQ(doc.Formulas().Variables.IndexOf("A"), -1);
    EXPECT_EQ(doc.Formulas().Evaluate("A+1"), "1");
    EXPECT_EQ(doc.Formulas().Variables.IndexOf("A") >= 0, true);
    EXPECT_EQ(doc.Formulas().Evaluate("mm2"), "0");  // a unit name followed by a digit is a name
    // Makes a parameter line of each variable that formulas brought up, its value written with
    // three decimals. Panel sizes and globals are left out, as the checks below show.
    doc.Formulas().UpdateParams();
    EXPECT_EQ(doc.Params()->Values("A"), "0.000");
    EXPECT_EQ(doc.Params()->Values("mm2"), "0.000");
    EXPECT_EQ(doc.Params()->IndexOfName("DX"), -1);          // panel variables are not parameters
    EXPECT_EQ(doc.Params()->IndexOfName("Randabstand"), -1);  // nor globals
    // A parameter line gives the variable its value at the next rebuild.
    doc.Params()->SetValue("A", "4*2");
    // The rebuild evaluates the line "4*2" and hands the variable its result, so VarExpr gives "8"
    // and not the text of the line.
    doc.RecalcDisplay();
    EXPECT_EQ(D(doc.Formulas().Variable("A")), 8.0);
    EXPECT_EQ(doc.Formulas().VarExpr("A"), "8");
    EXPECT_EQ(doc.Formulas().Evaluate("A+1"), "9");
    // Takes out the panel's variables too, not just the parameters: the count drops to 0. A is
    // then made anew with 0, so its former 8 is no longer seen.
    doc.Formulas().ClearParams();
    EXPECT_EQ(doc.Formulas().Variables.Count(), 0);
    EXPECT_EQ(doc.Formulas().Evaluate("A+1"), "1");  // the engine asks for the variable again
}

// Both ":=" and "=" define a variable, and text after "//" is dropped. Lines run from top to
// bottom, so W can use L: 100 / 2 = 50. If the commented line counted, L would be 5; a line
// without an operator defines nothing.
TEST_F(DocEvalTest, GlobalsLinesDefineVariablesInOrder) {
    TSelkDoc doc;
    doc.Formulas().Globals.Clear();
    doc.Formulas().Globals.Add("L := 100 // length");
    doc.Formulas().Globals.Add("W = L/2");
    doc.Formulas().Globals.Add("// L := 5");
    doc.Formulas().Globals.Add("no operator here");
    doc.RecalcDisplay();
    EXPECT_EQ(doc.Formulas().VarExpr("L"), "100");
    EXPECT_EQ(D(doc.Formulas().Variable("L")), 100.0);
    EXPECT_EQ(D(doc.Formulas().Variable("W")), 50.0);
    EXPECT_EQ(doc.Formulas().VarExpr("DX"), "600");
}

// The rebuild ties the panel's own dimension to the global by giving it the expression "DX".
// Changing the line later therefore needs just another rebuild for the panel to follow.
TEST_F(DocEvalTest, AGlobalDefiningAPanelSizeDrivesThePanel) {
    TSelkDoc doc;
    doc.Formulas().Globals.Clear();
    doc.Formulas().Globals.Add("DX := 800");
    doc.RecalcDisplay();
    EXPECT_EQ(doc.ItemPanel()->Dim()->X()->Expression(), "DX");
    EXPECT_EQ(doc.ItemPanel()->Dim()->X()->GetValue(), 800.0);
    doc.Formulas().Globals.Put(0, "DX := 750");
    doc.RecalcDisplay();
    EXPECT_EQ(D(doc.ItemPanel()->GetDX()), 750.0);
}

TEST_F(DocEvalTest, ItemFormulasEvaluateThroughTheDocument) {
    TSelkDoc doc;
    auto* cup = new TItemSaugerKreis(nullptr);
    doc.AddItem(cup);
    // The unit name is replaced here as well: 600 / 2 - 1 * 10 = 290, and with DX at 1000 it is
    // 500 - 10 = 490.
    cup->Ref()->PosX()->SetExpression("DX/2 - 1 cm");
    cup->Ref()->PosY()->SetExpression("Randabstand");
    EXPECT_NEAR(D(cup->GetAktPosition().x), 290.0, 1e-9);
    EXPECT_NEAR(D(cup->GetAktPosition().y), 37.0, 1e-9);
    doc.ItemPanel()->SetDX(1000);
    doc.RecalcDisplay();
    EXPECT_NEAR(D(cup->GetAktPosition().x), 490.0, 1e-9);
}

TEST_F(DocEvalTest, FormulasCannotChangeVariablesOrGlobals) {
    TSelkDoc doc;
    TStringList f;
    // GetQ writes Q through a second procedure, so the ban has to hold for calls inside the script
    // too. If the write went through, the result would be "1" and Q would be 7.
    f.SetText("procedure SetQ; begin Q := 7; end;\r\nfunction GetQ: Double; begin SetQ; Result := 1; end;\r\nbegin end.");
    doc.Formulas().SetFunctions(f);
    doc.Formulas().SetVariable("Q", 3);
    EXPECT_EQ(doc.Formulas().Evaluate("GetQ"), "");
    EXPECT_EQ(D(doc.Formulas().Variable("Q")), 3.0);
    // Evaluating must leave the global AktPriority as it found it.
    const int32_t before = SystemRec.AktPriority;
    EXPECT_EQ(doc.Formulas().Evaluate("Q"), "3");
    EXPECT_EQ(SystemRec.AktPriority, before);
}

// SetUp removes the listed files before the program starts, so the start-up itself meets a
// configuration without the functions script.
class NoFunctionsFile : public DocEnv {
    std::vector<std::string> RemovedDemoFiles() const override { return {"conf/SelkFunc.PAS"}; }
};

TEST_F(NoFunctionsFile, FormulasWorkWithoutAFunctionsScript) {
    TSelkDoc doc;
    EXPECT_EQ(doc.Formulas().Functions().Count(), 0);
    EXPECT_EQ(doc.Formulas().Evaluate("DX/2"), "300");
    // Raster is defined in the functions script, so without it the call fails like any unknown
    // routine.
    EXPECT_EQ(doc.Formulas().Evaluate("Raster(1)"), "");
}

TEST_F(DocEvalTest, EachEngineBelongsToItsDocument) {
    std::vector<std::pair<TSelkDoc*, ScriptEngine*>> seen;
    // Has to be set before the documents are made, as it is called while each one sets up its
    // engines. Each document has two, one for formulas and one for the functions script, so a
    // fills places 0 and 1 and b places 2 and 3.
    SetDocumentEngineSetup([&](TSelkDoc& d, ScriptEngine& e) { seen.push_back({&d, &e}); });
    {
        TSelkDoc a;
        TSelkDoc b;
        EXPECT_EQ(DocumentOfEngine(&a.Formulas().Engine()), &a);
        EXPECT_EQ(DocumentOfEngine(&a.Formulas().FuncScripter()), &a);
        EXPECT_EQ(DocumentOfEngine(&b.Formulas().Engine()), &b);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].first, &a);
        EXPECT_EQ(seen[2].first, &b);
    }
    // Both documents are gone at the end of the block, and the address of an engine of a must no
    // longer lead to a document.
    EXPECT_EQ(DocumentOfEngine(seen[0].second), nullptr);
    // The callback refers to the local list, so it must be taken out before the test returns; a
    // document made later would otherwise write into a list that no longer exists.
    SetDocumentEngineSetup(nullptr);
}

// --- user items --------------------------------------------------------------------------------

TEST_F(DocEvalTest, UserItemsComeFromThePalette) {
    TSelkDoc doc;
    TMyIniFile& pal = *UserIni;
    pal.WriteInteger("Knopf1", "Itemtype", 24);
    // With AutoOK the new item goes straight into the panel program and nothing stays in edit.
    // Knopf2 lacks it, so its item stays the edited one and does not count among the panel
    // program's items.
    pal.WriteBool("Knopf1", "AutoOK", true);
    pal.WriteInteger("Knopf2", "Itemtype", 24);
    pal.WriteInteger("Knopf3", "Itemtype", 0);
    pal.WriteInteger("Knopf4", "Itemtype", 4711);
    doc.CreateUserItem("Knopf1");
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    EXPECT_EQ(doc.EdItem(), nullptr);
    doc.CreateUserItem("Knopf2");
    EXPECT_NE(doc.EdItem(), nullptr);
    EXPECT_TRUE(doc.IsNewItem(doc.EdItem()));
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    // Drops the item of Knopf2, so that an edited item found below could only come from Knopf3 or
    // Knopf4. Their types create nothing and raise no error.
    doc.CancelEdItem();
    doc.CreateUserItem("Knopf3");
    doc.CreateUserItem("Knopf4");
    EXPECT_EQ(doc.EdItem(), nullptr);
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
}

TEST_F(DocEvalTest, MacrosRunTheFunctionsScriptOrAScriptFileOfTheConfiguration) {
    TSelkDoc doc;
    TStringList f;
    // A macro may write variables, which a formula may not: Mark sets Gesetzt, and the document
    // shows the value afterwards.
    f.SetText("procedure Mark; begin Gesetzt := 42; end;\r\nbegin end.");
    doc.Formulas().SetFunctions(f);
    WriteFileAtomic(Demo("conf/Mark2.pas"), "begin Datei := 7; end.\r\n");
    // Lies two folders above conf, exactly where "../../outside.pas" leads. The file exists, so
    // the exceptions below come from its place and not from a missing file, and a Datei of 99
    // would show that it ran.
    WriteFileAtomic(Path("outside.pas"), "begin Datei := 99; end.\r\n");
    TMyIniFile& pal = *UserIni;
    pal.WriteInteger("M1", "Itemtype", -2);
    pal.WriteString("M1", "MakroName", "Mark");
    pal.WriteInteger("M2", "Itemtype", -2);
    // A name ending in ".pas" is looked up as a file in the conf folder; a name without it, like
    // M1's, is a procedure of the functions script.
    pal.WriteString("M2", "MakroName", "Mark2.pas");
    pal.WriteInteger("M3", "Itemtype", -2);
    pal.WriteString("M3", "MakroName", "../../outside.pas");
    pal.WriteInteger("M4", "Itemtype", -2);
    pal.WriteString("M4", "MakroName", Path("outside.pas"));
    doc.CreateUserItem("M1");
    EXPECT_EQ(D(doc.Formulas().Variable("Gesetzt")), 42.0);
    doc.CreateUserItem("M2");
    EXPECT_EQ(D(doc.Formulas().Variable("Datei")), 7.0);
    EXPECT_THROW(doc.CreateUserItem("M3"), Exception);
    EXPECT_THROW(doc.CreateUserItem("M4"), Exception);
    EXPECT_EQ(D(doc.Formulas().Variable("Datei")), 7.0);
    pal.WriteString("M1", "MakroName", "NoSuchMacro");
    EXPECT_THROW(doc.CreateUserItem("M1"), Exception);  // a macro's errors reach the caller
}

}  // namespace
}  // namespace kv::test
