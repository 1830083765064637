// Cup and console items: positions on consoles and per layer, the shown and
// the NC positions, snapping, turning, the configured outlines, records,
// stream and INI forms.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typedisp.h"
#include "items/itemregistry.h"
#include "items/typesaug.h"
#include "items/uconsolecups.h"
#include "machine/ncrecord.h"
#include "tests/items/console_env.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ConsoleEnv;
using test::D;
using test::ItemTest;

// Keeps a copy of each record in the order it is handed over, so that a test can draw a panel into
// it and look at the result afterwards.
class RecordTarget : public INcDrawTarget {
public:
    std::vector<TxParRec> records;
    bool Put(const TxParRec& r) override {
        records.push_back(r);
        return true;
    }
};

// Sets only the two coordinate values. The edges they are measured from stay as they were, so the
// resulting place still depends on the panel's edge settings.
void SetXY(TPointRef* p, double x, double y) {
    p->PosX()->SetValue(x);
    p->PosY()->SetValue(y);
}

// A panel program 600 x 400 x 19 with a console at X 300 holding a round cup at Y 350.4.
struct Program {
    Program() {
        // The panel size comes first because the tests count on it: 600 and 400 are the distances
        // added when a position is measured from the high edges, and 19 is the depth at which
        // contours are drawn.
        root.SetSize(600, 400, 19);
        console = new TItemSaugerTraeger();
        root.AddElement(console);
        SetXY(console->GetPosition(), 300, 0);
        cup = new TItemSaugerKreis();
        // The items are handed to their parents and not deleted here. The pointers kept in the
        // struct are only for access and must not be used after root is gone.
        console->AddElement(cup);
        // The cup gets no X of its own, since on a console it takes the console's. The fraction in
        // 350.4 lets the tests tell a rounded text from the exact value.
        cup->GetPosition()->PosY()->SetValue(350.4);
    }
    TItemPlatte root;
    TItemSaugerTraeger* console;
    TItemSaugerKreis* cup;
};

// Compares with a tolerance of 1e-9, because sums such as offsets and mirrored distances need not
// come out exact in floating point.
void ExpectPoint(const TVektor& p, double x, double y, double z) {
    EXPECT_NEAR(D(p.x), x, 1e-9);
    EXPECT_NEAR(D(p.y), y, 1e-9);
    EXPECT_NEAR(D(p.z), z, 1e-9);
}

TEST_F(ItemTest, CupsAreRegisteredByTheirIds) {
    struct Case {
        int32_t id;
        const char* name;
        const char* caption;
    };
    // The ids and class names must agree in both directions: the id creates the item, and the item
    // reports the same id and name. An empty caption means that the caption list is not searched
    // for that item.
    const Case cases[] = {{24, "TItemSaugerKreis", "2.1.3|Sauger rund"},
                          {25, "TItemSaugerRechteck", "2.1.4|Sauger eckig"},
                          {28, "TItemSaugerTraeger", ""},
                          {29, "TItemTraverse", "2.1.1|Konsole"},
                          {30, "TItemSaugerKontur", "2.1.2|Sauger"}};
    TStringList captions;
    ItemRegistry->GetItemCaptions(captions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TItemBase> item = ItemRegistry->Id2Item(c.id, nullptr, "");
        // ASSERT leaves the whole test at the first id that creates nothing, since the lines below
        // use the item without a further check.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetItemName(), c.name);
        EXPECT_EQ(item->GetItemId(), c.id);
        EXPECT_TRUE(item->IsDragable);
        EXPECT_TRUE(item->AcceptsLayer(7));
        EXPECT_EQ(item->GetInfo(), c.name) << "no priority in the info text";
        if (*c.caption) {
            EXPECT_GE(captions.IndexOf(c.caption), 0);
        }
    }
}

