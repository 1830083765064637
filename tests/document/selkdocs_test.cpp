// The document's own behaviour: its fresh state, update brackets, placement,
// layers, the edit cycle with selection and picking, deleting and undo, the
// stop object and the module slots.
#include <gtest/gtest.h>

#include <QImage>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"

namespace kv::test {
namespace {

using SelkDocTest = DocEnv;

// Narrows an Extended for gtest. EXPECT_EQ compares exactly, which suits values such as 600 that a
// double holds without rounding; computed coordinates go through EXPECT_NEAR instead.
double D(Extended v) { return static_cast<double>(v); }

// Constructing the document is the only step before the checks, so the panel and its published
// variables must be in place without any call to PanelChanged.
TEST_F(SelkDocTest, AFreshDocumentHasADefaultPanelAndIsUnmodified) {
    TSelkDoc doc;
    EXPECT_FALSE(doc.Modified());
    EXPECT_FALSE(doc.UseUndo());
    EXPECT_TRUE(doc.Consoles().ShowTraverse());
    EXPECT_TRUE(doc.Consoles().ShowSauger());
    EXPECT_TRUE(doc.Nc().CanCopyToNc());
    EXPECT_EQ(doc.Files().AktFile(), "");
    EXPECT_EQ(doc.Nc().NCFileName(), "NoName");
    ASSERT_NE(doc.ItemPanel(), nullptr);
    EXPECT_EQ(D(doc.ItemPanel()->GetDX()), 600.0);
    EXPECT_EQ(D(doc.ItemPanel()->GetDY()), 400.0);
    EXPECT_EQ(D(doc.ItemPanel()->GetDZ()), 19.0);
    // The panel exists here and yet the list counts zero: the panel is not one of the items, and
    // the later tests rely on that when they count.
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
    EXPECT_EQ(doc.AktItem(), nullptr);
    EXPECT_EQ(doc.EdItem(), nullptr);
    // The panel variables are published.
    EXPECT_EQ(D(doc.Formulas().Variable("DX")), 600.0);
    // VarExpr gives the text behind a variable rather than its value, hence a string without
    // decimals.
    EXPECT_EQ(doc.Formulas().VarExpr("DZ"), "19");
}

// The name is looked up in steps: an explicit name wins, then the current file's name without
// directory and extension, and with neither of them the "NoName" of a fresh document.
TEST_F(SelkDocTest, NcFileNameComesFromTheExplicitNameOrTheFile) {
    TSelkDoc doc;
    doc.Files().SetAktFile("/data/ldf/Seite_Links.LDF");
    EXPECT_EQ(doc.Nc().NCFileName(), "Seite_Links");
    doc.Nc().SetNCFileName("TEIL7");
    EXPECT_EQ(doc.Nc().NCFileName(), "TEIL7");
}

TEST_F(SelkDocTest, EndUpdateRunsOnePanelChangeAndKeepsModified) {
    TSelkDoc doc;
    EventLog log;
    log.Attach(doc);
    // Brackets nest. The PanelChanged inside two of them is held back, the inner EndUpdate still
    // fires nothing, and the outer one fires a single event and leaves Modified as it was.
    doc.BeginUpdate();
    doc.BeginUpdate();
    doc.PanelChanged();  // deferred
    doc.EndUpdate();
    EXPECT_EQ(log.Count("panel"), 0);
    doc.EndUpdate();
    EXPECT_EQ(log.Count("panel"), 1);
    EXPECT_FALSE(doc.Modified());
    // Turning inside its own bracket does not mark the document.
    doc.TurnAround(12);
    EXPECT_FALSE(doc.Modified());
    // Turning raises one panel event of its own, which takes the count from 1 to 2.
    EXPECT_EQ(log.Count("panel"), 2);
    // A plain panel change does.
    doc.PanelChanged();
    EXPECT_TRUE(doc.Modified());
}

TEST_F(SelkDocTest, AddLayerNamesAnUnnamedLayerByItsNumber) {
    TSelkDoc doc;
    EventLog log;
    log.Attach(doc);
    // A fresh document already has one layer at index 0, so the first AddLayer returns 1. The
    // return value is the zero-based index while the generated name counts from one: index 2
    // becomes "Layer 3".
    EXPECT_EQ(doc.Layers()->Count(), 1);
    EXPECT_EQ(doc.AddLayer("Bohrungen"), 1);
    EXPECT_EQ(doc.AddLayer(""), 2);
    EXPECT_EQ((*doc.Layers())[2], "Layer 3");
    EXPECT_EQ(log.Count("layers"), 2);
}

// One row of the placement table: the switch, the edge modes for x and y (0 low, 1 centre, 2 high)
// and the offset expected from them.
struct OffsetCase {
    const char* what;
    bool use;
    int edgeX, edgeY;
    double x, y, z;
};
// The sums use the point (1000, 200, 5), panel offsets 10 and 20 and a panel of 600 x 400. Low
// edges give (1010, 220), centre gives (1300, 0) without the offsets, and high edges give (390,
// -220). The z of the point passes through unchanged unless placement is off.
const OffsetCase kOffsets[] = {
    {"placement off", false, 2, 2, 0, 0, 0},
    {"low edges add the offsets", true, 0, 0, 1000 + 10, 200 + 20, 5},
    {"centre adds half the length, takes off half the width", true, 1, 1, 1000 + 300, 200 - 200, 5},
    {"high edges take off offset and size", true, 2, 2, 1000 - 10 - 600, 200 - 20 - 400, 5},
};

TEST_F(SelkDocTest, CalcOffsetPlacesThePanelByItsEdgeModes) {
    TSelkDoc doc;
    doc.ItemPanel()->SetOX(10);
    doc.ItemPanel()->SetOY(20);
    doc.Placement().SetPosPoint(Vektor(1000, 200, 5));
    // The cases share one document, so each pass sets the switch and both edge modes again and no
    // row depends on the one before it.
    for (const OffsetCase& c : kOffsets) {
        SCOPED_TRACE(c.what);
        doc.Placement().SetPosUseIt(c.use);
        doc.ItemPlatte()->SetPosEdgeX(c.edgeX);
        doc.ItemPlatte()->SetPosEdgeY(c.edgeY);
        const TVektor o = doc.Placement().CalcOffset();
        EXPECT_NEAR(D(o.x), c.x, 1e-9);
        EXPECT_NEAR(D(o.y), c.y, 1e-9);
        EXPECT_NEAR(D(o.z), c.z, 1e-9);
    }
}

TEST_F(SelkDocTest, PlacementChangesInvalidateTheNcProgram) {
    TSelkDoc doc;
    EventLog log;
    log.Attach(doc);
    // Cleared first, so that a true flag further down can only come from the placement call just
    // before it.
    doc.Nc().SetNcInvalid(false);
    doc.Placement().SetPosPoint(Vektor(0.0005, 0, 0));  // within the tolerance: no change
    EXPECT_FALSE(doc.Nc().NcInvalid());
    doc.Placement().SetPosPoint(Vektor(5, 0, 0));
    EXPECT_TRUE(doc.Nc().NcInvalid());
    // One event for everything so far: the move within the tolerance did not add one.
    EXPECT_EQ(log.Count("invalid"), 1);
    doc.Nc().SetNcInvalid(false);
    doc.Placement().SetPosMirrorX(true);
    EXPECT_TRUE(doc.Nc().NcInvalid());
    // Placement outdates the NC program but is not an edit of the document, so moving and
    // mirroring leave Modified alone.
    EXPECT_FALSE(doc.Modified());
}

TEST_F(SelkDocTest, ValidAnschlagFallsBackToTheDefaultStop) {
    TSelkDoc doc;
    ASSERT_NE(CurrentMachine(), nullptr);
    EXPECT_TRUE(doc.Placement().HasAnschlag(2));
    EXPECT_FALSE(doc.Placement().HasAnschlag(3));
    doc.Placement().SetAnschlag(2);
    EXPECT_EQ(doc.Placement().ValidAnschlag(), 2);
    EXPECT_EQ(doc.ItemPanel()->Anschlag()->GetValue(), 2);
    // SetAnschlag takes a number the machine has no stop for without refusing it. ValidAnschlag
    // does the checking when it is asked, and puts the default in its place.
    doc.Placement().SetAnschlag(9);
    EXPECT_EQ(doc.Placement().ValidAnschlag(), 1);  // DefEdge
    // Now the chosen stop 9 and the default 7 are both unusable, and the answer ends at stop 1.
    PanelRec.DefEdge = 7;
    EXPECT_EQ(doc.Placement().ValidAnschlag(), 1);
    // The panel takes the stop's edge modes when the panel changes.
    doc.Placement().SetAnschlag(2);
    doc.PanelChanged();
    EXPECT_EQ(doc.Placement().PosEdgeX(), 2);
}

// --- the edit cycle ----------------------------------------------------------------------

constexpr int32_t kRoundCup = 24;

TEST_F(SelkDocTest, ANewItemIsEditedOutsideTheTreeUntilPosted) {
    TSelkDoc doc;
    EventLog log;
    log.Attach(doc);
    // CreateItem makes the item current and opens it for editing in one go, but the tree does not
    // hold it yet; that is why the item count stays at zero until PostEdItem.
    doc.CreateItem(kRoundCup);
    TItemBase* item = doc.EdItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(doc.AktItem(), item);
    EXPECT_TRUE(doc.IsNewItem(item));
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
    EXPECT_EQ(log.Count("ed"), 1);
    // Cleared so that the check after PostEdItem shows that posting itself marks the document.
    doc.SetModified(false);
    doc.PostEdItem();
    EXPECT_EQ(doc.EdItem(), nullptr);
    EXPECT_EQ(doc.AktItem(), nullptr);
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    // The tree takes the very object that was edited, so a pointer obtained from EdItem stays
    // usable after posting.
    EXPECT_EQ(doc.ItemPlatte()->Items()->First(), item);
    EXPECT_FALSE(doc.IsNewItem(item));
    EXPECT_TRUE(doc.Modified());
    // Only a lower bound: posting must announce the new structure, but how many times is left
    // open.
    EXPECT_GE(log.Count("structure"), 1);
    // Its changes reach its group again.
    int changes = 0;
    doc.ItemPlatte()->OnChange = [&](TObject*) { ++changes; };
    item->Changed();
    EXPECT_EQ(changes, 1);
}

TEST_F(SelkDocTest, CancellingANewItemFreesIt) {
    TSelkDoc doc;
    doc.CreateItem(kRoundCup);
    // The id is kept instead of the pointer because cancelling frees the item; looking the id up
    // proves it is gone without touching freed memory.
    const uint32_t id = doc.EdItem()->Id();
    doc.CancelEdItem();
    EXPECT_EQ(doc.EdItem(), nullptr);
    EXPECT_EQ(FindBaseObjectById(id), nullptr);
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
    doc.CreateItem(-5);  // an unknown id does nothing
    EXPECT_EQ(doc.EdItem(), nullptr);
}

TEST_F(SelkDocTest, CancellingAnEditRestoresTheParametersAndPostingRecordsUndo) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    auto* cup = new TItemSaugerKreis(nullptr);
    cup->SetAktPosition(Vektor(100, 50, 0));
    doc.AddItem(cup);
    // AddItem has recorded a step of its own. Dropping it lets the counts below speak for the edit
    // alone.
    doc.UndoReset();
    doc.SetAktItem(cup);
    doc.EditAktItem();
    ASSERT_EQ(doc.EdItem(), cup);
    cup->SetAktPosition(Vektor(300, 50, 0));
    // Cancelling puts the position back from 300 to 100 and records nothing, so the undo list
    // stays empty.
    doc.CancelEdItem();
    EXPECT_NEAR(D(cup->GetAktPosition().x), 100, 1e-9);
    EXPECT_EQ(doc.UndoList()->Count(), 0);

