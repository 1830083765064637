// NC contour elements: construction per face, measuring, sides, offsets,
// intersections and their motion output.
#include <gtest/gtest.h>

#include "foundation/ncglobal.h"
#include "machine/nc_element.h"
#include "tests/machine/path_recorder.h"

namespace kv {
namespace {

using test::TPathRecorder;

// Compares coordinate by coordinate, so a failure names the axis that is off. The default
// tolerance absorbs the rounding of turned points.
void ExpectPoint(const TVektor& a, const TVektor& b, Extended eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(NcElement, FeedPercentOfTheFeedCode) {
    const struct {
        int32_t code;
        // Codes 1 to 9 count tenths and 0 means full feed, while from 10 on the code is the
        // percentage itself. So 1 and 10 both give 10, and 5 gives 50.
        Extended percent;
    } rows[] = {{0, 100}, {1, 10}, {5, 50}, {9, 90}, {10, 10}, {120, 120}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, r.code, 0);
        EXPECT_EQ(g.FeedPercent, r.percent);
    }
}

// The arc's end is its start turned about the centre in the face's own view.
TEST(NcElement, ArcEndTurnsInTheFacePlane) {
    // All rows make a positive quarter turn at radius 10, and only the face decides which axis it
    // leads to. On face 1 an offset of +10 in y becomes +10 in z, on face 3 it becomes -10 in z,
    // because the two faces are looked at from opposite sides.
    const struct {
        const char* what;
        int face;
        TVektor centre, start, end;
    } rows[] = {
        {"top face", 0, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}},
        {"face 1 (-X)", 1, {0, 50, 5}, {0, 60, 5}, {0, 50, 15}},
        {"face 3 (+X)", 3, {600, 50, 5}, {600, 60, 5}, {600, 50, -5}},
        {"face 2 (-Y)", 2, {100, 0, 5}, {110, 0, 5}, {100, 0, -5}},
        {"bottom face", 5, {0, 0, 19}, {10, 0, 19}, {0, -10, 19}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Start depth 1 and end depth 2 differ on purpose, so that swapped depths would show in
        // the two depth points below.
        TK_Bogen b(r.face, r.centre, r.start, 1, 2, Pi05, 0, 0, 0);
        ExpectPoint(b.EndPoint, r.end);
        EXPECT_NEAR(b.Radius, 10, 1e-12);
        EXPECT_NEAR(b.Length, 5 * kPi, 1e-12);
        ExpectPoint(b.StartDepthPoint, SideAddDepth(r.face, r.start, 1));
        ExpectPoint(b.EndDepthPoint, SideAddDepth(r.face, r.end, 2));
    }
}

// Closed chains measured element by element add up to the signed area.
TEST(NcElement, AreasAndTurnsOfClosedChains) {
    const TVektor c{50, 50, 0};
    TVektor mn, mx;
    Extended area = 0, turn = 0, a, t;
    // A counter-clockwise circle of two arcs, one above a half turn.
    TK_Bogen big(0, c, TVektor{60, 50, 0}, 0, 0, 1.5L * kPi, 0, 0, 0);
    // Starting at the computed end of the first arc closes the chain without a gap: 270 and 90
    // degrees make the full circle.
    TK_Bogen rest(0, c, big.EndPoint, 0, 0, 0.5L * kPi, 0, 0, 0);
    // The box corners are handed from one Measure call to the next and widened there, so they must
    // start on a point of the contour. The area and turn are per element and are summed here.
    mn = mx = big.StartDepthPoint;
    big.Measure(c, mn, a, t, mx);
    area += a, turn += t;
    rest.Measure(c, mn, a, t, mx);
    area += a, turn += t;
    // Seen from the centre, the arcs contribute 75 pi and 25 pi, which is the area of the radius
    // 10 circle.
    EXPECT_NEAR(area, kPi * 100, 1e-9);
    EXPECT_NEAR(turn, Pi2, 1e-9);
    ExpectPoint(mn, TVektor{40, 40, 0});
    ExpectPoint(mx, TVektor{60, 60, 0});

    // A clockwise square of lines seen from outside: negative area, no turn.
    const TVektor sq[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
    area = turn = 0;
    for (int i = 0; i < 4; ++i) {
        TK_Gerade g(0, sq[i], sq[(i + 1) % 4], 0, 3, 0, 0);
        // From the outside point (20,5) the signed triangles over the four edges are -100, -25,
        // +50 and -25, which add up to -100. The angles swept cancel for the same reason. The box
        // is not checked here, so it is not started anew.
        g.Measure(TVektor{20, 5, 0}, mn, a, t, mx);
        area += a, turn += t;
    }
    EXPECT_NEAR(area, -100, 1e-9);
    EXPECT_NEAR(turn, 0, 1e-9);

    TK_Kreis k(0, c, TVektor{55, 50, 0}, 4, 0, 0);
    k.Measure(c, mn, a, t, mx);
    EXPECT_NEAR(a, kPi * 25, 1e-9);
    EXPECT_NEAR(t, Pi2, 1e-9);
}

// The side is 1 to the left of the direction of travel, -1 to the right and 0 on the carrier
// itself.
TEST(NcElement, SidesOfPoints) {
    TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, 0, 0);
    EXPECT_EQ(g.SideOf(TVektor{5, 3, 0}), 1);
    EXPECT_EQ(g.SideOf(TVektor{5, -3, 0}), -1);
    EXPECT_EQ(g.SideOf(TVektor{5, 0, 0}), 0);
    TK_Bogen ccw(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, Pi05, 0, 0, 0);
    EXPECT_EQ(ccw.SideOf(TVektor{5, 5, 0}), 1);  // inside a counter-clockwise arc is left
    EXPECT_EQ(ccw.SideOf(TVektor{20, 0, 0}), -1);
    TK_Bogen cw(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, -Pi05, 0, 0, 0);
    // The point is inside the arc again, but travelling clockwise puts the inside on the right.
    EXPECT_EQ(cw.SideOf(TVektor{5, -5, 0}), -1);
}

// The result is 0 within the element, 1 beyond its end and -1 before its start. Passing true looks
// along the element backwards, which swaps the two signs.
TEST(NcElement, WhereAPointOnTheCarrierLies) {
    TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, 0, 0);
    EXPECT_EQ(g.Contains(TVektor{5, 0, 0}, false), 0);
    EXPECT_EQ(g.Contains(TVektor{12, 0, 0}, false), 1);
    EXPECT_EQ(g.Contains(TVektor{-2, 0, 0}, false), -1);
    EXPECT_EQ(g.Contains(TVektor{-2, 0, 0}, true), 1);  // seen from the end
    EXPECT_EQ(g.Contains(TVektor{12, 0, 0}, true), -1);
    TK_Bogen b(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, Pi05, 0, 0, 0);
    // The arc covers the angles 0 to about 1.57, so 0.5 lies within, 1.8 past the end and -0.3
    // before the start.
    EXPECT_EQ(b.Contains(Polar2Kart(10, 0.5L), false), 0);
    EXPECT_EQ(b.Contains(Polar2Kart(10, 1.8L), false), 1);
    EXPECT_EQ(b.Contains(Polar2Kart(10, -0.3L), false), -1);
    EXPECT_EQ(b.Contains(Polar2Kart(10, -0.3L), true), 1);
}

TEST(NcElement, Offsets) {
    // A line moves to the left of its direction.
    TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 2, 2, 0, 0);
    // The offset moves both ends and the depth points with them, while SavedEnd keeps the end as
    // it was before.
    g.Offset(3);
    ExpectPoint(g.StartPoint, TVektor{0, 3, 0});
    ExpectPoint(g.EndPoint, TVektor{10, 3, 0});
    ExpectPoint(g.SavedEnd, TVektor{10, 0, 0});
    ExpectPoint(g.EndDepthPoint, TVektor{10, 3, 2});
    // A zero-length line keeps its place; an offset below the tolerance does nothing.
    TK_Gerade plunge(0, TVektor{5, 5, 0}, TVektor{5, 5, 0}, 0, 8, 0, 0);
    plunge.Offset(3);
    ExpectPoint(plunge.StartPoint, TVektor{5, 5, 0});
    TK_Gerade small(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, 0, 0);
    small.Offset(NcEps / 2);
    ExpectPoint(small.StartPoint, TVektor{0, 0, 0});
    // A counter-clockwise arc offset to the left shrinks; its feed scales with it.
    TK_Bogen b(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, Pi05, 5, 0, 0);
    b.Offset(3);
    EXPECT_NEAR(b.Radius, 7, 1e-12);
    // Feed code 5 is 50 percent, and the radius shrinks from 10 to 7: 50 * 7 / 10 = 35.
    EXPECT_NEAR(b.FeedPercent, 35, 1e-12);
    ExpectPoint(b.EndPoint, TVektor{0, 7, 0});
    TK_Bogen c(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, -Pi05, 0, 0, 0);
    c.Offset(3);
    // Left of a clockwise arc is its outside, so the same offset grows the radius from 10 to 13.
    EXPECT_NEAR(c.Radius, 13, 1e-12);
}