TEST_F(ItemTest, CupOnAConsoleSharesItsX) {
    Program p;
    EXPECT_EQ(p.cup->Traeger(), p.console);
    // X 300 comes from the console and Y 350.4 from the cup itself, so the position is put
    // together from two items.
    ExpectPoint(p.cup->GetAktPosition(), 300, 350.4, 0);
    // On a console the text holds only Y, rounded from 350.4 to 350. The free cup further down
    // shows both values, 120.2 and 79.6 as "120,80".
    EXPECT_EQ(p.cup->FormatDispPosition(), "350");

    // Moving the console moves the cup.
    p.console->GetPosition()->PosX()->SetValue(420);
    EXPECT_NEAR(D(p.cup->GetAktPosition().x), 420, 1e-9);

    // A free cup moved onto the console takes its X and keeps its own Y.
    auto* free = new TItemSaugerRechteck();
    p.root.AddElement(free);
    SetXY(free->GetPosition(), 120.2, 79.6);
    EXPECT_EQ(free->Traeger(), nullptr);
    EXPECT_EQ(free->FormatDispPosition(), "120,80");
    // Besides changing the parent, this gives up the cup's own X: 120.2 is replaced by the
    // console's 420, while Y stays at 79.6.
    free->SetTraeger(p.console);
    EXPECT_EQ(free->ParentItem(), p.console);
    ExpectPoint(free->GetAktPosition(), 420, 79.6, 0);

    // Dragging a cup on a console changes only its Y, held within its range.
    free->PosMinY = 100;
    free->PosMaxY = 300;
    // The requested X 50 and Z 7 are dropped, and Y 600 is cut to the upper limit 300. The next
    // call asks for 20 and ends at the lower limit 100.
    free->SetAktPosition(Vektor(50, 600, 7));
    ExpectPoint(free->GetAktPosition(), 420, 300, 0);
    free->SetAktPosition(Vektor(50, 20, 7));
    ExpectPoint(free->GetAktPosition(), 420, 100, 0);
    // Measured from the high Y edge the range is counted from there (400 + 100 .. 400 + 300).
    p.root.SetPosEdgeY(2);
    // The same request of 20 now lies below a range that starts at 500, so the cup stops at 500
    // instead of 100.
    free->SetAktPosition(Vektor(50, 20, 7));
    EXPECT_NEAR(D(free->GetAktPosition().y), 500, 1e-9);
}

TEST_F(ItemTest, ConsolePositionFollowsItsFixedAxes) {
    Program p;
    // The three origin values differ, so a mixed-up axis would show in the result. With only Y
    // fixed, X stays 300, Y is 0 - 7 and Z is -19 - 2.
    p.root.Panel()->SetOX(5);
    p.root.Panel()->SetOY(7);
    p.root.Panel()->SetOZ(2);
    // FixedY (the default): Y from the table, less the panel origin; Z under the panel.
    ExpectPoint(p.console->GetAktPosition(), 300, -7, -21);
    // Fixing X as well takes the panel origin off X too, 300 - 5 = 295. With both axes fixed the
    // console can no longer be dragged.
    p.console->SetFixedX(true);
    EXPECT_FALSE(p.console->IsDragable);
    ExpectPoint(p.console->GetAktPosition(), 295, -7, -21);
    p.root.SetPosEdgeX(2);
    p.root.SetPosEdgeY(2);
    // From the high edges the origin is added instead of subtracted. X 300 is the middle of the
    // 600 wide panel, so its distance is the same from either side; Y becomes 0 + 7 + 400.
    EXPECT_NEAR(D(p.console->GetAktPosition().x), 300 + 5, 1e-9);
    EXPECT_NEAR(D(p.console->GetAktPosition().y), 0 + 7 + 400, 1e-9);
    // X is still fixed here, yet the console can be dragged again: in these cases dragging is
    // refused only while both axes are fixed.
    p.console->SetFixedY(false);
    EXPECT_TRUE(p.console->IsDragable);

    // Dragging a console changes only its X.
    p.root.SetPosEdgeX(0);
    p.console->SetFixedX(false);
    // Y and Z of the request are ignored. The check below reads the Y parameter itself and not the
    // computed position, to show that 99 was not stored.
    p.console->SetAktPosition(Vektor(250, 99, 99));
    EXPECT_NEAR(D(p.console->GetAktPosition().x), 250, 1e-9);
    EXPECT_EQ(D(p.console->GetPosition()->PosY()->GetValue()), 0.0);
}

TEST_F(ItemTest, ShownPositionAndPositionLines) {
    Program p;
    p.cup->DispOfsX = 3;
    p.cup->DispOfsY = -1;
    // The display offsets are added to the real position: 300 + 3 and 350.4 - 1.
    ExpectPoint(p.cup->DispPosition(), 303, 349.4, 0);
    p.root.SetPosEdgeX(2);
    // Only the position is mirrored, not the offset. Mirroring the sum would give 600 - 303 = 297
    // instead of 303.
    ExpectPoint(p.cup->DispPosition(), 600 - 300 + 3, 349.4, 0);

    TStringList lines;
    p.root.AddSaugerPos(lines, Vektor(5, 6, 0));
    ASSERT_EQ(lines.Count(), 1);
    // The line holds the cup's id, its X and Y, then X and Y of the vector passed in, each with
    // two decimals. The display offsets set above do not enter it: Y is 350.40 and not 349.40.
    EXPECT_EQ(lines[0], IntToStr(p.cup->Id()) + "=300.00 350.40 5.00 6.00");
    // The item itself goes along with its line, so a caller can get from the text back to the cup
    // without reading the id.
    EXPECT_EQ(lines.Objects(0), p.cup);

    auto* console = new TItemTraverse();
    p.root.AddElement(console);
    console->GetPosition()->PosX()->SetValue(1234.5678);
    lines.Clear();
    p.root.AddTraversenPos(lines, Vektor(10, 0, 0));
    ASSERT_EQ(lines.Count(), 1) << "a carrier gives no console line";
    // 1234.5678 + 10 is rounded to three decimals and filled with zeros to nine characters. Lines
    // of this one width sort as text in the same order as their numbers.
    EXPECT_EQ(lines[0], "01244.568");
    EXPECT_EQ(lines.Objects(0), console);
}