    // EditAktItem works on the current item, so the item is made current again before the second
    // edit.
    doc.SetAktItem(cup);
    doc.EditAktItem();
    cup->SetAktPosition(Vektor(250, 50, 0));
    doc.PostEdItem();
    EXPECT_NEAR(D(cup->GetAktPosition().x), 250, 1e-9);
    EXPECT_EQ(doc.UndoList()->Count(), 1);
    doc.Undo();
    // The position is read through the old pointer, so undoing an edit has to restore the
    // parameters in the same object and not put a new one in its place.
    EXPECT_NEAR(D(cup->GetAktPosition().x), 100, 1e-9);
}

TEST_F(SelkDocTest, UndoWhileEditingOnlyCancelsTheEdit) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    auto* a = new TItemSaugerKreis(nullptr);
    doc.AddItem(a);
    EXPECT_EQ(doc.UndoList()->Count(), 1);
    doc.CreateItem(kRoundCup);
    // With an edit open, Undo spends itself on cancelling it: the new item goes, while the
    // recorded step and the item added earlier both stay. Only the second Undo takes that addition
    // back.
    doc.Undo();
    EXPECT_EQ(doc.EdItem(), nullptr);
    EXPECT_EQ(doc.UndoList()->Count(), 1);
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    doc.Undo();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
}

