// The item visitor: which primitives every item class gives, in which order and
// with which indices; mirrored drillings, hole rows, groove and pocket outlines,
// cornices and quarter ellipses, turned groups and errors of single children.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/visit/kvitemvisitortypes.h"
#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "items/typeitem.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;

// One flat record for the different callbacks, so that a walk is a single list in call order.
// Fields that a kind does not use keep their defaults.
struct TPrim {
    std::string kind;  // "line", "oline", "arc", "drill", "marker"
    int32_t side = 0, index = 0;
    TVektor a, b;       // line ends, drilling position and direction, marker x y
    TVisitArc arc;
    Extended diameter = 0, depth = 0;
    bool hasTool = false;
    std::string item;

    TPrim(const char* k, int32_t s, int32_t i, const TVektor& p = {}, const TVektor& q = {})
        : kind(k), side(s), index(i), a(p), b(q) {}
};

// Keeps the order of the walk, which the tests rely on when they compare primitives by position.
std::vector<TPrim> OfKind(const std::vector<TPrim>& prims, const std::string& kind) {
    std::vector<TPrim> r;
    for (const auto& p : prims)
        if (p.kind == kind) r.push_back(p);
    return r;
}

// Writes down each callback as it comes and interprets nothing. Errors are not handled here; they
// are gathered by the base class and read with Errors().
class TRecorder : public TItemVisitor {
public:
    std::vector<TPrim> prims;

    void Arc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) override {
        TPrim p("arc", side, index);
        p.arc = arc;
        // Only whether a tool was passed is kept, not the pointer, so the record does not depend
        // on how long the tool lives.
        p.hasTool = tool != nullptr;
        p.item = item->ClassName();
        prims.push_back(p);
    }
    void Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
              const TToolInfo* tool) override {
        TPrim p("line", side, index, from, to);
        p.hasTool = tool != nullptr;
        p.item = item->ClassName();
        prims.push_back(p);
    }
    // Stored under a kind of its own, which keeps outlines apart from the lines that come through
    // Line.
    void OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                    const TToolInfo* tool) override {
        TPrim p("oline", side, index, from, to);
        p.item = item->ClassName();
        prims.push_back(p);
    }
    // The through flag is not recorded. A through hole shows in the depth, which has to arrive
    // already worked out from the panel size.
    void Drilling(TItemBase* item, int32_t side, const TVektor& position, const TVektor& direction, int32_t index,
                  Extended diameter, Extended depth, bool through) override {
        TPrim p("drill", side, index, position, direction);
        p.diameter = diameter;
        p.depth = depth;
        p.item = item->ClassName();
        prims.push_back(p);
    }
    // A marker has only x and y; the z of 0 is filler and says nothing about height.
    void DrillMarker(TItemBase* item, int32_t side, Extended x, Extended y) override {
        prims.push_back(TPrim("marker", side, 0, Vektor(x, y, 0)));
    }
};

// What one walk gave.
struct TWalk {
    std::vector<TPrim> prims;
    TVisitErrors errors;
    std::vector<TPrim> Of(const std::string& kind) const { return OfKind(prims, kind); }
};

class VisitTest : public test::MItemTest {
protected:
    // Each walk gets a fresh recorder and returns copies, so earlier results stay as they were. An
    // error thrown by the item itself leaves this function as an exception, while errors of a
    // group's children end up in the returned errors.
    static TWalk Walk(TItemBase* item) {
        TRecorder r;
        item->AcceptItemVisitor(&r);
        return {r.prims, r.Errors()};
    }
    // A drilling 8 wide and 12 deep placed under the root group. It stays there until the test
    // ends, so a later walk of the root meets it again.
    TItemBohrung* NewDrilling(const TVektor& at, int32_t side = 0) {
        auto* d = Add(new TItemBohrung());
        d->SetSide(side);
        d->Pos()->SetRef(at);
        d->Diameter()->SetValue(8);
        d->Depth()->SetValue(12);
        return d;
    }
};

TEST_F(VisitTest, MirroredDrillingGivesEightHolesWithTheMirrorBitsAndOneMarker) {
    TItemBohrung* d = NewDrilling(Vektor(100, 50, 0));
    d->SetMirX(true);
    d->SetMirY(true);
    d->SetMirZ(true);
    const TWalk r = Walk(d);
    const auto holes = r.Of("drill");
    ASSERT_EQ(holes.size(), 8u);
    // Bit 4 stands for the x mirror, 2 for y and 1 for z. The order is depth first: the plain
    // hole, then x with all that can follow it (4, 6, 7, 5), then y without x (2, 3), and z alone
    // (1).
    const int32_t order[] = {0, 4, 6, 7, 5, 2, 3, 1};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const int32_t bits = order[i];
        EXPECT_EQ(holes[i].index, bits);
        // X mirrors x in the 600 x 400 x 19 panel, Y mirrors y, Z puts the hole on the bottom.
        ExpectNear(holes[i].a, Vektor(bits & 4 ? 500 : 100, bits & 2 ? 350 : 50, bits & 1 ? 19 : 0));
        EXPECT_EQ(holes[i].side, bits & 1 ? 5 : 0);
        // On the bottom the drilling points towards +z and on the top towards -z, so each hole
        // goes into the material. Index 7, for example, lies at (500, 350, 19) on side 5 and
        // points up.
        ExpectNear(holes[i].b, Vektor(0, 0, bits & 1 ? 1 : -1));
        EXPECT_DOUBLE_EQ(holes[i].depth, 12);
    }
    // The marker belongs to the item and not to its holes: one for all eight, at the unmirrored
    // position.
    const auto markers = r.Of("marker");
    ASSERT_EQ(markers.size(), 1u);
    ExpectNear(markers[0].a, Vektor(100, 50, 0));

    EXPECT_TRUE(Walk(NewDrilling(Vektor(100, 50, 19), 5)).Of("marker").empty()) << "no marker on the bottom";
}

