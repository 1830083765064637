// The laser projection of a panel program: the command language and its
// number format, the suppressed repeats, heights, circles and arcs, the
// selection of cups or machining, the cup crosses and outlines, and the
// 2D-laser item that replaces a document's text.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/expvalues.h"
#include "items/typedin.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "operator/modules/laservisitor.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;

double D(Extended v) { return static_cast<double>(v); }

TEST(LaserCommands, NumbersHaveOneDecimalAndAPoint) {
    struct Case {
        double v;
        const char* text;
    };
    // 12.25 is exact in binary and so a true tie: it goes away from zero to 12.3, where rounding
    // half to even would give 12.2. A result that rounds to a whole number loses its decimal, so
    // 0.04 becomes 0 and -0.96 becomes -1.
    const Case cases[] = {{12, "12"},         {12.34, "12.3"},   {12.25, "12.3"}, {-3.46, "-3.5"},
                          {0.04, "0"},        {0.05, "0.1"},     {1234567.89, "1234567.9"},
                          {600.0000001, "600"}, {-0.96, "-1"}};
    for (const auto& c : cases) EXPECT_EQ(LaserNumber(c.v), c.text) << c.v;
}

TEST(LaserCommands, RepeatsAreSuppressed) {
    TLaserItemVisitor v;
    // Callers stay in panel coordinates and the offset is added on writing: the move to (10, 20)
    // comes out as PA1010,70.
    v.Offset = Vektor(1000, 50, 0);
    v.SetHeight(19);
    v.SetHeight(19.09);  // below 0.1: no new height
    v.PlotMove(Vektor(10, 20, 0));
    v.PlotMove(Vektor(10.0005, 20, 5));  // the same point within 0.001, z not looked at
    v.PlotLine(Vektor(10, 20, 0));       // a line to where the pen is
    v.PlotLine(Vektor(30, 20, 0));
    v.PlotLine(Vektor(30, 40, 0));
    // The pen is down after the last line, and a change of height lifts it first: hence the PU;
    // before ZH0; although PenUp is not called here.
    v.SetHeight(0);
    EXPECT_EQ(v.Text, "PU;ZH19;PA1010,70;PD;PA1030,70;PA1030,90;PU;ZH0;");
    EXPECT_NEAR(D(v.LastHeight), 0, 0);
    EXPECT_TRUE(v.PenIsUp);
}

TEST(LaserCommands, ArcsAndCircles) {
    TLaserItemVisitor v;
    v.PlotMove(Vektor(0, 0, 0));
    v.PlotArc(Vektor(0, 0, 0), Vektor(5, 5, 0), 1);  // centre at the pen: nothing
    v.PlotArc(Vektor(10, 0, 0), Vektor(5, 5, 0), 1e-6);  // below 0.001 degrees: nothing
    EXPECT_EQ(v.Text, "PU;PA0,0;");
    // The end point is taken from the second argument and not worked out from the angle: -90
    // degrees from (0, 0) about (10, 0) would lead to (10, 10), yet the pen is noted at (20, 0).
    // The caller has to pass an end that fits the sweep.
    v.PlotArc(Vektor(10, 0, 0), Vektor(20, 0, 0), -std::numbers::pi / 2);
    EXPECT_EQ(v.Text, "PU;PA0,0;PD;AA10,0,-90;");
    EXPECT_EQ(v.Position, Vektor(20, 0, 0)) << "the pen stands at the arc's end";
    v.PlotCircle(0.1);  // too small to draw
    EXPECT_EQ(v.Text, "PU;PA0,0;PD;AA10,0,-90;");
    v.PenUp();
    // The circle is drawn about the pen, which is then noted at centre plus radius, 0 + 7.5 in y.
    // A later move back to the centre therefore differs from the noted position and is written,
    // not dropped as a repeat.
    v.PlotCircle(7.5);
    EXPECT_EQ(v.Text, "PU;PA0,0;PD;AA10,0,-90;PU;PD;CI7.5;");
    EXPECT_EQ(v.Position, Vektor(20, 7.5, 0)) << "a circle leaves the pen on its top";
}