TEST_F(SelkDocTest, AnEmptyUndoGroupPushesNothing) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    // Groups nest like update brackets, and closing a pair with nothing recorded in between leaves
    // the list empty rather than adding a step that undoes nothing.
    doc.UndoStart();
    doc.UndoStart();
    doc.UndoEnd();
    doc.UndoEnd();
    EXPECT_EQ(doc.UndoList()->Count(), 0);
    // Each AddItem records into the open group, so the list shows two entries. UndoEnd folds them
    // into one step, and a single Undo then removes both items.
    doc.UndoStart();
    doc.AddItem(new TItemSaugerKreis(nullptr));
    doc.AddItem(new TItemSaugerKreis(nullptr));
    EXPECT_EQ(doc.UndoList()->Count(), 2);  // the open group's list
    doc.UndoEnd();
    EXPECT_EQ(doc.UndoList()->Count(), 1);  // one step
    doc.Undo();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
}

TEST_F(SelkDocTest, DeleteSelectedFreesTheItemsAndUndoBringsThemBack) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    auto* a = new TItemSaugerKreis(nullptr);
    auto* b = new TItemSaugerKreis(nullptr);
    doc.AddItem(a);
    doc.AddItem(b);
    // The deletion below frees both items, so a and b must not be used after it; the id is what
    // can still be checked.
    const uint32_t ida = a->Id();
    doc.SelectItem(a);
    doc.SelectItem(b);
    EXPECT_EQ(doc.SelectList()->Count(), 2);
    doc.DeleteSelected();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
    EXPECT_EQ(doc.SelectList()->Count(), 0);
    EXPECT_EQ(doc.AktItem(), nullptr);
    EXPECT_EQ(FindBaseObjectById(ida), nullptr);
    doc.Undo();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    EXPECT_NE(FindBaseObjectById(ida), nullptr);  // back under its old id
}

