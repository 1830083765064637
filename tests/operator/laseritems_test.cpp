// The machining items as the projector draws them: drillings with their
// mirrored copies, hole rows, grooves, pockets, polylines, ellipses and
// contours reduced by the item walk to lines, arcs and circles on the top face;
// items on an edge, disabled ones and contours without the laser flag give
// nothing; a placed panel with its machining sent to the projector over a pty
// pair. Expected strokes worked out by hand from the item geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "items/typepock.h"
#include "operator/modules/laservisitor.h"
#include "operator/modules/zlasermodul.h"
#include "tests/document/doc_env.h"
#include "tests/items/mitem_env.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/ptypair.h"

namespace kv {
namespace {

// Returns the item with its own type, so that a helper can go on setting its values or chain a
// call straight onto the insertion.
template <class T>
T* AddTo(TItemGruppe* into, T* item) {
    into->AddElement(item);
    return item;
}

TItemBohrung* NewDrilling(TItemGruppe* into, double x, double y, double diameter, bool through) {
    auto* d = AddTo(into, new TItemBohrung());
    d->Pos()->SetRef(Vektor(x, y, 0));
    d->Diameter()->SetValue(diameter);
    // A depth of 12 does not reach through a panel 19 thick, so it is the flag and not the depth
    // that makes the hole count as a through hole.
    d->Depth()->SetValue(12);
    d->SetThrough(through);
    return d;
}

// From (100, 200) to (300, 200), 10 wide, centred on its line.
TItemNut* NewGroove(TItemGruppe* into) {
    auto* g = AddTo(into, new TItemNut());
    g->P0()->SetRef(Vektor(100, 200, 0));
    g->P1()->SetRef(Vektor(300, 200, 0));
    g->Width()->SetValue(10);
    // At 0 the width is split evenly about the line: y 200 with a width of 10 gives the sides 195
    // and 205, projected as 245 and 255.
    g->Correct()->SetValue(0);
    return g;
}

// 100 x 40 about (400, 150).
TItemRT* NewPocket(TItemGruppe* into) {
    auto* p = AddTo(into, new TItemRT());
    // The reference point is the pocket's middle: 100 x 40 about (400, 150) covers x 350 to 450
    // and y 130 to 170, projected as 1350 to 1450 and 180 to 220.
    p->Ref()->SetRef(Vektor(400, 150, 0));
    p->Width()->SetValue(100);
    p->Height()->SetValue(40);
    p->Depth()->SetValue(6);
    return p;
}

// A line from (100, 100) to (200, 100) and a half circle about (200, 150).
TItemKontur* NewContour(TItemGruppe* into, bool laser) {
    auto* k = AddTo(into, new TItemKontur());
    // The z of 5 used throughout the contour does not show in the projection: it is drawn at the
    // top face's height, 19, like the other items.
    k->Ref()->SetRef(Vektor(100, 100, 5));
    auto* line = AddTo(k, new TItemLine());
    line->P0()->SetRef(Vektor(100, 100, 5));
    line->P1()->SetRef(Vektor(200, 100, 5));
    // The arc begins where the line ends, so both are drawn in one stroke. Half a turn about (200,
    // 150) leads from (200, 100) to (200, 200).
    AddTo(k, new TItemArc())->SetData1(Vektor(200, 100, 5), Vektor(200, 150, 5), 180, false);
    k->UseZLaser()->SetValue(laser);
    return k;
}

// The members are public because the lambdas in the case tables reach them through a LaserItems
// reference; from the derived test classes, protected access would not allow that.
class LaserItems : public test::MItemTest {
public:
    // The cases build their items through the fixture.
    using test::MItemTest::Add;
    using test::MItemTest::root;