TEST_F(ItemTest, OnlyCupsOnTheTopFaceGiveRecords) {
    Program p;
    // Any value other than the default would do; it is looked for in the record below to show that
    // the priority is carried over.
    p.cup->Priority = 4;
    auto* bottom = new TItemSaugerKreis();
    p.root.AddElement(bottom);
    // Side 5 puts this cup on the bottom face. It is drawn along with the panel but must not add a
    // cup record.
    bottom->SetSide(5);
    RecordTarget nc;
    p.root.Draw(TDrawTarget(&nc));
    std::vector<TxParRec> cups;
    // The whole panel is drawn, so the records are first narrowed to the cup type; the count below
    // then speaks of cups alone.
    for (const TxParRec& r : nc.records)
        if (r.RecType == rtCup) cups.push_back(r);
    // Has to be an ASSERT, as the lines below read element 0, which does not exist in an empty
    // vector.
    ASSERT_EQ(cups.size(), 1u);
    EXPECT_EQ(cups[0].ItemId, static_cast<int32_t>(p.cup->Id()));
    EXPECT_EQ(cups[0].Priority, 4);
    ExpectPoint(cups[0].Normal, 0, 0, 1);
    ExpectPoint(cups[0].P1, 300, 350.4, 0);
}

TEST_F(ItemTest, CupsAndConsolesOnAContour) {
    Program p;
    auto* rect = new TItemSaugerRechteck();
    p.root.AddElement(rect);
    SetXY(rect->GetPosition(), 100, 100);
    rect->Breite()->SetValue(40);
    rect->Hoehe()->SetValue(20);
    TKontur k;
    p.cup->Draw(TDrawTarget(&k));
    // A round cup is drawn as a cross of two lines. The first runs along X from 278 to 322, which
    // is 22 to each side of the centre, at the panel's underside.
    ASSERT_EQ(k.Size(), 2);
    ExpectPoint(k.Head()->P0, 300 - 22, 350.4, -19);
    ExpectPoint(k.Head()->P1, 300 + 22, 350.4, -19);
    k.Clear();
    rect->Draw(TDrawTarget(&k));
    ASSERT_EQ(k.Size(), 4);
    k.GetMinMax();
    // Width 40 and height 20 lie half to each side of 100, 100, which gives 80 to 120 and 90 to
    // 110.
    ExpectPoint(k.Min, 80, 90, -19);
    ExpectPoint(k.Max, 120, 110, -19);
    // The carrier bar (150 x 1200 from its position upwards) and its cup.
    k.Clear();
    p.console->Draw(TDrawTarget(&k));
    // Four sides of the bar and the two lines of the cup's cross, so a console draws its children
    // as well. The cross ends at 278 and 322, inside the bar, and does not widen the bounds
    // checked next.
    ASSERT_EQ(k.Size(), 6);
    k.GetMinMax();
    EXPECT_NEAR(D(k.Min.x), 225, 1e-9);
    EXPECT_NEAR(D(k.Max.x), 375, 1e-9);
    EXPECT_NEAR(D(k.Max.y), 1200, 1e-9);
}