TEST_F(SelkDocTest, PickingWithAddWhileEditingDropsTheEditWithoutRestoring) {
    TSelkDoc doc;
    auto* a = new TItemSaugerKreis(nullptr);
    auto* b = new TItemSaugerKreis(nullptr);
    doc.AddItem(a);
    doc.AddItem(b);
    doc.SetAktItem(a);
    doc.EditAktItem();
    a->SetAktPosition(Vektor(123, 45, 0));
    // A display item that draws nothing and only carries a parent item, which is how PickItem
    // learns what was hit. The one object is pointed at different items below.
    struct TPick : TDispItem {
        TPick() : TDispItem(0, 0, 0) {}
        void Draw(TRealWorld&) override {}
    } pick;
    pick.SetParentItem(b);
    // The last argument is Add. With it, picking toggles the item's place in the selection instead
    // of starting a new one.
    doc.PickItem(&pick, false, true);
    EXPECT_EQ(doc.EdItem(), nullptr);
    EXPECT_NEAR(D(a->GetAktPosition().x), 123, 1e-9);  // neither posted nor restored
    EXPECT_TRUE(doc.SelectList()->IsSelected(b));
    // Picking it again with Add takes it out of the selection.
    doc.PickItem(&pick, false, true);
    EXPECT_FALSE(doc.SelectList()->IsSelected(b));
    // Picking the panel picks nothing; without Add that clears the selection.
    doc.SelectItem(a);
    pick.SetParentItem(doc.ItemPanel());
    doc.PickItem(&pick, false, false);
    EXPECT_EQ(doc.SelectList()->Count(), 0);
}