TEST(LaserCommands, OnlyTopThroughHolesAreDrawn) {
    struct Case {
        const char* what;
        int side;
        double diameter;
        bool through;
        const char* text;
    };
    // CI takes the radius, so a diameter of 8 gives CI4. A diameter of 0.2 leaves a radius of 0.1,
    // which PlotCircle refuses; height and move are already written by then and remain without a
    // stroke.
    const Case cases[] = {
        {"through on top", 0, 8, true, "PU;ZH19;PA30,40;PD;CI4;"},
        {"blind hole", 0, 8, false, "PU;"},
        {"through on an edge", 1, 8, true, "PU;"},
        {"0.2 is no circle", 0, 0.2, true, "PU;ZH19;PA30,40;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLaserItemVisitor v;
        v.Thickness = 19;
        v.OutputHole(nullptr, c.side, Vektor(30, 40, 0), 0, c.diameter, 5, 0, 0, c.through);
        EXPECT_EQ(v.Text, c.text);
    }
}

TEST(LaserCommands, LinesAndArcsOfTheItemWalk) {
    TLaserItemVisitor v;
    v.Thickness = 19;
    // The top face lies at BaseZ + Thickness, 2 + 19, which gives the ZH21 expected below.
    v.BaseZ = 2;
    v.Line(nullptr, 0, Vektor(0, 0, 0), Vektor(100, 0, 0), 0, nullptr);
    v.Line(nullptr, 0, Vektor(100, 0, 0), Vektor(100, 50, 0), 1, nullptr);  // joined: no move
    v.Line(nullptr, 3, Vektor(0, 0, 0), Vektor(0, 50, 0), 0, nullptr);     // an edge: nothing
    // Centre, start and end come first in the braces, radius and sweep last. The arc starts at
    // (100, 50), where the second line ended, so neither a pen-up nor a move comes before its AA.
    v.Arc(nullptr, 0, {Vektor(100, 60, 0), Vektor(100, 50, 0), Vektor(100, 70, 0), 0, 0, 10, std::numbers::pi}, 0,
          nullptr);
    v.Arc(nullptr, 5, {Vektor(0, 0, 0), Vektor(1, 0, 0), Vektor(-1, 0, 0), 0, 0, 1, std::numbers::pi}, 0, nullptr);
    EXPECT_EQ(v.Text, "PU;ZH21;PA0,0;PD;PA100,0;PA100,50;AA100,60,180;");
}

// A panel program 600 x 400 x 19 placed at (1000, 50) for the projector.
class LaserProgram : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        root = std::make_unique<TItemPlatte>();
        root->SetSize(600, 400, 19);
    }
    // Each call uses a new visitor, so height, pen state and position of an earlier projection
    // cannot suppress anything in this one.
    std::string Project(int selection, TVektor offset = Vektor(1000, 50, 0)) {
        TLaserItemVisitor v;
        v.Selection = selection;
        v.Offset = offset;
        v.Visit(root.get());
        return v.Text;
    }
    // The x goes to the carrier and the y to the cup on it; the projected centre combines the two.
    // For (300, 350.4) it lies at (1300, 400.4) under the default offset.
    TItemSaugerKreis* RoundCup(double x, double y) {
        auto* carrier = new TItemSaugerTraeger();
        root->AddElement(carrier);
        carrier->GetPosition()->PosX()->SetValue(x);
        auto* cup = new TItemSaugerKreis();
        carrier->AddElement(cup);
        cup->GetPosition()->PosY()->SetValue(y);
        return cup;
    }
    TItemKT* Pocket(TItemGruppe* into, double x, double y, double diameter) {
        auto* kt = new TItemKT();
        into->AddElement(kt);
        kt->GetPosition()->PosX()->SetValue(x);
        kt->GetPosition()->PosY()->SetValue(y);
        kt->Diameter()->SetValue(diameter);
        return kt;
    }
    std::unique_ptr<TItemPlatte> root;
};

// Five points for four corners: the last one returns to the start, because lines do not close by
// themselves.
constexpr const char* kOutline = "PU;ZH19;PA1000,50;PD;PA1600,50;PA1600,450;PA1000,450;PA1000,50;";

TEST_F(LaserProgram, CupsMachiningOrBoth) {
    ASSERT_EQ(D(root->GetDZ()), 19);
    RoundCup(300, 350.4);
    Pocket(root.get(), 100, 120, 40);
    // The arms reach 22 to each side of the cup's centre (1300, 400.4): x from 1278 to 1322, y
    // from 378.4 to 422.4. The second arm needs a pen-up and a move of its own.
    const std::string cross = "PU;ZH0;PA1278,400.4;PD;PA1322,400.4;PU;PA1300,378.4;PD;PA1300,422.4;";
    // The cup has taken the height down to 0, so the pocket must set 19 again. With machining
    // only, the height is still 19 from the outline and no second ZH appears.
    EXPECT_EQ(Project(TLaserItemVisitor::selAll), kOutline + cross + "PU;ZH19;PA1100,170;PD;CI20;PU;");
    EXPECT_EQ(Project(TLaserItemVisitor::selCups), "PU;ZH0;" + cross.substr(7) + "PU;") << "the pen starts up";
    EXPECT_EQ(Project(TLaserItemVisitor::selMachining), kOutline + std::string("PU;PA1100,170;PD;CI20;PU;"));
}

TEST_F(LaserProgram, OnlyEnabledItemsOnTheTopFace) {
    TItemKT* edge = Pocket(root.get(), 10, 10, 20);
    edge->Side = 2;
    TItemKT* off = Pocket(root.get(), 20, 20, 20);
    off->Enabled = false;
    auto* group = new TItemGruppe();
    root->AddElement(group);
    Pocket(group, 100, 100, 10);
    // The pocket inside stays enabled throughout; switching its group off is enough to hide it,
    // and switching the group on again brings it back.
    group->Enabled = false;
    root->Panel()->Enabled = false;
    EXPECT_EQ(Project(TLaserItemVisitor::selAll), "PU;") << "nothing enabled on top";
    group->Enabled = true;
    EXPECT_EQ(Project(TLaserItemVisitor::selAll), "PU;ZH19;PA1100,150;PD;CI5;PU;");
}