TEST_F(VisitTest, ThroughDrillingTakesThePanelSizeAcrossItsSide) {
    struct Case {
        int32_t side;
        double depth;
    };
    // Sides 0 and 5 go through the thickness of 19, sides 1 and 3 through the length of 600, sides
    // 2 and 4 through the width of 400. The depth of 12 set by NewDrilling is overridden.
    for (const Case c : {Case{0, 19}, Case{5, 19}, Case{1, 600}, Case{3, 600}, Case{2, 400}, Case{4, 400}}) {
        SCOPED_TRACE(c.side);
        TItemBohrung* d = NewDrilling(Vektor(0, 100, 9), c.side);
        d->SetThrough(true);
        const auto holes = Walk(d).Of("drill");
        ASSERT_EQ(holes.size(), 1u);
        EXPECT_DOUBLE_EQ(holes[0].depth, c.depth);
    }
    TItemBohrung* d = NewDrilling(Vektor(0, 100, 9));
    d->Side = 7;  // no reader leaves it so; only a direct write of the field
    d->SetThrough(true);
    // The root is walked instead of the drilling, so the group catches the range error and carries
    // on. Walked directly, the same drilling would throw.
    const TWalk r = Walk(root.get());
    EXPECT_EQ(r.Of("drill").size(), 6u) << "the six above; no side for this one to go through";
    // and the walk says so, naming the item as the operator knows it (its side is none)
    EXPECT_EQ(r.errors.Summary(), "Bohrung: Range check error");
}