TEST_F(SelkDocTest, SelectingOneItemMakesItCurrent) {
    TSelkDoc doc;
    EventLog log;
    log.Attach(doc);
    auto* a = new TItemSaugerKreis(nullptr);
    auto* b = new TItemSaugerKreis(nullptr);
    doc.AddItem(a);
    doc.AddItem(b);
    doc.SelectItem(a);
    EXPECT_EQ(doc.AktItem(), a);
    EXPECT_TRUE(a->Selected);
    doc.SelectItem(b);
    EXPECT_EQ(doc.AktItem(), a);  // two selected: the first stays current
    // Selecting null clears the selection, the current item and the Selected flag of both items.
    doc.SelectItem(nullptr);
    EXPECT_EQ(doc.AktItem(), nullptr);
    EXPECT_FALSE(a->Selected);
    EXPECT_FALSE(b->Selected);
}

TEST_F(SelkDocTest, GroupingMovesTheSelectionIntoANewGroup) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    auto* a = new TItemSaugerKreis(nullptr);
    auto* b = new TItemSaugerKreis(nullptr);
    doc.AddItem(a);
    doc.AddItem(b);
    // Without the two additions in the list, the count of 1 below shows that grouping is a single
    // step, although it moves two items and creates a third.
    doc.UndoReset();
    doc.SelectItem(a);
    doc.SelectItem(b);
    doc.Gruppieren();
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    auto* g = dynamic_cast<TItemGruppe*>(doc.ItemPlatte()->Items()->First());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Count(), 2);
    EXPECT_EQ(doc.AktItem(), g);
    EXPECT_EQ(doc.UndoList()->Count(), 1);
    doc.GruppeAufloesen();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    // Dissolving returns the same objects in their old order, so the pointer a still names the
    // first item.
    EXPECT_EQ(doc.ItemPlatte()->Items()->First(), a);
    doc.Undo();  // the dissolving step
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
}

TEST_F(SelkDocTest, ClearDataEmptiesTheDocument) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    doc.AddItem(new TItemSaugerKreis(nullptr));
    doc.Params()->Add("A=5");
    doc.Files().SetAktFile("x.LDF");
    // Contents, parameters, file name and undo steps go, but the undo switch is a setting and
    // survives, and there is a panel again afterwards.
    doc.ClearData();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);
    EXPECT_EQ(doc.Params()->Count(), 0);
    EXPECT_EQ(doc.Files().AktFile(), "");
    EXPECT_EQ(doc.UndoList()->Count(), 0);
    EXPECT_FALSE(doc.Modified());
    EXPECT_TRUE(doc.UseUndo());
    ASSERT_NE(doc.ItemPanel(), nullptr);
}

TEST_F(SelkDocTest, DrawingPaintsTheDisplayListIntoTheView) {
    TSelkDoc doc;
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The canvas has a block of its own so that it is gone before the pixels of the image are
        // read.
        TCanvas canvas(&image);
        doc.RealWorld()->SetScreenSize(320, 240);
        doc.PanelChanged();
        EXPECT_GT(doc.DispList()->Count(), 0);
        doc.Draw(canvas, 320, 240);
    }
    // Counts pixels clearly darker than the white fill. The bound of 100 out of 76800 only asks
    // that something was painted, so it does not depend on line widths or exact positions.
    int dark = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) dark += qGray(image.pixel(x, y)) < 200;
    EXPECT_GT(dark, 100);
    // Draw must let go of the canvas it was given; a pointer left behind would outlive the canvas
    // of the block above.
    EXPECT_EQ(doc.RealWorld()->Canvas, nullptr);
}

// --- stops and modules -------------------------------------------------------------------------