TEST(NcElement, IntersectionsOfCarriers) {
    TK_Gerade a(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, 0, 0);
    TK_Gerade b(0, TVektor{20, -5, 0}, TVektor{20, 5, 0}, 0, 0, 0, 0);
    TVektor x1, x2;
    // The crossing at x = 20 lies beyond the end of the first line at x = 10. It still counts,
    // since the carriers are intersected and not the pieces.
    EXPECT_EQ(a.Intersect(b, x1, x2), 1);
    ExpectPoint(x1, TVektor{20, 0, 0});
    TK_Bogen arc(0, TVektor{0, 0, 0}, TVektor{5, 0, 0}, 0, 0, kPi, 0, 0, 0);
    // The x axis meets the circle of radius 5 at x = 5 and x = -5, the second one off the line's
    // own piece.
    EXPECT_EQ(a.Intersect(arc, x1, x2), 2);
    TK_Punkt p(0, TVektor{1, 1, 0}, 0, 0, 0);
    try {
        a.Intersect(p, x1, x2);
        // FAIL returns from the test, so the last check is not reached when nothing is thrown.
        FAIL() << "no error";
    } catch (const ENcError& e) {
        EXPECT_EQ(std::string(e.what()), "illegal_objecttype");
    }
    // The order matters: a point as the argument is an error, but a point asked for its own
    // intersections answers 0.
    EXPECT_EQ(p.Intersect(a, x1, x2), 0);
}