    // The panel lies at (1000, 50) for the projector; its outline is left out.
    std::string Project(int selection = TLaserItemVisitor::selAll) {
        // Without the panel the text holds just the strokes of the items under test. The setting
        // stays on root after the call.
        root->Panel()->Enabled = false;
        TLaserItemVisitor v;
        v.Selection = selection;
        v.Offset = Vektor(1000, 50, 0);
        v.Visit(root.get());
        return v.Text;
    }
    TItemBohrung* Drilling(double x, double y, double diameter, bool through) {
        return NewDrilling(root.get(), x, y, diameter, through);
    }
    TItemKontur* Contour(bool laser) { return NewContour(root.get(), laser); }
};

TEST_F(LaserItems, EachItemKindOnTheTopFace) {
    struct Case {
        const char* what;
        std::function<void(LaserItems&)> make;
        std::string strokes;  // between the first height and the last pen-up
    };
    // The offset (1000, 50) is already contained in the expected strokes. The mirrored drilling
    // also rests on the panel's length of 600: x 50 is copied to 550, written as 1550.
    const Case cases[] = {
        {"through drilling", [](LaserItems& t) { t.Drilling(50, 50, 10, true); }, "PA1050,100;PD;CI5;"},
        {"mirrored in X: the copy on the far side too",
         [](LaserItems& t) { t.Drilling(50, 50, 10, true)->SetMirX(true); },
         "PA1050,100;PD;CI5;PU;PA1550,100;PD;CI5;"},
        {"hole row of three",
         [](LaserItems& t) {
             // Three holes at a grid of 32 from x 100 stand at 100, 132 and 164; the diameter of 5
             // becomes CI2.5.
             auto* row = t.Add(new TItemLochreihe());
             row->Pos()->SetRef(Vektor(100, 300, 0));
             row->Diameter()->SetValue(5);
             row->Grid()->SetValue(32);
             row->SetRichtung(0);
             row->SetC_Count(true);
             row->Count()->SetValue(3);
             row->SetThrough(true);
         },
         "PA1100,350;PD;CI2.5;PU;PA1132,350;PD;CI2.5;PU;PA1164,350;PD;CI2.5;"},
        {"groove centred on its line", [](LaserItems& t) { NewGroove(t.root.get()); },
         "PA1100,245;PD;PA1300,245;PA1300,255;PA1100,255;PA1100,245;"},
        {"rectangular pocket", [](LaserItems& t) { NewPocket(t.root.get()); },
         "PA1350,180;PD;PA1450,180;PA1450,220;PA1350,220;PA1350,180;"},
        {"polyline",
         [](LaserItems& t) {
             auto* p = t.Add(new TItemPolyline());
             p->Ref()->SetRef(Vektor(400, 300, 0));
             // This is the highest index and not the number of points: 2 stands for the three
             // points 0 to 2. They are relative to the reference point, so (50, 20) is projected
             // at (1450, 370).
             p->SetMaxIndex(2);
             p->Punkt()[0] = Vektor(0, 0, 0);
             p->Punkt()[1] = Vektor(50, 0, 0);
             p->Punkt()[2] = Vektor(50, 20, 0);
         },
         "PA1400,350;PD;PA1450,350;PA1450,370;"},
        {"round ellipse: one quarter arc",
         [](LaserItems& t) {
             // Equal radii make the curve circular, so one AA command can draw it. It starts at
             // centre plus radius, 300 + 50, written as 1350, and turns 90 degrees.
             auto* e = t.Add(new TItemEllipse());
             e->PCenter()->SetRef(Vektor(300, 200, 0));
             e->Radius1()->SetValue(50);
             e->Radius2()->SetValue(50);
         },
         "PA1350,250;PD;AA1300,250,90;"},
        {"contour for the laser: its line and arc", [](LaserItems& t) { t.Contour(true); },
         "PA1100,150;PD;PA1200,150;AA1200,200,180;"},
        {"a single line item",
         [](LaserItems& t) {
             auto* l = t.Add(new TItemLine());
             l->P0()->SetRef(Vektor(10, 20, 0));
             l->P1()->SetRef(Vektor(30, 20, 0));
         },
         "PA1010,70;PD;PA1030,70;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the items of the rows before would still be there and add their strokes.
        root->Clear();
        c.make(*this);
        EXPECT_EQ(Project(), "PU;ZH19;" + c.strokes + "PU;");
        EXPECT_EQ(Project(TLaserItemVisitor::selCups), "PU;") << "machining is not drawn with cups only";
    }
}

TEST_F(LaserItems, NothingForEdgesDisabledBlindOrUnflagged) {
    struct Case {
        const char* what;
        std::function<void(LaserItems&)> make;
    };
    // The drilling and contour rows are the items seen drawn in the test above with a single
    // property changed, so an empty result can be put down to that property.
    const Case cases[] = {
        {"blind drilling", [](LaserItems& t) { t.Drilling(50, 50, 10, false); }},
        {"through drilling on an edge", [](LaserItems& t) { t.Drilling(50, 50, 10, true)->SetSide(1); }},
        {"disabled drilling", [](LaserItems& t) { t.Drilling(50, 50, 10, true)->Enabled = false; }},
        {"contour without the laser flag", [](LaserItems& t) { t.Contour(false); }},
        {"disabled contour", [](LaserItems& t) { t.Contour(true)->Enabled = false; }},
        {"groove on the bottom",
         [](LaserItems& t) {
             // Here z 19 is the far face of the panel, matching side 5, the bottom.
             auto* g = t.Add(new TItemNut());
             g->P0()->SetRef(Vektor(100, 200, 19));
             g->P1()->SetRef(Vektor(300, 200, 19));
             g->Width()->SetValue(10);
             g->SetSide(5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root->Clear();
        c.make(*this);
        // Not even a height may appear: ZH is written when something is drawn, and an item that is
        // left out must not leave one behind.
        EXPECT_EQ(Project(), "PU;");
    }
}

TEST_F(LaserItems, ADrillingMirroredOntoTheBottomKeepsOnlyTheTopHole) {
    // Both mirrors together make four holes. The two on top are the drilling itself at y 50 and
    // its Y copy at 400 - 50 = 350, written as 100 and 400.
    TItemBohrung* d = Drilling(50, 50, 10, true);
    d->SetMirZ(true);
    d->SetMirY(true);
    // the Z copies lie on the bottom face; the Y copy stays on top
    EXPECT_EQ(Project(), "PU;ZH19;PA1050,100;PD;CI5;PU;PA1050,400;PD;CI5;PU;");
}

TEST_F(LaserItems, StrokesOfConsecutiveItemsJoinWithoutRepeats) {
    auto* a = Add(new TItemLine());
    a->P0()->SetRef(Vektor(0, 0, 0));
    a->P1()->SetRef(Vektor(100, 0, 0));
    // A separate item that begins at the end of the first. The pen stays down from one item to the
    // next, so only the new end point is written.
    auto* b = Add(new TItemLine());
    b->P0()->SetRef(Vektor(100, 0, 0));
    b->P1()->SetRef(Vektor(100, 100, 0));
    EXPECT_EQ(Project(), "PU;ZH19;PA1000,50;PD;PA1100,50;PA1100,150;PU;") << "the second line starts where the pen is";
}

// A placed panel with machining of every kind, as the projector receives it.
class LaserItemsSent : public test::DocEnv {
protected:
    void SetUp() override {
        test::EnsureApp();
        DocEnv::SetUp();
        std::filesystem::create_directories(TempDir);
        // The skip leaves SetUp at once, so the pair is not started and the device not entered.
        if (!test::TPtyPair::HaveSocat()) GTEST_SKIP() << "socat is not installed (tools/install-deps.sh)";
        ASSERT_TRUE(pty.Start(Path(""))) << pty.Why;
        // The module under test opens the near end as its projector, while the test reads what
        // arrives at the far end. The entry must be there before the module is created on these
        // settings.
        ini.WriteString("ZLaser", "Device", pty.Near());
    }
    void TearDown() override {
        // gtest runs TearDown after a skip in SetUp too, so Stop is also called on a pair that was
        // not started.
        pty.Stop();
        DocEnv::TearDown();
    }
    TMemIniFile ini{""};
    test::TPtyPair pty;
};

TEST_F(LaserItemsSent, TheMachiningOfAPlacedPanel) {
    TSelkDoc doc;
    TItemPlatte* p = doc.ItemPlatte();
    p->SetSize(600, 400, 19);
    // With the panel's own origin at zero, the placement alone decides where the strokes lie.
    p->Panel()->SetOX(0);
    p->Panel()->SetOY(0);
    p->Panel()->SetOZ(0);
    NewDrilling(p, 50, 50, 10, true);
    NewGroove(p);
    NewPocket(p);
    NewContour(p, true);
    doc.Placement().SetPosPoint(Vektor(1000, 50, 0));
    doc.Placement().SetPosUseIt(true);
    // Checked before anything is sent, since each coordinate in the expected text rests on this
    // offset.
    ASSERT_EQ(doc.Placement().CalcOffset(), Vektor(1000, 50, 0));

    TZLaserX z(&ini);
    z.Startup();
    ASSERT_TRUE(z.GetConnected());
    z.ClearProgram();
    // The program is put together while the projector is inactive; the strokes are expected on the
    // line after SetActive.
    z.AddDocument(&doc, false);
    z.SetActive(true);
    // The panel stays enabled here, so its outline leads, and the items follow in the order they
    // were added. All of them lie on the top face, so ZH19 is written just once.
    const std::string golden = std::string("ZO0,0;ZA0,0,0;IN;SP1;ZP1;PD;PU;") +
                               "PU;ZH19;PA1000,50;PD;PA1600,50;PA1600,450;PA1000,450;PA1000,50;"  // the panel
                               "PU;PA1050,100;PD;CI5;"                                             // the drilling
                               "PU;PA1100,245;PD;PA1300,245;PA1300,255;PA1100,255;PA1100,245;"    // the groove
                               "PU;PA1350,180;PD;PA1450,180;PA1450,220;PA1350,220;PA1350,180;"    // the pocket
                               "PU;PA1100,150;PD;PA1200,150;AA1200,200,180;"                       // the contour
                               "PU;";
    // The read asks for exactly as many bytes as are expected. The comparison of the program file
    // below covers the whole text, so anything added at its end would show there.
    EXPECT_EQ(pty.FarRead(test::kPatienceMs, golden.size()), golden);
    std::string side;
    ReadExistingFile(TZLaserX::ProgramFileName(), side, -1);
    EXPECT_EQ(side, golden);
}

}  // namespace
}  // namespace kv