TEST_F(ItemTest, ConsolesKeepApartWhileDragged) {
    Program p;
    auto* other = new TItemSaugerTraeger();
    p.root.AddElement(other);
    // The other console (150 wide) coming from the right stops at 300 + 75 + 75.
    other->GetPosition()->PosX()->SetValue(600);
    // The position is passed in and changed in place. The null result only says that the other
    // console is not taken in; its X may have been corrected all the same.
    TVektor at = Vektor(350, 0, 0);
    EXPECT_EQ(p.console->CanSnapIn(other, at), nullptr);
    EXPECT_NEAR(D(at.x), 450, 1e-9);
    // From the left it stops at 150.
    other->GetPosition()->PosX()->SetValue(100);
    // The side is chosen by where the dragged console stands now, not by where it wants to go.
    // Standing at 100 and asking for 250, it is held at 300 - 75 - 75 = 150.
    at = Vektor(250, 0, 0);
    p.console->CanSnapIn(other, at);
    EXPECT_NEAR(D(at.x), 150, 1e-9);
    at = Vektor(120, 0, 0);
    p.console->CanSnapIn(other, at);
    EXPECT_NEAR(D(at.x), 120, 1e-9) << "free room is not touched";

    // A cup over the console's width snaps onto its X; elsewhere it is not taken.
    auto* cup = new TItemSaugerKreis();
    p.root.AddElement(cup);
    // The console covers 225 to 375. 360 lies within and is pulled to 300, while 380 lies 5
    // outside, so nothing is returned and X is left alone.
    at = Vektor(360, 80, 0);
    EXPECT_EQ(p.console->CanSnapIn(cup, at), p.console);
    EXPECT_NEAR(D(at.x), 300, 1e-9);
    at = Vektor(380, 80, 0);
    EXPECT_EQ(p.console->CanSnapIn(cup, at), nullptr);
    EXPECT_NEAR(D(at.x), 380, 1e-9);
    // CanSnapIn above only tested and corrected the position. The change of parent happens here.
    p.console->SnapIn(cup);
    EXPECT_EQ(cup->Traeger(), p.console);
    p.console->SnapIn(other);
    EXPECT_EQ(other->ParentItem(), &p.root) << "only cups snap in";
    EXPECT_FALSE(p.console->DeleteIfEmpty());
}

TEST_F(ItemTest, ConsolesStayOnQuarterTurnsAndMirrorAsAllowed) {
    Program p;
    p.console->GetPosition()->PosX()->SetValue(200);
    // A quarter turn of the panel leaves the console's X value and its reference as they were,
    // unlike the mirroring below.
    p.console->TurnAround(3);
    EXPECT_NEAR(D(p.console->GetAktPosition().x), 200, 1e-9);
    EXPECT_EQ(p.console->GetPosition()->PosX()->RefType(), 0);
    // Mirrored in X (allowed by default): 600 - 200.
    p.console->TurnAround(12);
    EXPECT_NEAR(D(p.console->GetAktPosition().x), 400, 1e-9);
    // The second mirroring brings X back from 400 to 200, so that the next check starts from a
    // known place.
    p.console->TurnAround(12);
    p.console->CanMirrorX = false;
    p.console->TurnAround(12);
    // With mirroring in X switched off the same turn changes nothing; 400 here would mean that the
    // flag was ignored.
    EXPECT_NEAR(D(p.console->GetAktPosition().x), 200, 1e-9);
    // Not mirrored in Y by default.
    p.console->GetPosition()->PosY()->SetValue(30);
    // Turn 11 mirrors in Y. Both the value and the reference are checked, because a change of the
    // reference alone would also move the console.
    p.console->TurnAround(11);
    EXPECT_EQ(p.console->GetPosition()->PosY()->RefType(), 0);
    EXPECT_EQ(D(p.console->GetPosition()->PosY()->GetValue()), 30.0);
}

TEST_F(ItemTest, LayerPositions) {
    Program p;
    TItemSaugerKreis* cup = p.cup;
    EXPECT_EQ(cup->LayerCount(), 0);
    // Index 0 stands for the base position, so layers count from 1. The comparison is of pointers:
    // it is the same object and not a copy.
    EXPECT_EQ(cup->LayerPosition(0), cup->Ref());
    cup->SetLayerCount(2);
    EXPECT_NEAR(D(cup->LayerPosition(2)->PosY()->GetValue()), 350.4, 1e-9) << "new layers copy the base position";
    cup->LayerPosition(2)->PosY()->SetValue(120);
    // The selected layer decides which position the item reports. Layer 2 was set to 120, while
    // the base and layer 1 keep 350.4.
    cup->SelectedLayer = 2;
    EXPECT_NEAR(D(cup->GetAktPosition().y), 120, 1e-9);
    // The first call extends the list to four layers and the second must return the same object
    // rather than make another.
    EXPECT_EQ(cup->LayerPosition(4), cup->LayerPosition(4));
    EXPECT_EQ(cup->LayerCount(), 4) << "asking for a layer above the count extends the list";
    EXPECT_THROW(cup->LayerPosition(-1), ERangeError);
    // Cuts the two extra layers off again, so that exactly layers 1 and 2 go into the stream
    // below.
    cup->SetLayerCount(2);

    // Two layer positions come back from the stream (version 50 or more).
    cup->SelectedLayer = 0;
    EXPECT_GE(cup->GetMaxVersion(), 50);
    TMemoryStream s;
    WriteItemBase(s, cup);
    // Writing leaves the stream at its end, so it has to be set back before the item can be read.
    s.SetPosition(0);
    std::unique_ptr<TItemBase> back = ReadItemBase(s, nullptr);
    auto* c = dynamic_cast<TItemSaugerKreis*>(back.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->LayerCount(), 2);
    EXPECT_NEAR(D(c->LayerPosition(2)->PosY()->GetValue()), 120, 1e-9);
    EXPECT_NEAR(D(c->LayerPosition(1)->PosY()->GetValue()), 350.4, 1e-9);
    // The reader must take exactly the bytes the writer produced. One byte more or less would put
    // the next item of a longer stream out of step.
    EXPECT_EQ(s.Position(), s.Size());

    p.console->SetLayerCount(1);
    p.console->LayerPosition(1)->PosX()->SetValue(77);
    s.Clear();
    WriteItemBase(s, p.console);
    s.SetPosition(0);
    // The assignment deletes the cup read before, so the pointer c must not be used from here on.
    back = ReadItemBase(s, nullptr);
    auto* t = dynamic_cast<TItemSaugerTraeger*>(back.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->LayerCount(), 1);
    EXPECT_EQ(D(t->LayerPosition(1)->PosX()->GetValue()), 77.0);
    EXPECT_EQ(t->Count(), 1) << "the cup comes back as a child";
}