TEST(NcElement, ElementsOfAGroupTakeItsRotation) {
    TK_Gruppe g;
    g.SetRotAxis(TVektor{1, 2, 0});
    g.SetRotAngle(30);
    auto* e = new TK_Gerade(0, TVektor{0, 0, 0}, TVektor{1, 0, 0}, 0, 0, 0, 0);
    e->SetRotAngle(5);  // free: its own
    g.AddElement(e);
    EXPECT_EQ(e->Group(), &g);
    // The group's angle hides the element's own 5 without overwriting it, which is why 5 comes
    // back after the removal below.
    EXPECT_EQ(e->GetRotAngle(), 30);
    EXPECT_EQ(e->GetRotAxis().y, 2);
    try {
        e->SetRotAxis(TVektor{});
        FAIL() << "no error";
    } catch (const ENcError& x) {
        EXPECT_EQ(std::string(x.what()), "no SETROT on child elements");
    }
    // Once taken out of the group, the element is deleted by the test itself.
    e->RemoveIt();
    EXPECT_EQ(e->Group(), nullptr);
    EXPECT_EQ(e->GetRotAngle(), 5);
    delete e;
}

TEST(NcElement, CorrectionCodes) {
    TPathRecorder m;
    TK_Gruppe g;
    auto* a = new TK_Gerade(0, TVektor{0, 0, 0}, TVektor{1, 0, 0}, 0, 0, 0, 0);
    auto* b = new TK_Gerade(0, TVektor{1, 0, 0}, TVektor{2, 0, 0}, 0, 0, 0, 0);
    g.AddElement(a);
    g.AddElement(b);
    EXPECT_EQ(a->CorrectionCode(m), -1);  // another element follows
    EXPECT_EQ(b->CorrectionCode(m), 0);
    m.ContourContinues = true;
    EXPECT_EQ(b->CorrectionCode(m), -1);
    // A side set on the element wins over the continuing contour: the code is 2 although
    // ContourContinues is still true.
    b->CSide = 2;
    EXPECT_EQ(b->CorrectionCode(m), 2);
}

// A helix block makes its first turn itself: TURN counts the ones beyond it.
TEST(NcElement, FullTurnsOfHelices) {
    const struct {
        Extended sweep;
        int32_t turns;
    } rows[] = {{Pi05, 0}, {kPi, 0}, {Pi2, 0}, {3 * kPi, 1}, {-4 * kPi, 1}, {5 * kPi, 2}, {6 * kPi, 2}};
    // The turns are the sweep in full circles, rounded up, less one, whatever its sign. 3 pi is
    // 1.5 circles, giving 2 - 1 = 1, and an exact -4 pi also gives 1.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sweep);
        TK_Bogen b(0, TVektor{0, 0, 0}, TVektor{5, 0, 0}, 0, 10, r.sweep, 0, 0, 0);
        EXPECT_EQ(b.FullTurns(), r.turns);
    }
}