// The walk and the NC records take their holes from the drilling itself: the
// same holes in the same order, with the same side, mirror bits, position,
// angles and depth; a side outside 0..5 is refused by both alike.
TEST_F(VisitTest, WalkAndNcRecordsGiveTheSameHoles) {
    // The expected number of holes is 2 for each mirror multiplied together, times the 3 holes of
    // a row: all mirrors give 8, and a row with two mirrors gives 3 x 4 = 12.
    struct Case {
        const char* what;
        int32_t side;
        bool x, y, z, through;
        double turn;  // of an enclosing group, degrees
        bool row;
        size_t holes;  // 0: both refuse the item
    };
    const Case cases[] = {
        {"all mirrors, blind", 0, true, true, true, false, 0, false, 8},
        {"y and z through", 0, false, true, true, true, 0, false, 4},
        {"edge side through, x mirror", 2, true, false, false, true, 0, false, 2},
        {"bottom side in a turned group", 5, true, true, false, false, 30, false, 4},
        {"edge side 3 slanted through", 3, false, true, false, true, 0, false, 2},
        {"row with mirrors in a turned group", 0, true, false, true, false, 15, true, 12},
        {"row on an edge through", 1, false, true, false, true, 0, true, 6},
        {"a side no reader gives, blind", 7, false, false, false, false, 0, false, 0},
        {"a side no reader gives, through", 7, false, false, false, true, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItemGruppe* parent = root.get();
        // Without a turn the drilling hangs directly under the root; otherwise a group turned
        // about the middle of the panel goes in between, and both results must include its
        // rotation.
        if (c.turn != 0) {
            auto* g = Add(new TItemGruppe());
            g->RotGrad()->SetValue(c.turn);
            g->RotPunkt()->SetRef(Vektor(300, 200, 0));
            parent = g;
        }
        // A hole row is a drilling too, so the two share the setup below and only the row's own
        // values are set separately.
        TItemBohrung* d = c.row ? new TItemLochreihe() : new TItemBohrung();
        parent->AddElement(d);
        // The setters run with a legal side. The side of 7 is written straight into the field
        // after them, so the refusal comes from the walk and the records and not from the setup.
        d->SetSide(c.side < 6 ? c.side : 0);
        d->Pos()->SetRef(Vektor(120, 90, 7));
        d->Diameter()->SetValue(8);
        d->Depth()->SetValue(12);
        d->SetMirX(c.x);
        d->SetMirY(c.y);
        d->SetMirZ(c.z);
        d->SetThrough(c.through);
        // The 20 degrees are added to the slope the drilling already has, so the hole is slanted
        // relative to its present direction rather than set to one fixed angle.
        d->SetNeigung(d->GetNeigung() + 20);
        d->SetDrehung(35);
        if (auto* row = dynamic_cast<TItemLochreihe*>(d)) {
            row->SetRichtung(c.side == 1 ? 1 : 0);
            row->Grid()->SetValue(32);
            // Fixes the number of holes, so the 3 on the next line counts and the row is not
            // filled up to the panel edge.
            row->SetC_Count(true);
            row->Count()->SetValue(3);
        }
        if (c.side > 5) d->Side = c.side;
        if (c.holes == 0) {
            EXPECT_THROW(Walk(d), ERangeError);
            EXPECT_THROW(Records(d), ERangeError);
            continue;
        }
        const auto walk = Walk(d).Of("drill");
        const auto records = Records(d);
        // Both sizes must match before the loop, which reads the two lists by the same index.
        ASSERT_EQ(walk.size(), c.holes);
        ASSERT_EQ(records.size(), c.holes);
        for (size_t i = 0; i < walk.size(); ++i) {
            SCOPED_TRACE(i);
            const TPrim& w = walk[i];
            const TxParRec& r = records[i];
            EXPECT_EQ(r.RecType, rtDrilling);
            // For rows the record's SubIndex also tells the holes of the row apart. The remainder
            // by 8 leaves the three mirror bits, which is all that the walk's index holds.
            EXPECT_EQ(r.SubIndex % 8, w.index) << "the walk numbers the mirrors only";
            ExpectNear(r.Normal, GetSideVektor(w.side));
            ExpectNear(r.P1, w.a);
            Extended angle = 0, slope = 0;
            // The walk gives the direction as a vector and the record as two angles, so the vector
            // is split relative to its side before they are compared.
            SplitDirection(w.side, w.b, angle, slope);
            EXPECT_NEAR(r.Angle, static_cast<double>(angle), 1e-9);
            EXPECT_NEAR(r.Slope, static_cast<double>(slope), 1e-9);
            EXPECT_DOUBLE_EQ(r.Depth, static_cast<double>(w.depth));
            EXPECT_DOUBLE_EQ(r.Diameter, static_cast<double>(w.diameter));
        }
    }
}

TEST_F(VisitTest, HoleRows) {
    // The field adj chooses how the row lies to its start: 0 runs towards larger coordinates, 1 is
    // centred on the start, 2 runs towards smaller ones. With fixedCount off, the count of 0 is
    // not used and the holes follow from the panel and the margin.
    struct Case {
        const char* what;
        int32_t adj;
        bool fixedCount;
        int32_t count;
        double x, margin;
        std::vector<double> xs;
    };
    // The grid is 32 and the panel 600 long. Five centred holes begin at 300 - 2 x 32 = 236. From
    // 400 with margin 10 the limit is 590, so 560 is the last hole because 592 lies beyond it.
    // Centred on 100 with margin 20 there are 80 free on either side, 160 in all, which is five
    // steps and six holes from 20 to 180.
    const Case cases[] = {
        {"odd count centred on the start", 1, true, 5, 300, 0, {236, 268, 300, 332, 364}},
        {"towards smaller coordinates", 2, true, 3, 300, 0, {300, 268, 236}},
        {"holes outside the panel skipped, the others stay", 0, true, 5, 560, 0, {560, 592}},
        {"count to the far edge less the margin", 0, false, 0, 400, 10, {400, 432, 464, 496, 528, 560}},
        {"centred count from the nearer edge", 1, false, 0, 100, 20, {20, 52, 84, 116, 148, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* row = Add(new TItemLochreihe());
        row->Pos()->SetRef(Vektor(c.x, 50, 0));
        row->Diameter()->SetValue(5);
        row->Depth()->SetValue(12);
        row->Grid()->SetValue(32);
        row->Margin()->SetValue(c.margin);
        row->SetRichtung(0);
        row->SetAdjType(c.adj);
        row->SetC_Count(c.fixedCount);
        row->Count()->SetValue(c.count);
        const TWalk r = Walk(row);
        const auto holes = r.Of("drill");
        ASSERT_EQ(holes.size(), c.xs.size());
        for (size_t i = 0; i < holes.size(); ++i) ExpectNear(holes[i].a, Vektor(c.xs[i], 50, 0));
        const auto markers = r.Of("marker");
        ASSERT_EQ(markers.size(), 1u);
        // The marker sits on the first hole and not on the start of the row: in the first case at
        // 236, although the row's position is 300.
        ExpectNear(markers[0].a, Vektor(c.xs[0], 50, 0));
    }
}

TEST_F(VisitTest, HoleRowAlternativePositionsEachMakeARow) {
    auto* row = Add(new TItemLochreihe());
    row->Pos()->SetRef(Vektor(100, 50, 0));
    row->Diameter()->SetValue(5);
    row->Grid()->SetValue(32);
    row->SetC_Count(true);
    row->Count()->SetValue(2);
    // Alternatives 1 and 3 are switched on and 2 stays off. Each active one replaces the y of the
    // position, so there are two rows at 80 and 320 and none at the row's own 50.
    row->SetChkA(1, true);
    row->PosA(1)->SetValue(80);
    row->SetChkA(3, true);
    row->PosA(3)->SetValue(320);
    const auto holes = Walk(row).Of("drill");
    ASSERT_EQ(holes.size(), 4u);
    ExpectNear(holes[0].a, Vektor(100, 80, 0));
    ExpectNear(holes[1].a, Vektor(132, 80, 0));
    ExpectNear(holes[2].a, Vektor(100, 320, 0));
    ExpectNear(holes[3].a, Vektor(132, 320, 0));
}

TEST_F(VisitTest, GrooveOutlines) {
    // Correct shifts the strip of width 10 against the line at y = 100: 0 centres it (95 to 105),
    // 1 puts it on the larger y side (100 to 110), 2 on the smaller one (90 to 100).
    struct Case {
        int32_t correct;
        double low, high;  // the strip's y range
    };
    for (const Case c : {Case{0, 95, 105}, Case{1, 100, 110}, Case{2, 90, 100}}) {
        SCOPED_TRACE(c.correct);
        auto* g = Add(new TItemNut());
        g->P0()->SetRef(Vektor(100, 100, 8));
        g->P1()->SetRef(Vektor(300, 100, 8));
        g->Width()->SetValue(10);
        g->Correct()->SetValue(c.correct);
        const auto lines = Walk(g).Of("oline");
        ASSERT_EQ(lines.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            // Each line ends where the next begins, and the last one ends at the first, so the
            // outline is closed.
            ExpectNear(lines[i].b, lines[(i + 1) % 4].a);
            EXPECT_GE(static_cast<double>(lines[i].a.y), c.low - 1e-9);
            EXPECT_LE(static_cast<double>(lines[i].a.y), c.high + 1e-9);
        }
        ExpectNear(lines[0].a, Vektor(100, c.correct == 1 ? 100 : c.low, 8));
        ExpectNear(lines[0].b, Vektor(300, c.correct == 1 ? 100 : c.low, 8));
        if (c.correct == 1) {
            SCOPED_TRACE("P0-P1 is one edge");
            ExpectNear(lines[0].a, Vektor(100, 100, 8));
            ExpectNear(lines[0].b, Vektor(300, 100, 8));
        }
    }
}

TEST_F(VisitTest, RectangularPocketEdgesAreNumberedInCornerOrderAtTheBottom) {
    auto* p = Add(new TItemRT());
    p->Ref()->SetRef(Vektor(200, 150, 0));
    p->Width()->SetValue(100);
    p->Height()->SetValue(40);
    p->Depth()->SetValue(6);
    const auto lines = Walk(p).Of("oline");
    ASSERT_EQ(lines.size(), 4u);
    // The reference point is the centre of the pocket: (200, 150) less and plus half of 100 x 40
    // gives 150 to 250 and 130 to 170. The z is the depth of 6, so the edges lie on the floor.
    const TVektor corners[] = {{150, 130, 6}, {250, 130, 6}, {250, 170, 6}, {150, 170, 6}};
    for (int i = 0; i < 4; ++i) {
        // The edges count from 1, unlike the mirror indices and the arcs of a cornice, which start
        // at 0.
        EXPECT_EQ(lines[i].index, i + 1);
        ExpectNear(lines[i].a, corners[i]);
        ExpectNear(lines[i].b, corners[(i + 1) % 4]);
    }
}

TEST_F(VisitTest, PanelOutlineAndPanelFirst) {
    auto* line = Add(new TItemLine());
    line->P0()->SetRef(Vektor(10, 10, 2));
    line->P1()->SetRef(Vektor(20, 10, 2));
    const TWalk r = Walk(root.get());
    // Four edges of the panel on its top side, then the one line. The panel comes first even
    // though the line is the only item this test added.
    ASSERT_EQ(r.prims.size(), 5u);
    const TVektor c[] = {{0, 0, 0}, {600, 0, 0}, {600, 400, 0}, {0, 400, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.prims[i].kind, "oline");
        EXPECT_EQ(r.prims[i].side, 0);
        ExpectNear(r.prims[i].a, c[i]);
        ExpectNear(r.prims[i].b, c[(i + 1) % 4]);
    }
    EXPECT_EQ(r.prims[4].kind, "line");
    EXPECT_FALSE(r.prims[4].hasTool);
    ExpectNear(r.prims[4].a, Vektor(10, 10, 2));
    ExpectNear(r.prims[4].b, Vektor(20, 10, 2));
}

TEST_F(VisitTest, PolylineGivesOneNumberedLinePerPointPair) {
    auto* p = Add(new TItemPolyline());
    p->Ref()->SetRef(Vektor(100, 100, 3));
    // The argument is the highest index and not the number of points: 2 means three points and so
    // two lines.
    p->SetMaxIndex(2);
    p->Punkt()[0] = Vektor(0, 0, 0);
    p->Punkt()[1] = Vektor(50, 0, 0);
    p->Punkt()[2] = Vektor(50, 20, 0);
    const auto lines = Walk(p).Of("line");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].index, 1);
    EXPECT_EQ(lines[1].index, 2);
    // Points are relative to the reference point. The last one, (50, 20, 0), lands at (150, 120,
    // 3). Each line bears the index of the point it ends at.
    ExpectNear(lines[0].a, Vektor(100, 100, 3));
    ExpectNear(lines[1].b, Vektor(150, 120, 3));

    auto* single = Add(new TItemPolyline());
    // One point alone has no partner, so nothing is given and no error arises.
    single->SetMaxIndex(0);
    EXPECT_TRUE(Walk(single).prims.empty());
}

// The end of an arc primitive and its direction of travel at a point.
TVektor ArcEnd(const TVisitArc& a) { return DrehVektor(a.Sweep, a.Start, a.Centre); }
// The direction of travel is at right angles to the radius, a quarter turn ahead for a positive
// sweep and a quarter turn back for a negative one. On a circle about the origin, a positive arc
// passes (1, 0) heading towards +y.
Extended Heading(const TVisitArc& a, const TVektor& at) {
    return VektorWinkel(at - a.Centre) + (a.Sweep >= 0 ? Pi05 : -Pi05);
}
// The same heading can be written a full turn apart, so the difference goes through GetProperPhi
// before it is compared with the tolerance.
bool SameHeading(Extended a, Extended b) { return std::fabs(GetProperPhi(a - b)) < 1e-9; }

TEST_F(VisitTest, CorniceIsThreeTangentArcsOrALine) {
    auto* c = Add(new TItemCornice());
    c->P0()->SetRef(Vektor(100, 100, 3));
    c->P1()->SetRef(Vektor(200, 100, 3));
    c->Height()->SetValue(10);
    c->Ratio1()->SetValue(1);
    c->Ratio2()->SetValue(2);
    const auto arcs = Walk(c).Of("arc");
    ASSERT_EQ(arcs.size(), 3u);
    ExpectNear(arcs[0].arc.Start, Vektor(100, 100, 3));
    ExpectNear(arcs[2].arc.End, Vektor(200, 100, 3));
    // Each arc is checked in itself, its sweep leading from start to end and its radius matching
    // the distance to the centre, and then against its predecessor: same point and same heading,
    // so the contour has no kink.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arcs[i].index, i);
        EXPECT_DOUBLE_EQ(arcs[i].arc.Depth1, 3);
        ExpectNear(ArcEnd(arcs[i].arc), arcs[i].arc.End);
        EXPECT_NEAR(static_cast<double>(Abstand(arcs[i].arc.Start, arcs[i].arc.Centre)), std::fabs(arcs[i].arc.Radius), 1e-9);
        if (i > 0) {
            ExpectNear(arcs[i - 1].arc.End, arcs[i].arc.Start);
            EXPECT_TRUE(SameHeading(Heading(arcs[i - 1].arc, arcs[i].arc.Start), Heading(arcs[i].arc, arcs[i].arc.Start)));
        }
    }
    // The middle arc reaches the height from the chord.
    const TVisitArc& m = arcs[1].arc;
    // Half the sweep leads to the top of the middle arc. The chord runs at y = 100, so the
    // distance from it must be the height of 10, on whichever side it lies.
    EXPECT_NEAR(std::fabs(static_cast<double>(DrehVektor(m.Sweep / 2, m.Start, m.Centre).y) - 100), 10, 1e-9);

    // With a ratio of zero the three arcs give way to a single straight line.
    c->Ratio2()->SetValue(0);
    const TWalk line = Walk(c);
    ASSERT_EQ(line.prims.size(), 1u);
    EXPECT_EQ(line.prims[0].kind, "line");

    c->Ratio2()->SetValue(2);
    // The ratios are valid again, so it is the distance of 0.0005 between the ends that leaves
    // nothing to draw.
    c->P1()->SetRef(Vektor(100.0005, 100, 3));
    EXPECT_TRUE(Walk(c).prims.empty()) << "ends closer than 0.001";
}