TEST_F(ItemTest, StreamVersionsHoldWhatTheItemsCarry) {
    // Sets the lowest version for storing, so the versions below show which contents need a newer
    // format and which do not.
    MinVersionStore = 45;
    TItemSaugerRechteck rect;
    rect.Drehung()->SetValue(30);
    rect.Breite()->SetValue(80);
    // The rotation of 30 does not raise the version. It is therefore left out when writing and
    // reads back as 0, while the width of 80 survives.
    EXPECT_EQ(rect.GetMaxVersion(), 45);
    TMemoryStream s;
    WriteItemBase(s, &rect);
    s.SetPosition(0);
    auto back = ReadItemBase(s, nullptr);
    auto* r = dynamic_cast<TItemSaugerRechteck*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(D(r->Breite()->GetValue()), 80.0);
    EXPECT_EQ(D(r->Drehung()->GetValue()), 0.0) << "version 45 holds no rotation";

    TItemSaugerKontur outline;
    EXPECT_EQ(outline.GetMaxVersion(), 45);
    // The swapped state is what lifts this item from 45 to 49; a setting that needed a newer
    // format but left the version alone would be lost on saving.
    outline.Swap();
    EXPECT_EQ(outline.GetMaxVersion(), 49);

    TItemTraverse console;
    EXPECT_EQ(console.GetMaxVersion(), 45);
    console.CanMirrorZ = true;
    EXPECT_EQ(console.GetMaxVersion(), 49);
    // Back to the default, so that the version 49 expected below comes from the other settings and
    // not from this one.
    console.CanMirrorZ = false;
    console.CanMirrorX = false;
    console.SetFixedX(true);
    console.Typ()->SetValue(3);
    EXPECT_EQ(console.GetMaxVersion(), 49);
    s.Clear();
    WriteItemBase(s, &console);
    s.SetPosition(0);
    back = ReadItemBase(s, nullptr);
    auto* c = dynamic_cast<TItemTraverse*>(back.get());
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->CanMirrorX);
    EXPECT_TRUE(c->FixedX());
    // This flag was not set directly: it followed from fixing X while Y is fixed by default, and
    // it must hold after reading too.
    EXPECT_FALSE(c->IsDragable);
    EXPECT_EQ(c->Typ()->GetValue(), 3);
}