TEST(Anschlag, TakesTheStopRecordAndPlacesBoxesByEdgeMode) {
    TEdgeRec e;
    e.Pos = Vektor(1000, 500, 0);
    e.MirrorX = 1;
    TAnschlag a(e);
    EXPECT_TRUE(a.MirrorX);
    EXPECT_FALSE(a.MirrorY);
    EXPECT_EQ(a.PlatteCount(), 1);
    // Expected low corner of a box with offsets 10 and 20 and size 600 x 400 at the stop (1000,
    // 500). Low edges add the offsets. Centre takes off half of offset plus size, (10 + 600) / 2 =
    // 305 and (20 + 400) / 2 = 210. High edges take off the whole, 610 and 420.
    struct Case {
        int ex, ey;
        double x0, y0;
    } cases[] = {{0, 0, 1010, 520}, {1, 1, 1000 - 305, 500 - 210}, {2, 2, 1000 - 610, 500 - 420}};
    for (const Case& c : cases) {
        a.Edge.EdgeX = c.ex;
        a.Edge.EdgeY = c.ey;
        const TFRect r = a.MakeRect(10, 20, 600, 400);
        EXPECT_NEAR(D(r.P0.x), c.x0, 1e-9);
        EXPECT_NEAR(D(r.P0.y), c.y0, 1e-9);
        EXPECT_NEAR(D(r.P1.x), c.x0 + 600, 1e-9);
        EXPECT_NEAR(D(r.P1.y), c.y0 + 400, 1e-9);
    }
    // Slots count from 1. Filling the third raises the count to 3 and leaves the second null;
    // reading past the end gives null as well, whereas writing to slot 0 throws. The stop owns the
    // list it is handed.
    a.SetPlatte(3, new TStringList);
    EXPECT_EQ(a.PlatteCount(), 3);
    EXPECT_EQ(a.Platte(2), nullptr);
    EXPECT_NE(a.Platte(3), nullptr);
    EXPECT_EQ(a.Platte(4), nullptr);
    EXPECT_THROW(a.SetPlatte(0, nullptr), ERangeError);
    a.SetPlatteCount(1);  // frees the third
    EXPECT_EQ(a.Platte(3), nullptr);
}

TEST(Modules, SlotsAlwaysHoldAModule) {
    EXPECT_FALSE(CurrentBarcodeModul()->GetConnected());
    EXPECT_EQ(CurrentBarcodeModul()->GetJobList(), nullptr);
    CurrentZLaserModul()->AddDocument(nullptr, true);  // accepted, nothing sent
    // Import takes the name by reference and could change it, so the text is compared again after
    // the call.
    std::string name = "x.HKN";
    EXPECT_EQ(CurrentImporter()->Import(name), nullptr);
    EXPECT_EQ(name, "x.HKN");

    struct Reader : TDummyBarcodeModul {
        bool GetConnected() override { return true; }
    };
    auto reader = std::make_shared<Reader>();
    // The setter returns the module it replaces. It is put back at the end because the slot is
    // shared by the whole process and other tests read it.
    auto old = SetCurrentBarcodeModul(reader);
    EXPECT_TRUE(CurrentBarcodeModul()->GetConnected());
    SetCurrentBarcodeModul(nullptr);  // the module goes away: a do-nothing one takes its place
    ASSERT_NE(CurrentBarcodeModul(), nullptr);
    EXPECT_FALSE(CurrentBarcodeModul()->GetConnected());
    SetCurrentBarcodeModul(old);
}

TEST(Variables, AreMatchedWithoutRegardToCase) {
    TVariables v;
    EXPECT_EQ(v.AddVar("Breite", 5), 0);
    // Adding a name that exists in another spelling of case gives back its index and overwrites
    // the value, so 5 becomes 7 and no second variable appears.
    EXPECT_EQ(v.AddVar("BREITE", 7), 0);
    EXPECT_EQ(D(v.Value("breite")), 7.0);
    // An unknown name reads as 0 without an error, while the index 4 further down throws, since
    // four variables fill the indices 0 to 3.
    EXPECT_EQ(D(v.Value("Höhe")), 0.0);
    EXPECT_EQ(v.AddVar("Höhe", 2), 1);
    EXPECT_EQ(v.IndexOf("HÖHE"), 1);
    // names of letters outside Windows-1252 are names of their own
    EXPECT_EQ(v.AddVar("d\u00E9lka_\u010D", 3), 2);  // délka_č
    // This name differs from the previous one only in its last letter. If both letters were folded
    // into one substitute character, the call would return 2 and overwrite the first value instead
    // of returning 3.
    EXPECT_EQ(v.AddVar("d\u00E9lka_\u0159", 4), 3);  // délka_ř
    EXPECT_EQ(v.IndexOf("D\u00C9LKA_\u010C"), 2);
    EXPECT_EQ(D(v.Value("D\u00C9LKA_\u0158")), 4.0);
    EXPECT_THROW(v.VarValue(4), EListError);
    v.Clear();
    EXPECT_EQ(v.Count(), 0);
}

}  // namespace
}  // namespace kv::test