// Catches infinities and NaN, which a division by a vanishing sum of ratios would leave behind in
// a coordinate.
bool Finite(const TVektor& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The NC records and the walk take their arcs from one source: the same pieces,
// and a plain line where the ratios cancel instead of arcs of infinite radius.
TEST_F(VisitTest, WalkAndNcRecordsGiveTheSameCornice) {
    struct Case {
        const char* what;
        int32_t side;
        TVektor p0, p1;
        double height, ratio1, ratio2;
        const char* kind;
    };
    // Ratios cancel when they add up to zero, as with 1 and -1 or -2 and 2. A negative height is
    // tried with normal and with cancelling ratios, as is a side other than the top.
    const Case cases[] = {
        {"normal ratios", 0, Vektor(100, 100, 3), Vektor(200, 130, 3), 10, 1, 2, "arc"},
        {"ratios that cancel", 0, Vektor(100, 100, 3), Vektor(200, 100, 3), 10, 1, -1, "line"},
        {"ratios that cancel, the height turned", 0, Vektor(100, 100, 3), Vektor(200, 100, 3), -10, -2, 2, "line"},
        {"a turned side", 3, Vektor(590, 100, 4), Vektor(590, 300, 15), 8, 2, 1, "arc"},
        {"the bottom, the height turned", 5, Vektor(100, 100, 16), Vektor(180, 60, 16), -6, 1, 3, "arc"},
        {"ratios that cancel on a turned side", 3, Vektor(590, 100, 4), Vektor(590, 300, 15), 8, 1, -1, "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* item = Add(new TItemCornice());
        item->SetSide(c.side);
        item->P0()->SetRef(c.p0);
        item->P1()->SetRef(c.p1);
        item->Height()->SetValue(c.height);
        item->Ratio1()->SetValue(c.ratio1);
        item->Ratio2()->SetValue(c.ratio2);
        const auto walk = Walk(item).prims;
        const auto records = Records(item);
        ASSERT_EQ(walk.size(), records.size());
        ASSERT_EQ(walk.size(), std::string(c.kind) == "arc" ? 3u : 1u);
        for (size_t i = 0; i < walk.size(); ++i) {
            SCOPED_TRACE(i);
            const TPrim& w = walk[i];
            const TxParRec& r = records[i];
            EXPECT_EQ(w.kind, c.kind);
            EXPECT_TRUE(Finite(r.P1) && Finite(r.P2) && std::isfinite(r.Radius) && std::isfinite(r.Angle) &&
                        std::isfinite(r.Depth));
            if (w.kind == "arc") {
                ASSERT_EQ(r.RecType, rtArc);
                EXPECT_EQ(r.SubIndex, static_cast<int32_t>(i));
                EXPECT_TRUE(Finite(w.arc.Centre) && Finite(w.arc.Start) && Finite(w.arc.End));
                // For arcs the walk and the record hold the same coordinates, so they are compared
                // as they stand; line ends have to be projected to the side first.
                ExpectNear(w.arc.Centre, r.P1, 1e-9);
                ExpectNear(w.arc.Start, r.P2, 1e-9);
                // Radius, sweep and depth are compared almost to the last bit. That works only as
                // long as both take them from one calculation.
                EXPECT_DOUBLE_EQ(static_cast<double>(w.arc.Radius), r.Radius);
                EXPECT_DOUBLE_EQ(static_cast<double>(w.arc.Sweep), r.Angle);
                EXPECT_DOUBLE_EQ(static_cast<double>(w.arc.Depth1), r.Depth);
            } else {
                ASSERT_EQ(r.RecType, rtLine);
                EXPECT_TRUE(Finite(w.a) && Finite(w.b));
                // the line record holds the ends on the side, its depth apart
                ExpectNear(item->ProjToSide(c.side, w.a), r.P1, 1e-9);
                ExpectNear(item->ProjToSide(c.side, w.b), r.P2, 1e-9);
                // The line that replaces the arcs runs over the full distance from P0 to P1, with
                // their depths unchanged.
                ExpectNear(w.a, c.p0, 1e-9);
                ExpectNear(w.b, c.p1, 1e-9);
            }
        }
    }
}

class EllipseVisitTest : public VisitTest {
protected:
    void SetUp() override {
        VisitTest::SetUp();
        // Answers a single variable name and gives an empty text for others. It reads the member
        // at the time of the call, so a test can change the precision between two walks.
        root->Evaluator = [this](const std::string& text) -> std::string {
            return text == "_SystemEllipsePrecision" ? precision : std::string();
        };
    }
    TItemEllipse* NewEllipse(double r1, double r2) {
        auto* e = Add(new TItemEllipse());
        e->PCenter()->SetRef(Vektor(300, 200, 4));
        e->Radius1()->SetValue(r1);
        e->Radius2()->SetValue(r2);
        return e;
    }
    std::string precision;
};

TEST_F(EllipseVisitTest, EqualRadiiGiveOneQuarterArcTurningAsTheAxes) {
    struct Case {
        const char* what;
        double r1, r2, sweep;
        TVektor start, end;
    };
    // Radii of 50 and 50.0005 count as equal, yet the longer one leads: the arc starts on the
    // second axis and turns backwards. A first radius of -50 starts at x = 250, and from there to
    // (300, 250) is a negative quarter turn.
    const Case cases[] = {
        {"plain", 50, 50, Pi05, {350, 200, 4}, {300, 250, 4}},
        {"radii exchanged", 50, 50.0005, -Pi05, {300, 250.0005, 4}, {350, 200, 4}},
        {"first axis flipped", -50, 50, -Pi05, {250, 200, 4}, {300, 250, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto arcs = Walk(NewEllipse(c.r1, c.r2)).Of("arc");
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(static_cast<double>(arcs[0].arc.Sweep), static_cast<double>(c.sweep), 1e-15);
        // The tolerance is 0.001 because one case has radii 0.0005 apart, which a single circle
        // cannot meet at both ends.
        ExpectNear(arcs[0].arc.Start, c.start, 1e-3);
        ExpectNear(arcs[0].arc.End, c.end, 1e-3);
        ExpectNear(ArcEnd(arcs[0].arc), arcs[0].arc.End, 1e-3);
    }
    EXPECT_TRUE(Walk(NewEllipse(50, 0.0005)).prims.empty()) << "a semi-axis below 0.001";
}

// Distance of a point from the ellipse x^2/a^2 + y^2/b^2 = 1 (centred at the
// origin), by dense sampling of the ellipse and refinement.
double EllipseDistance(double x, double y, double a, double b) {
    double best = 1e300, bestT = 0;
    // Samples only the quarter from the first axis to the second, so the function serves points
    // near that quarter and not the whole ellipse.
    for (int i = 0; i <= 4000; ++i) {
        const double t = M_PI / 2 * i / 4000;
        const double d = std::hypot(x - a * std::cos(t), y - b * std::sin(t));
        if (d < best) best = d, bestT = t;
    }
    // Starts with the sample spacing and halves the step on each pass, trying both neighbours of
    // the best parameter and keeping what is closer. It finds the nearest dip only, so the dense
    // sampling has to land in the right one first.
    for (double step = M_PI / 2 / 4000; step > 1e-13; step /= 2)
        for (double t : {bestT - step, bestT + step}) {
            const double d = std::hypot(x - a * std::cos(t), y - b * std::sin(t));
            if (d < best) best = d, bestT = t;
        }
    return best;
}

TEST_F(EllipseVisitTest, ArcsStayWithinTheResolutionAndJoinSmoothly) {
    for (const char* eps : {"0.1", "0.01", "0.001"}) {
        SCOPED_TRACE(eps);
        precision = eps;
        const auto arcs = Walk(NewEllipse(100, 50)).Of("arc");
        ASSERT_GE(arcs.size(), 2u);
        double worst = 0;
        for (size_t i = 0; i < arcs.size(); ++i) {
            const TVisitArc& a = arcs[i].arc;
            // A positive sweep on every piece means that the contour never turns back on itself.
            EXPECT_GT(a.Sweep, 0);
            EXPECT_DOUBLE_EQ(a.Depth1, 4);
            // Checks 51 points spread over the arc by turning its start about the centre. The
            // worst distance over all arcs is what must stay within the resolution.
            for (int k = 0; k <= 50; ++k) {
                const TVektor p = DrehVektor(a.Sweep * k / 50, a.Start, a.Centre);
                worst = std::max(worst, EllipseDistance(static_cast<double>(p.x) - 300, static_cast<double>(p.y) - 200, 100, 50));
            }
            if (i > 0) {
                ExpectNear(arcs[i - 1].arc.End, a.Start, 1e-9);
                EXPECT_TRUE(SameHeading(Heading(arcs[i - 1].arc, a.Start), Heading(a, a.Start)));
            }
        }
        EXPECT_LE(worst, std::atof(eps));
        // However many pieces there are, the quarter begins at the end of the first semi-axis, 300
        // + 100, and ends at that of the second, 200 + 50.
        ExpectNear(arcs.front().arc.Start, Vektor(400, 200, 4), 1e-9);
        ExpectNear(arcs.back().arc.End, Vektor(300, 250, 4), 1e-9);
    }
}

TEST_F(EllipseVisitTest, ATinyResolutionStopsAtTheSplitLimit) {
    precision = "1e-300";
    const auto arcs = Walk(NewEllipse(100, 50)).Of("arc");
    // No arc can meet this resolution, so the depth limit alone ends the splitting. Halving down
    // to depth n leaves at most 2^n pieces with two arcs each, which is the 2 shifted left by n; a
    // depth of 3 would allow 16.
    EXPECT_LE(arcs.size(), size_t{2} << kMaxEllipseSplitDepth);
    EXPECT_GE(arcs.size(), 2u);
}

// The walk and the NC records fit the ellipse with the same pieces: same
// count, kinds, centres, ends, radii and sweeps, on any side and however placed.
TEST_F(EllipseVisitTest, WalkAndNcRecordsGiveTheSamePieces) {
    struct Case {
        const char* what;
        double r1, r2, rotation;
        int32_t side;
        const char* precision;
        const char* kind;  // of the first piece
        // The two axes of the ellipse, x and y unless a case says otherwise. The edge side needs y
        // and z so that the ellipse lies in the plane of that side.
        TVektor base1{1, 0, 0}, base2{0, 1, 0};
    };
    const Case cases[] = {
        {"no precision, one biarc", 100, 50, 0, 0, "", "arc"},
        {"longer second axis, turned", 50, 100, 30, 0, "0.001", "arc"},
        {"flipped axis on the bottom", -80, 30, -117, 5, "0.01", "arc"},
        {"edge side", 120, -45, 0, 3, "0.005", "arc", {0, 1, 0}, {0, 0, 1}},
        {"a chord too short for arcs", 0.008, 0.004, 0, 0, "0.0001", "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        precision = c.precision;
        TItemEllipse* e = NewEllipse(c.r1, c.r2);
        e->SetSide(c.side);
        e->Drehung()->SetValue(c.rotation);
        // The axes are written after the side and the rotation, so nothing set earlier can replace
        // what the case asks for.
        e->Base1 = c.base1;
        e->Base2 = c.base2;
        const auto walk = Walk(e).prims;
        const auto records = Records(e);
        ASSERT_EQ(walk.size(), records.size());
        ASSERT_FALSE(walk.empty());
        EXPECT_EQ(walk[0].kind, c.kind);
        for (size_t i = 0; i < walk.size(); ++i) {
            SCOPED_TRACE(i);
            const TPrim& w = walk[i];
            const TxParRec& r = records[i];
            EXPECT_EQ(r.SubIndex, static_cast<int32_t>(i));
            if (w.kind == "arc") {
                ASSERT_EQ(r.RecType, rtArc);
                // The walk speaks in panel coordinates and the record in those of the side, so
                // centre and ends are projected before the comparison.
                ExpectNear(e->ProjToSide(c.side, w.arc.Centre), r.P1, 1e-9);
                ExpectNear(e->ProjToSide(c.side, w.arc.Start), r.P2, 1e-9);
                EXPECT_DOUBLE_EQ(static_cast<double>(w.arc.Radius), r.Radius);
                EXPECT_NEAR(static_cast<double>(w.arc.Sweep), r.Angle, 1e-9);
            } else {
                ASSERT_EQ(w.kind, "line");
                ASSERT_EQ(r.RecType, rtLine);
                // A piece with a chord too short for arcs comes as a line in both, here with radii
                // of 0.008 and 0.004, still above the 0.001 at which the ellipse gives nothing at
                // all.
                ExpectNear(e->ProjToSide(c.side, w.a), r.P1, 1e-9);
                ExpectNear(e->ProjToSide(c.side, w.b), r.P2, 1e-9);
            }
        }
    }
}

TEST_F(VisitTest, ATurnedGroupTurnsLinesWithTheirArcs) {
    auto* g = Add(new TItemGruppe());
    g->RotGrad()->SetValue(90);
    g->RotPunkt()->SetRef(Vektor(0, 0, 0));
    auto* line = new TItemLine();
    line->P0()->SetRef(Vektor(10, 0, 0));
    line->P1()->SetRef(Vektor(20, 0, 0));
    g->AddElement(line);
    const auto lines = Walk(g).Of("line");
    ASSERT_EQ(lines.size(), 1u);
    // The expected ends come from the group's own transformation, so the test does not fix the
    // direction of rotation.
    ExpectNear(lines[0].a, g->DoTransformation(Vektor(10, 0, 0)));
    ExpectNear(lines[0].b, g->DoTransformation(Vektor(20, 0, 0)));
    // Guards the two checks above, which would also pass if neither the walk nor the
    // transformation did anything. A quarter turn moves (10, 0) by about 14.
    EXPECT_GT(Abstand(lines[0].a, Vektor(10, 0, 0)), 1) << "the group really turns";
}

// A child that raises while visited: reported once per message, the walk goes on.
class TFaultyItem : public TItemBase {
    KV_ITEM_CLASS(TFaultyItem)
public:
    explicit TFaultyItem(TBaseObject* parent = nullptr) : TItemBase(parent) {}
    void Draw(const TDrawTarget&) override {}
    // Throws before giving any primitive, and with the same text each time, so that several of
    // these items can be folded into one message.
    void AcceptItemVisitor(IVisitor*) override { throw Exception("broken item"); }
};

TEST_F(VisitTest, ErrorsOfChildrenGoIntoOneSummaryAndTheWalkGoesOn) {
    for (int i = 0; i < 3; ++i) Add(new TFaultyItem());
    // Added after the faulty items, so its hole can only appear if the walk went on past all three
    // errors.
    NewDrilling(Vektor(10, 10, 0));
    const TWalk r = Walk(root.get());
    EXPECT_EQ(r.Of("drill").size(), 1u);
    EXPECT_EQ(r.errors.Count(), 3u);
    // The count keeps all three errors, while the summary writes equal messages once and adds how
    // often they occurred.
    EXPECT_EQ(r.errors.Summary(), "Bearbeitung (Seite oben): broken item (3 times)");
}

TEST_F(VisitTest, ClassesWithoutAVisitOfTheirOwnFallBackToTheirParentsOrGiveNothing) {
    auto* vert = Add(new TItemVert());
    vert->Pos()->SetRef(Vektor(10, 10, 0));
    EXPECT_EQ(Walk(vert).Of("drill").size(), 1u) << "an older drilling is a drilling";
    auto* point = Add(new TItemPoint());
    // A class that gives nothing is not an error: the direct walk returns an empty list and does
    // not throw.
    EXPECT_TRUE(Walk(point).prims.empty());
    auto* din = Add(new TItemDIN());
    EXPECT_TRUE(Walk(din).prims.empty());
}

}  // namespace
}  // namespace kv