TEST_F(ItemTest, CupAndConsoleDefaultsFromIni) {
    TMemIniFile ini("");
    ini.SetText(
        "[TItemSaugerRechteck]\r\nGrad=30\r\nDeg=45\r\nWidth=80\r\nCollisionDistance=12\r\n"
        "[Old]\r\nGrad=30\r\n"
        "[TItemSaugerTraeger]\r\nFixedX=1\r\nLength=900\r\nCanMirrorX=0\r\n"
        "[TItemSaugerKontur]\r\nType=4\r\nSwapped=1\r\n");
    // Each item finds its values in the section that bears its class name; the section "Old" is
    // given by name further down.
    TItemSaugerRechteck rect;
    rect.LoadFromIni(ini, "");
    EXPECT_EQ(D(rect.Drehung()->GetValue()), 45.0) << "the English key wins";
    EXPECT_EQ(D(rect.Breite()->GetValue()), 80.0);
    // The section has no height, so the item keeps its default of 100.
    EXPECT_EQ(D(rect.Hoehe()->GetValue()), 100.0);
    EXPECT_EQ(D(rect.CollisionDistance()->GetValue()), 12.0);
    TItemSaugerRechteck old;
    old.LoadFromIni(ini, "Old");
    // A file with only the older key still works: with no Deg present, Grad gives the 30.
    EXPECT_EQ(D(old.Drehung()->GetValue()), 30.0);
    rect.SaveToIni(ini, "Saved");
    // Saving uses the English keys with "Val" at the end. The older spelling is read but not
    // written.
    EXPECT_EQ(ini.ReadString("Saved", "DegVal", ""), "45");
    EXPECT_FALSE(ini.ValueExists("Saved", "GradVal"));
    EXPECT_TRUE(ini.ValueExists("Saved", "WidthVal"));

    TItemSaugerTraeger carrier;
    carrier.LoadFromIni(ini, "");
    EXPECT_TRUE(carrier.FixedX());
    // The section fixes only X; Y is fixed by default. Together they make the carrier impossible
    // to drag.
    EXPECT_TRUE(carrier.FixedY());
    EXPECT_FALSE(carrier.IsDragable);
    EXPECT_FALSE(carrier.CanMirrorX);
    EXPECT_EQ(D(carrier.Leng()->GetValue()), 900.0);
    // The extents are half the size to each side: 900 / 2 = 450 in Y and 150 / 2 = 75 in X.
    EXPECT_EQ(D(carrier.GetMaxY()), 450.0);
    EXPECT_EQ(D(carrier.GetMinX()), -75.0);

    TItemSaugerKontur outline;
    outline.LoadFromIni(ini, "");
    EXPECT_EQ(outline.Typ()->GetValue(), 4);
    EXPECT_TRUE(outline.Swapped);
}

// A cup type of a console file: an outline of 120 x 120, offsets and laser arms.
const char* kCupFile = R"([Global]
CupPosMinY=50
CupPosMaxY=900
[Sauger1]
Image=SAUGER1.DXF
NcOffsetX=10
NcOffsetY=5
NcOffsetZ=3
DispOffsetX=7
DispOffsetY=-2
AsymX=1
LaserXMin=10
LaserYMax=30
[Sauger2]
DimMaxX=44
PosMaxY=700
)";

TEST_F(ItemTest, OutlineCupTakesItsTypeFromTheConsoleFile) {
    ConsoleEnv env;
    env.Console("CUPS.INI", kCupFile);
    // A global that tells the cups which console file to use. It has to be set before the type is
    // looked up, and it is cleared at the end so that later tests do not see this file.
    TraversenName = "CUPS.INI";
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    auto* cup = new TItemSaugerKontur();
    root.AddElement(cup);
    SetXY(cup->GetPosition(), 200, 100);
    cup->Typ()->SetValue(1);

    TKontur* k = cup->Kontur();
    ASSERT_NE(k, nullptr);
    // The outline is given in panel coordinates, 60 around the cup at 200, 100, whereas MaxX and
    // MinY below are measured from the cup's centre.
    ExpectPoint(k->Min, 140, 40, 0);
    ExpectPoint(k->Max, 260, 160, 0);
    EXPECT_EQ(D(cup->MaxX), 60.0);
    EXPECT_EQ(D(cup->MinY), -60.0);
    // [Sauger1] has no limits of its own, so both come from [Global]. Type 2 further down sets
    // PosMaxY itself and gets 700 instead of 900.
    EXPECT_EQ(D(cup->PosMinY), 50.0);
    EXPECT_EQ(D(cup->PosMaxY), 900.0);
    EXPECT_EQ(D(cup->LaserXMin), 10.0);
    // LaserXMax is missing in the file, so this arm falls back to 22 while the other keeps the 10
    // it was given.
    EXPECT_EQ(D(cup->LaserXMax), 22.0);
    // The NC offsets are added to the cup's position: 200 + 10, 100 + 5 and 0 + 3.
    ExpectPoint(cup->GetNcPosition(), 210, 105, 3);
    ExpectPoint(cup->GetDispOffset(), 7, -2, 0);

    // Turned by 180 degrees: the offsets change sign in X and Y, not in Z.
    cup->Swap();
    // The same offsets are now subtracted in X and Y: 200 - 10 and 100 - 5.
    ExpectPoint(cup->GetNcPosition(), 190, 95, 3);
    ExpectPoint(cup->GetDispOffset(), -7, 2, 0);
    // The laser cross at the NC position, its arms exchanged.
    TKontur cross;
    cup->Draw(TDrawTarget(&cross));
    ASSERT_EQ(cross.Size(), 2);
    // The left arm now has the default 22 and the right one the 10 given for the minimum. In Y the
    // 30 of the maximum points downwards, and Z is the offset 3 less the thickness 19.
    ExpectPoint(cross.Head()->P0, 190 - 22, 95, 3 - 19);
    ExpectPoint(cross.Head()->P1, 190 + 10, 95, 3 - 19);
    ExpectPoint(cross.Tail()->P0, 190, 95 - 30, 3 - 19);

    // Mirroring toggles the turn only along an asymmetric axis.
    cup->TurnAround(11);
    // The type has only AsymX set, so turn 11 leaves the state alone and turn 12, the mirroring in
    // X, undoes it.
    EXPECT_TRUE(cup->Swapped);
    cup->TurnAround(12);
    EXPECT_FALSE(cup->Swapped);

    // A type without outline: zero extents unless the file gives them, arms of 22.
    cup->Typ()->SetValue(2);
    EXPECT_EQ(cup->Kontur()->Size(), 0);
    EXPECT_EQ(D(cup->MaxX), 44.0);
    EXPECT_EQ(D(cup->MinX), 0.0);
    EXPECT_EQ(D(cup->PosMaxY), 700.0);
    EXPECT_EQ(D(cup->LaserYMax), 22.0);
    TraversenName.clear();
}