TEST(NcElement, MotionOutput) {
    TPathRecorder m;
    // The limit of 4 cuts only the plunge to 10; the other depths here stay below it.
    m.Panel().SetDepthLimit(true, 4);
    TK_Punkt(0, TVektor{1, 1, 0}, 3, 0, 0).WriteTo(m);
    EXPECT_TRUE(m.Calls.empty()) << "a point writes nothing";

    // Depth clamped to the pass; no C move where start and end coincide.
    TK_Gerade(0, TVektor{5, 5, 0}, TVektor{5, 5, 0}, 0, 10, 0, 0).WriteTo(m);
    TK_Gerade(0, TVektor{0, 0, 0}, TVektor{0, 10, 0}, 0, 2, 5, 0).WriteTo(m);
    // Lines on the side faces turn C by the face; full circles by their own table.
    TK_Gerade(1, TVektor{0, 10, 5}, TVektor{0, 20, 5}, 1, 1, 0, 0).WriteTo(m);
    TK_Gerade(3, TVektor{600, 10, 5}, TVektor{600, 20, 5}, 1, 1, 0, 0).WriteTo(m);
    TK_Kreis(1, TVektor{0, 50, 8}, TVektor{0, 55, 8}, 2, 0, 0).WriteTo(m);
    TK_Kreis(3, TVektor{600, 50, 8}, TVektor{600, 55, 8}, 2, 0, 0).WriteTo(m);
    // A clockwise arc on the top face with its C angles at start and end.
    TK_Bogen(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 3, -Pi05, 0, 0, 0).WriteTo(m);
    // An L record holds, after its first field, the feed percent, the end point and the C angle,
    // with u for an angle not set yet. Depth goes into the workpiece: 1 deep gives x = 1 on face 1
    // but 599 on face 3. The last arc heads down at its start (-1.5708) and towards -x at its end
    // (-3.1416).
    const std::vector<std::string> want = {
        "C u",
        "L 0 100.0000 5.0000 5.0000 4.0000 u",
        "C 1.5708",
        "L 0 50.0000 0.0000 10.0000 2.0000 1.5708",
        "C 0.0000",
        "L 0 100.0000 1.0000 20.0000 5.0000 0.0000",
        "C 3.1416",
        "L 0 100.0000 599.0000 20.0000 5.0000 3.1416",
        "C 3.1416",
        "A ccw 0 2.0000 55.0000 8.0000 3.1416 2.0000 50.0000 8.0000 0 100.0000 f1",
        "C 0.0000",
        "A ccw 0 598.0000 55.0000 8.0000 0.0000 598.0000 50.0000 8.0000 0 100.0000 f3",
        "C -1.5708",
        "A cw 0 0.0000 -10.0000 3.0000 -3.1416 0.0000 0.0000 3.0000 0 100.0000 f0",
    };
    EXPECT_EQ(m.Calls, want);
}

TEST(NcElement, CSideTurnsTheMachinesCAngle) {
    TPathRecorder m;
    m.ContourRotAngle = 30;
    TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, 0, 0);
    g.CSide = 1;
    g.WriteTo(m);
    // The line runs at 0 degrees and the contour is turned by 30. Side 1 takes 90 off, giving -60,
    // and side 2 adds 90, giving 120. The second write does not build on the angle left by the
    // first.
    EXPECT_NEAR(m.CAngle(), -60, 1e-12);
    g.CSide = 2;
    g.WriteTo(m);
    EXPECT_NEAR(m.CAngle(), 120, 1e-12);
}

TEST(NcElement, MovingAnEnd) {
    TK_Gerade g(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 5, 0, 0);
    g.MoveEnd(TVektor{6, 0, 0}, false);
    EXPECT_NEAR(g.Length, 6, 1e-12);
    // The end depth of 5 is kept while the end itself moves back.
    ExpectPoint(g.EndDepthPoint, TVektor{6, 0, 5});
    TK_Bogen b(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 0, Pi05, 0, 0, 0);
    b.MoveEnd(Polar2Kart(10, kPi / 4), false);
    EXPECT_NEAR(b.Sweep, kPi / 4, 1e-12);
    // The arc was just cut to pi/4, and this point halves it, so pi/8 remains. Length must follow
    // the sweep: 10 * pi/8.
    b.MoveEnd(Polar2Kart(10, kPi / 8), true);
    EXPECT_NEAR(b.Sweep, kPi / 8, 1e-12);
    EXPECT_NEAR(b.Length, 10 * kPi / 8, 1e-12);
}

}  // namespace
}  // namespace kv