TEST_F(LaserProgram, RectangularAndOutlineCups) {
    auto* rect = new TItemSaugerRechteck();
    root->AddElement(rect);
    rect->SetAktPosition(Vektor(200, 100, 0));
    rect->Breite()->SetValue(100);
    rect->Hoehe()->SetValue(50);
    rect->Drehung()->SetValue(90);
    // half sizes 50 x 25 turned by 90 degrees: corners (225,50) (225,150) (175,150) (175,50)
    EXPECT_EQ(Project(TLaserItemVisitor::selCups, Vektor(0, 0, 0)),
              "PU;ZH0;PA175,50;PD;PA225,50;PA225,150;PA175,150;PA175,50;PU;");

    // The rectangular cup has to go, or its outline would stand in front of the cross in the
    // projections that follow.
    root->DeleteElement(rect);
    auto* cup = new TItemSaugerKontur();
    root->AddElement(cup);
    cup->SetAktPosition(Vektor(300, 200, 0));
    const TVektor at = cup->GetNcPosition();  // a configured type's cross is read here, not later
    cup->LaserXMin = 10;
    cup->LaserXMax = 30;
    cup->LaserYMin = 5;
    cup->LaserYMax = 15;
    // Expected strokes of a cross with uneven arms: a reaches towards smaller x, b towards larger
    // x, c towards smaller y and d towards larger y. Four different lengths show which arm goes
    // where when Swapped exchanges them in pairs.
    auto cross = [&](double a, double b, double c, double d) {
        return "PU;ZH0;PA" + LaserNumber(D(at.x) - a) + "," + LaserNumber(D(at.y)) + ";PD;PA" +
               LaserNumber(D(at.x) + b) + "," + LaserNumber(D(at.y)) + ";PU;PA" + LaserNumber(D(at.x)) + "," +
               LaserNumber(D(at.y) - c) + ";PD;PA" + LaserNumber(D(at.x)) + "," + LaserNumber(D(at.y) + d) + ";PU;";
    };
    EXPECT_EQ(Project(TLaserItemVisitor::selCups, Vektor(0, 0, 0)), cross(10, 30, 5, 15));
    cup->Swapped = true;
    EXPECT_EQ(Project(TLaserItemVisitor::selCups, Vektor(0, 0, 0)), cross(30, 10, 15, 5)) << "turned: arms exchanged";
    EXPECT_EQ(Project(TLaserItemVisitor::selMachining, Vektor(0, 0, 0)),
              "PU;ZH19;PA0,0;PD;PA600,0;PA600,400;PA0,400;PA0,0;PU;") << "machining only: the outline";
}

TEST_F(LaserProgram, ALaserTextReplacesTheDocumentsText) {
    Pocket(root.get(), 100, 120, 40);
    auto* laser = new TItem2DLaser();
    root->AddElement(laser);
    laser->Lines.Add("SP2;");
    laser->Lines.Add("PA0,0;PD;PA10,0;");
    RoundCup(300, 200);
    // The offset is handed over as the origin in ZO, and the item's lines follow unchanged: PA0,0
    // is not turned into PA1000,50 as the coordinates of drawn items are. Each line keeps a line
    // break behind it.
    const std::string own = "ZO1000,50;ZH19;SP2;\r\nPA0,0;PD;PA10,0;\r\n";
    EXPECT_EQ(Project(TLaserItemVisitor::selAll), own) << "what came before and after is gone";
    EXPECT_EQ(Project(TLaserItemVisitor::selMachining), own);
    const std::string cups = Project(TLaserItemVisitor::selCups);
    EXPECT_EQ(cups.find("SP2;"), std::string::npos) << "cups only: the laser text is machining";
    EXPECT_NE(cups.find("ZH0;"), std::string::npos);
    laser->Enabled = false;
    EXPECT_EQ(Project(TLaserItemVisitor::selAll).find("SP2;"), std::string::npos);
}

TEST_F(LaserProgram, HeightsFollowThePanelsOrigin) {
    root->Panel()->SetOZ(5);
    RoundCup(300, 200);
    Pocket(root.get(), 100, 120, 40);
    const std::string text = Project(TLaserItemVisitor::selAll);
    // Index 3 is the place right behind the opening PU;, so the first height written must be the
    // top face, 5 + 19 = 24.
    EXPECT_EQ(text.find("ZH24;"), 3u) << text;  // top face: origin + thickness
    EXPECT_NE(text.find("ZH5;"), std::string::npos) << "cups at the panel's origin";
    EXPECT_EQ(text.find("ZH0;"), std::string::npos);
}

}  // namespace
}  // namespace kv