TEST_F(ItemTest, ConsoleTakesItsConfiguredConsole) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Path("Traversen.ini"), &env.DemoMachine());
    const TConsole* c = cfg.GetConsole(0);  // X 90 .. 1410, 150 wide
    TItemPlatte root;
    root.SetSize(2000, 1300, 19);
    auto* console = new TItemTraverse();
    root.AddElement(console);
    struct Case {
        const char* what;
        double x;
        bool inRange;
    };
    // The range ends at 1410. The middle case shows that a small overrun is still accepted, so the
    // limit lies somewhere between 0.5 and 2 mm beyond the end.
    const Case cases[] = {{"inside", 700, true}, {"0.5 mm beyond", 1410.5, true}, {"2 mm beyond", 1412, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        console->GetPosition()->PosX()->SetValue(k.x);
        // The return value says only whether the position is in range. Limits, extents and outline
        // are set in either case, as the checks below show.
        EXPECT_EQ(console->SetConsole(c, Vektor(0, -5, 0), Vektor(0, 0, 0)), k.inRange);
        EXPECT_EQ(D(console->PosMinX), 90.0);
        EXPECT_EQ(D(console->PosMaxX), 1410.0);
        EXPECT_EQ(D(console->MaxX), 75.0);
        EXPECT_EQ(D(console->MinX), -75.0);
        TKontur* placed = console->DoGetKontur();
        ASSERT_NE(placed, nullptr);
        ASSERT_GT(placed->Size(), 0);
        EXPECT_NEAR(D(placed->Min.x), k.x - 75, 1e-9);
        EXPECT_NEAR(D(placed->Min.y), -5, 1e-9) << "moved by the offset";
        // An outline out of range is marked with feed -1 on each of its elements, which lets the
        // view draw it differently.
        for (TElement* e = placed->Head(); e; e = e->Next()) EXPECT_EQ(e->Feed, k.inRange ? 0 : -1);
    }
    // The range is given less the reference point's X.
    console->SetConsole(c, Vektor(0, 0, 0), Vektor(100, 0, 0));
    // 90 - 100 = -10. The console's own position plays no part in this.
    EXPECT_EQ(D(console->PosMinX), -10.0);
    EXPECT_THROW(console->SetConsole(nullptr, Vektor(0, 0, 0), Vektor(0, 0, 0)), EAssertionFailed);

    // Drawn into a contour: a copy of the placed outline.
    TKontur k;
    // This also needs ShowTraverse on the panel. Once it is off, the same call adds nothing to the
    // contour.
    console->Draw(TDrawTarget(&k));
    EXPECT_EQ(k.Size(), console->DoGetKontur()->Size());
    root.ShowTraverse = false;
    k.Clear();
    console->Draw(TDrawTarget(&k));
    EXPECT_EQ(k.Size(), 0);
}

// Takes part in three visitor interfaces at once and notes which of them each item picked,
// together with the item's name.
struct CupVisitor : IItemSaugerVisitor, IItemSaugerKreisVisitor, IItemCustomTraverseVisitor {
    std::vector<std::string> seen;
    void Visit(TItemSauger* i) override { seen.push_back("cup " + i->GetItemName()); }
    void Visit(TItemSaugerKreis* i) override { seen.push_back("round " + i->GetItemName()); }
    void Visit(TItemCustomTraverse* i) override { seen.push_back("console " + i->GetItemName()); }
};

TEST_F(ItemTest, VisitorsFindTheNearestInterface) {
    Program p;
    TItemSaugerRechteck rect;
    TItemTraverse console;
    CupVisitor v;
    p.cup->AcceptItemVisitor(&v);
    // There is no interface for the rectangular cup here, so it falls back to the general cup one,
    // while the round cup finds its own. Both console classes share a single interface.
    rect.AcceptItemVisitor(&v);
    console.AcceptItemVisitor(&v);
    p.console->AcceptItemVisitor(&v);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"round TItemSaugerKreis", "cup TItemSaugerRechteck",
                                                "console TItemTraverse", "console TItemSaugerTraeger"}));
}

// A panel with clamping items as the editor shows it, written to
// "clamping_items.png" in the test's folder.
TEST_F(ItemTest, ClampingItemsInAView) {
    // Qt allows one application object per process and needs it for drawing text. It is not
    // deleted, so it lasts for later tests; argc and argv are static because Qt goes on using
    // them.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "items_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    ConsoleEnv env;
    env.Console("CUPS.INI", kCupFile);
    TraversenName = "CUPS.INI";
    TConsoleConfig cfg;
    cfg.Load(env.Path("Traversen.ini"), &env.DemoMachine());

    TItemPlatte root;
    root.SetSize(1200, 800, 19);
    root.ShowSaugerPos = true;
    auto* console = new TItemTraverse();
    root.AddElement(console);
    console->GetPosition()->PosX()->SetValue(250);
    // X 250 was set before this call because the range check and the placing of the outline use
    // it.
    console->SetConsole(cfg.GetConsole(1), Vektor(0, 0, 0), Vektor(0, 0, 0));
    // The cups get only Y and take X 250 from the console. Both values lie within the 50 to 900 of
    // the console file.
    for (double y : {150.0, 600.0}) {
        auto* cup = new TItemSaugerKontur();
        console->AddElement(cup);
        cup->Typ()->SetValue(1);
        cup->GetPosition()->PosY()->SetValue(y);
    }
    auto* carrier = new TItemSaugerTraeger();
    root.AddElement(carrier);
    carrier->GetPosition()->PosX()->SetValue(700);
    carrier->Leng()->SetValue(700);
    auto* round = new TItemSaugerKreis();
    carrier->AddElement(round);
    round->GetPosition()->PosY()->SetValue(200);
    auto* rect = new TItemSaugerRechteck();
    root.AddElement(rect);
    SetXY(rect->GetPosition(), 1000, 400);
    rect->Drehung()->SetValue(30);
    rect->Breite()->SetValue(160);
    rect->Hoehe()->SetValue(80);

    TDispList list;
    root.Draw(TDrawTarget(&list));
    int circles = 0, polylines = 0, outlines = 0, texts = 0;
    for (int i = 0; i < list.Count(); ++i) {
        // A cast that does not fit gives null, so each comparison adds 1 for an entry of that
        // class and 0 otherwise.
        circles += dynamic_cast<TDispCir*>(list.Items(i)) != nullptr;
        polylines += dynamic_cast<TDispPolyline*>(list.Items(i)) != nullptr;
        outlines += dynamic_cast<TDispKontur*>(list.Items(i)) != nullptr;
        texts += dynamic_cast<TDispText*>(list.Items(i)) != nullptr;
    }
    EXPECT_EQ(circles, 4);    // the round cup's three, the rectangular cup's centre
    EXPECT_EQ(polylines, 3);  // the carrier, the rectangular cup and its clearance
    EXPECT_EQ(outlines, 3);   // the console and its two cups
    EXPECT_EQ(texts, 4);      // a position text per cup

    QImage image(760, 540, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Without the fill the count of dark pixels below would
    // mean nothing.
    image.fill(Qt::white);
    {
        // The canvas lives only in this inner block, so it is gone before the image is saved and
        // read.
        TCanvas canvas(&image);
        TRealWorld world;
        world.SetCanvas(&canvas);
        // Image rows count downwards while Y on the panel grows upwards; without this the picture
        // would stand on its head.
        world.MirrorY = true;
        world.SetScreenRect({0, 0, 760, 540});
        world.SetWorldRect(MakeFRect(Vektor(-60, -80, 0), Vektor(1300, 900, 0)));
        list.Draw(world);
        // The console stands inside its range: its outline is not marked as a rapid move.
        for (TElement* e = console->DoGetKontur()->Head(); e; e = e->Next()) EXPECT_EQ(e->Feed, 0);
    }
    EXPECT_TRUE(image.save("clamping_items.png"));
    // A coarse check: 500 dark pixels out of 760 x 540 = 410400 prove that something was drawn,
    // not that it looks right.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500) << "something was painted";
    TraversenName.clear();
}

}  // namespace
}  // namespace kv
