/*
 * Tests the planar geometry solvers in namespace kv: equations up to degree four, intersections of
 * lines, circles, arcs and ellipses, tangents, fillets, biarcs, and nearest points on ellipses.
 * Results are compared either with fixed numbers or tables, or with the geometry itself, such as a
 * touch point lying at the right distance from its centre. The solvers answer through reference
 * arguments and return a count, a code or a bool, so many tests check that value first with an
 * ASSERT before reading the slots. Much of what is pinned down here is convention: the order of
 * roots, what spare slots hold, the sign of a sweep and the codes for degenerate input. Changing a
 * solver's slot order or its fill values therefore breaks tests even when the mathematics stays
 * right.
 */
#include "foundation/geosolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kv;

namespace {

// The case structs stand before the include below because its text is compiled in place and can
// only use types already declared. Here c holds the coefficients from the highest power down, and
// r the expected roots in ascending order, of which the first n are read.
struct CubicCase { const char* what; Extended c[4]; int n; Extended r[3]; };
// Unlike the cubic roots, r is compared slot by slot without sorting, so a row must list the roots
// in the order Equ4G delivers them.
struct QuarticCase { const char* what; Extended c[5]; int n; Extended r[4]; };
struct XY { Extended x, y; };
// The five values in a are passed to X_EllKrs in this order. The points in p must be sorted by x,
// then by y, because the test sorts the solver's points that way before comparing.
struct EllKrsCase { const char* what; Extended a[5]; int n; XY p[4]; };
// a holds the point (a[0], a[1]) and the half axes a[2] along X and a[3] along Y. The expected
// answer is the distance d and the nearest ellipse point (x, y).
struct LotCase { const char* what; Extended a[4]; Extended d, x, y; };

#include "data/geosolve_expected.inc"

TVektor V(Extended x, Extended y, Extended z = 0) { return TVektor{x, y, z}; }

// Compares x and y only, so a test that cares about z has to check it separately. The casts are
// needed because EXPECT_NEAR works in double.
void ExpectPoint(const TVektor& p, Extended x, Extended y, double tol = 1e-9) {
    EXPECT_NEAR(double(p.x), double(x), tol);
    EXPECT_NEAR(double(p.y), double(y), tol);
}

// Direction of travel at P on an arc about M swept with the sign of Sweep.
Extended Travel(const TVektor& M, const TVektor& P, Extended Sweep) {
    // The direction of travel is the radius direction turned by a quarter: with P at angle 0 from
    // M, a positive sweep travels at Pi05 and a negative one at -Pi05. A sweep of 0 counts as
    // positive. The sum is not reduced to one turn, so compare such angles through AngleGap.
    return GetAngle(M, P) + (Sweep >= 0 ? Pi05 : -Pi05);
}

// Two equal directions may differ by a whole turn after the quarter is added in Travel, so the
// difference goes through GetProperPhi before its size is taken.
double AngleGap(Extended a, Extended b) { return double(std::fabs(GetProperPhi(a - b))); }

}  // namespace

// --- equations ------------------------------------------------------------------

TEST(GeoSolve, Equ2G) {
    // Pins the slot conventions. -x^2 + 3x - 2 has the roots 1 and 2, and dividing by the negative
    // leading coefficient must not swap them. A double root counts as one but fills both slots, as
    // does the root of the linear fallback; without a root both slots are 0.
    struct { const char* what; Extended a, b, c; int n; Extended x1, x2; } cases[] = {
        {"two roots ascending", 1, -3, 2, 2, 1, 2},
        {"negative leading coefficient still ascending", -1, 3, -2, 2, 1, 2},
        {"double root in both slots", 1, 2, 1, 1, -1, -1},
        {"linear fallback in both slots", 0, 2, -4, 1, 2, 2},
        {"no real root", 1, 0, 1, 0, 0, 0},
        {"nothing to solve", 0, 0, 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 99 makes a slot that the solver leaves unwritten show up, above all in the
        // rows that expect zeros.
        Extended x1 = 99, x2 = 99;
        EXPECT_EQ(Equ2G(c.a, c.b, c.c, x1, x2), c.n);
        EXPECT_NEAR(double(x1), double(c.x1), 1e-15);
        EXPECT_NEAR(double(x2), double(c.x2), 1e-15);
    }
    // 0*x + 3 = 0 has no solution, so the count is 0 and the 7 must be overwritten with 0. 4x - 2
    // = 0 gives 0.5, which binary floating point holds exactly, so an exact comparison is fine.
    Extended x = 7;
    EXPECT_EQ(Equ1G(0, 3, x), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(Equ1G(4, -2, x), 1);
    EXPECT_EQ(x, 0.5L);
}

TEST(GeoSolve, Equ3GKeepsCardanoOrder) {
    Extended x1, x2, x3;
    // The polynomial is (x-1)(x-2)(x-3), and its roots arrive as 1, 3, 2. Callers that need
    // ascending roots must sort them.
    ASSERT_EQ(Equ3G(1, -6, 11, -6, x1, x2, x3), 3);
    EXPECT_NEAR(double(x1), 1, 1e-15);
    EXPECT_NEAR(double(x2), 3, 1e-15);
    EXPECT_NEAR(double(x3), 2, 1e-15);
    // A triple root has g exactly 0: two roots, 2u and -u.
    ASSERT_EQ(Equ3G(1, -3, 3, -1, x1, x2, x3), 2);
    // For (x-1)^3 the shift back from the reduced cubic is 6/6 = 1 in effect, that is -b/(3a) =
    // 3/3. With u = 0 both roots land on 1, while the unused third slot stays 0.
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(x2, 1);
    EXPECT_EQ(x3, 0);
    // The quadratic fallback repeats its second slot in the third.
    ASSERT_EQ(Equ3G(0, 1, -3, 2, x1, x2, x3), 2);
    // The roots of x^2 - 3x + 2 are 1 and 2, so the spare slot holds 2 here, whereas the true
    // cubic path above leaves its spare slot at 0.
    EXPECT_EQ(x2, 2);
    EXPECT_EQ(x3, 2);
}

TEST(GeoSolve, Equ3GAgainstNumpy) {
    for (const auto& c : kCubics) {
        SCOPED_TRACE(c.what);
        Extended x[3];
        int n = Equ3G(c.c[0], c.c[1], c.c[2], c.c[3], x[0], x[1], x[2]);
        // The count must be right before going on, since n decides which slots are roots and which
        // are spare. A failed ASSERT leaves the whole test, so later rows do not run.
        ASSERT_EQ(n, c.n);
        // Copies just the n valid slots before sorting; otherwise the zeros of the spare slots
        // would mix with the roots.
        std::vector<Extended> got(x, x + n);
        std::sort(got.begin(), got.end());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(double(got[i]), double(c.r[i]), 1e-9);
        // Spare slots of the cubic path are 0. A table row with a zero leading coefficient would
        // take the quadratic fallback, which repeats its second slot, and would fail here unless
        // that value is 0.
        for (int i = n; i < 3; ++i) EXPECT_EQ(x[i], 0) << "unused slot " << i;
    }
}

TEST(GeoSolve, Equ4GAgainstNumpy) {
    for (const auto& c : kQuartics) {
        SCOPED_TRACE(c.what);
        Extended x[4];
        int n = Equ4G(c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], x[0], x[1], x[2], x[3]);
        ASSERT_EQ(n, c.n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(double(x[i]), double(c.r[i]), 1e-9) << "slot " << i;
        // With n = 2, slots 2 and 3 must both equal x[1]. The n > 0 condition keeps x[n - 1] from
        // reading before the array when there is no root.
        for (int i = n; i < 4 && n > 0; ++i) EXPECT_EQ(x[i], x[n - 1]) << "slot " << i << " repeats the last root";
    }
}

TEST(GeoSolve, Equ4GFallsBackToTheCubic) {
    Extended x1, x2, x3, x4;
    // The cubic's own order 1, 3, 2 passes through unchanged, and the fourth slot repeats the
    // third.
    ASSERT_EQ(Equ4G(0, 1, -6, 11, -6, x1, x2, x3, x4), 3);
    EXPECT_NEAR(double(x1), 1, 1e-15);
    EXPECT_NEAR(double(x2), 3, 1e-15);
    EXPECT_NEAR(double(x3), 2, 1e-15);
    EXPECT_EQ(x4, x3);
}

TEST(GeoSolve, EquBi) {
    // Solves a*x^4 + b*x^2 + c through y = x^2. For 1, -5, 4 that gives y = 1 and y = 4, hence -2,
    // -1, 1, 2. For 1, -1, -2 the values are y = 2 and y = -1, and only the first has real roots.
    // Spare slots repeat the largest root, or hold 0 when there is none.
    struct { const char* what; Extended a, b, c; int n; Extended x[4]; } cases[] = {
        {"four roots", 1, -5, 4, 4, {-2, -1, 1, 2}},
        {"negative y gives no root", 1, -1, -2, 2, {-1.4142135623730950488L, 1.4142135623730950488L,
                                                    1.4142135623730950488L, 1.4142135623730950488L}},
        {"both y negative", 1, 3, 2, 0, {0, 0, 0, 0}},
        {"y null is a single root", 1, -4, 0, 3, {-2, 0, 2, 2}},
        {"double y", 1, -2, 1, 2, {-1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extended x[4];
        EXPECT_EQ(EquBi(c.a, c.b, c.c, x[0], x[1], x[2], x[3]), c.n);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(double(x[i]), double(c.x[i]), 1e-15) << "slot " << i;
    }
}

// --- intersections by coefficients ---------------------------------------------------

TEST(GeoSolve, LinesAndCircles) {
    Extended x, y, x1, y1, x2, y2;
    // Lines are given as a*x + b*y + c = 0, so these two are x = 2 and y = 3. The return value is
    // the number of crossings, with -1 set apart for input where no such number exists, such as
    // two identical lines.
    EXPECT_EQ(X_GerGer(1, 0, -2, 0, 1, -3, x, y), 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(X_GerGer(0, 1, -1, 0, 1, -2, x, y), 0) << "parallel";
    EXPECT_EQ(X_GerGer(0, 1, -1, 0, 1, -1, x, y), -1) << "the same line";

    EXPECT_EQ(X_KrsGer(0, 0, 1, 1, 0, -2, x1, y1, x2, y2), 0) << "x = 2 misses the unit circle";
    ASSERT_EQ(X_KrsGer(0, 0, 1, 1, -1, 0, x1, y1, x2, y2), 2) << "a line through the centre";
    // The point with the smaller x comes first for this slanted line; the two checks below rely on
    // that order.
    EXPECT_LT(x1, x2);
    EXPECT_NEAR(double(x1), -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(double(y1), -std::sqrt(0.5), 1e-15);
    EXPECT_EQ(X_KrsGer(0, 0, 1, 0, 1, -1, x1, y1, x2, y2), 1) << "touching";
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 1);
    // A touching line yields one point, and the second slot is zeroed rather than repeating the
    // first.
    EXPECT_EQ(x2, 0);
    EXPECT_EQ(y2, 0);
    // With a and b both 0 the coefficients have no direction and describe no line. This is
    // reported as -1, distinct from the 0 of a line that misses.
    EXPECT_EQ(X_KrsGer(0, 0, 1, 0, 0, 1, x1, y1, x2, y2), -1) << "no line";
    EXPECT_EQ(X_KrsGer(0, 0, 0, 1, 0, 0, x1, y1, x2, y2), -1) << "null radius";

    EXPECT_EQ(X_KrsKrs(0, 0, 1, 0, 0, 2, x1, y1, x2, y2), 0) << "concentric";
    // The radius counts by its size, so 2 and -2 describe the same circle. The next case uses -5
    // for the same reason.
    EXPECT_EQ(X_KrsKrs(1, 1, 2, 1, 1, -2, x1, y1, x2, y2), -1) << "the same circle";
    // With centres 6 apart and both radii 5, the crossings lie halfway at x = 3 and at a height of
    // sqrt(25 - 9) = 4. Which of the two comes first is left open, hence the checks on the size
    // and the sum of the y values.
    ASSERT_EQ(X_KrsKrs(0, 0, 5, 6, 0, -5, x1, y1, x2, y2), 2);
    EXPECT_NEAR(double(x1), 3, 1e-15);
    EXPECT_NEAR(double(x2), 3, 1e-15);
    EXPECT_NEAR(double(std::fabs(y1)), 4, 1e-15);
    EXPECT_NEAR(double(y1 + y2), 0, 1e-15);
}

TEST(GeoSolve, EllipseAndLine) {
    Extended x1, y1, x2, y2;
    // y = 1 across the ellipse 4 x 2: x = +-4*sqrt(3/4).
    ASSERT_EQ(X_EllGer(4, 2, 0, 1, -1, x1, y1, x2, y2), 2);
    EXPECT_NEAR(double(x1), -2 * std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(double(x2), 2 * std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(double(y1), 1, 1e-15);
    EXPECT_NEAR(double(y2), 1, 1e-15);
    // A half axis of 0 gives -1, while the line y = 3, which passes above the top of the ellipse
    // at y = 2, gives a plain 0.
    EXPECT_EQ(X_EllGer(0, 2, 0, 1, -1, x1, y1, x2, y2), -1);
    EXPECT_EQ(X_EllGer(4, 2, 0, 1, -3, x1, y1, x2, y2), 0);
}

TEST(GeoSolve, EllipseAndCircleAgainstNumpy) {
    for (const auto& c : kEllKrs) {
        SCOPED_TRACE(c.what);
        Extended x[4], y[4];
        int n = X_EllKrs(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]);
        ASSERT_EQ(n, c.n);
        std::vector<XY> got;
        for (int i = 0; i < n; ++i) got.push_back({x[i], y[i]});
        // The solver's point order is not part of the contract, so the points are sorted first.
        // The margin of 1e-9 treats x values that differ by rounding as equal, so two points
        // mirrored at the X axis are ordered by y and not by noise.
        std::sort(got.begin(), got.end(), [](XY a, XY b) { return a.x < b.x - 1e-9 || (a.x <= b.x + 1e-9 && a.y < b.y); });
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(double(got[i].x), double(c.p[i].x), 1e-8) << "point " << i;
            EXPECT_NEAR(double(got[i].y), double(c.p[i].y), 1e-8) << "point " << i;
        }
    }
    Extended s[8];
    EXPECT_EQ(X_EllKrs(0, 2, 1, 1, 1, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), -1) << "no ellipse";
    // Equal half axes make the ellipse a circle of radius 3. The other circle, of radius 1 about
    // (4, 0), is exactly 3 + 1 away and touches it at (3, 0), which must count once.
    EXPECT_EQ(X_EllKrs(3, 3, 4, 0, 1, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 1) << "a circle that touches";
}

// --- intersections by points ---------------------------------------------------------

TEST(GeoSolve, SchnittSS) {
    // The result speaks about the segments and n about the lines through them. In the second row
    // the lines y = x and x + y = 5 meet at (2.5, 2.5), beyond the end of the first segment, so
    // the result is 0 while n is 1. Parallel and coincident lines have their own negative results,
    // and n tells them apart as 0 and -1.
    struct { const char* what; TVektor a1, a2, b1, b2; int result, n; } cases[] = {
        {"crossing inside both", V(0, 0), V(10, 10), V(0, 10), V(10, 0), 1, 1},
        {"lines cross outside both", V(0, 0), V(1, 1), V(5, 0), V(6, -1), 0, 1},
        {"parallel", V(0, 0), V(10, 0), V(0, 1), V(10, 1), -2, 0},
        {"coincident", V(0, 0), V(10, 0), V(2, 0), V(5, 0), -1, -1},
        {"touching at an end", V(0, 0), V(10, 0), V(10, 0), V(10, 5), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVektor x;
        int32_t n = 99;
        EXPECT_EQ(Schnitt_SS(c.a1, c.a2, c.b1, c.b2, 1e-6L, x, n), c.result);
        EXPECT_EQ(n, c.n);
    }
    TVektor x;
    // The first line lies at z = 7, yet the crossing is expected at z = 0: the height of the input
    // is not carried over.
    ASSERT_EQ(Schnitt_SS_Prim(V(0, 0, 7), V(10, 10, 7), V(0, 10), V(10, 0), x), 1);
    ExpectPoint(x, 5, 5);
    EXPECT_EQ(x.z, 0);
}

TEST(GeoSolve, SchnittWithArcsCountsTheValidPointsFirst) {
    const TVektor m1 = V(0, 0), m2 = V(6, 0);
    TVektor x1, x2;
    int32_t n;
    // Circles of radius 5 about (0,0) and (6,0) cross at (3, 4) and (3, -4).
    // Arc 1 counter-clockwise (5,0)->(0,5); arc 2 about (6,0) counter-clockwise (6,5)->(1,0).
    EXPECT_EQ(Schnitt_BB(V(5, 0), V(0, 5), V(6, 5), V(1, 0), m1, m2, 5, 5, Pi05, Pi05, 1e-6L, x1, x2, n), 1);
    // The return value counts the points lying on both arcs, n those where the full circles cross.
    // (3, -4) is on neither arc, so the valid point has to be moved into x1.
    EXPECT_EQ(n, 2);
    ExpectPoint(x1, 3, 4);
    // Arc 1 clockwise (5,0)->(0,-5); arc 2 counter-clockwise (1,0)->(6,-5).
    EXPECT_EQ(Schnitt_BB(V(5, 0), V(0, -5), V(1, 0), V(6, -5), m1, m2, 5, 5, Pi05, -Pi05, 1e-6L, x1, x2, n), 1);
    // Seen from the origin, (3, -4) lies at about -53 degrees, inside the clockwise quarter. From
    // (6, 0) it lies at about 233 degrees, between the start at 180 and the end at 270.
    ExpectPoint(x1, 3, -4);
    // The sweeps in the other order (Phi2 first) turn both arcs round: the other point.
    EXPECT_EQ(Schnitt_BB(V(5, 0), V(0, -5), V(1, 0), V(6, -5), m1, m2, 5, 5, -Pi05, Pi05, 1e-6L, x1, x2, n), 1);
    // Now arc 1 leaves 0 degrees counter-clockwise and passes (3, 4) at about 53, and arc 2 leaves
    // 180 degrees clockwise and passes the same point at about 127. Swapping the two sweep
    // arguments thus yields a plausible but different point instead of an error.
    ExpectPoint(x1, 3, 4);

    // A segment through the unit-5 circle: x = 3 from y = 0 up, arc counter-clockwise (5,0)->(0,5).
    EXPECT_EQ(Schnitt_SB(V(3, 0), V(3, 10), V(5, 0), V(0, 5), m1, 5, Pi05, 1e-6L, x1, x2, n), 1);
    // The line x = 3 cuts the full circle at y = 4 and y = -4, so n is 2 although the segment
    // starts at y = 0 and reaches just one of them.
    EXPECT_EQ(n, 2);
    ExpectPoint(x1, 3, 4);
    // The same pieces through the arc-first routine.
    TVektor y1, y2;
    int32_t nb;
    EXPECT_EQ(Schnitt_BS(V(5, 0), V(0, 5), m1, V(3, 0), V(3, 10), 5, Pi05, 1e-6L, y1, y2, nb), 1);
    EXPECT_EQ(nb, 2);
    ExpectPoint(y1, 3, 4);
    // A full circle (start = end) takes both points.
    EXPECT_EQ(Schnitt_SB(V(3, -10), V(3, 10), V(5, 0), V(5, 0), m1, 5, Pi2, 1e-6L, x1, x2, n), 2);
    // A segment that stops short of the circle.
    EXPECT_EQ(Schnitt_SB(V(3, -1), V(3, 1), V(5, 0), V(5, 0), m1, 5, Pi2, 1e-6L, x1, x2, n), 0);
    // The line still has its two crossings at y = 4 and y = -4, but the segment spans only -1 to
    // 1. A caller must therefore go by the return value, not by n.
    EXPECT_EQ(n, 2);
}

TEST(GeoSolve, SchnittWithEllipses) {
    // Ellipse 10 x 5 turned by 90 degrees about (100, 50): 5 along X, 10 along Y.
    const TVektor m = V(100, 50), a1 = V(0, 10), a2 = V(-5, 0);
    TVektor x1, x2;
    // The axes are vectors from the centre, not points. The line y = 50 runs through the centre
    // along the short axis, so it cuts at 100 - 5 and 100 + 5.
    ASSERT_EQ(Schnitt_ES_Prim(m, a1, a2, V(90, 50), V(110, 50), x1, x2), 2);
    std::vector<TVektor> pts = {x1, x2};
    std::sort(pts.begin(), pts.end(), [](const TVektor& a, const TVektor& b) { return a.x < b.x; });
    ExpectPoint(pts[0], 95, 50);
    ExpectPoint(pts[1], 105, 50);
    std::array<TVektor, 4> x;
    // A circle about the top vertex (100, 60) with radius 5 crosses twice; the
    // empty slots map to the centre.
    int n = Schnitt_EB_Prim(m, a1, a2, V(100, 60), 5, x);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        // The crossings have no simple closed numbers, so they are checked against both curves:
        // distance 5 from the circle's centre here, and the ellipse equation below. Because of the
        // quarter turn, x is divided by 5 and y by 10.
        EXPECT_NEAR(double(Abstand(x[i], V(100, 60))), 5, 1e-9);
        Extended px = (x[i].x - 100) / 5, py = (x[i].y - 50) / 10;
        EXPECT_NEAR(double(px * px + py * py), 1, 1e-9);
    }
    ExpectPoint(x[2], 100, 50);
    ExpectPoint(x[3], 100, 50);
}

// --- constructions --------------------------------------------------------------------

TEST(GeoSolve, TangentsToCircles) {
    TVektor t1, t2;
    ASSERT_TRUE(TangenteKreis(V(10, 0), V(0, 0), 5, t1, t2));
    // At distance d = 10 and radius r = 5 the touch points lie at x = r*r/d = 2.5 and y =
    // +-sqrt(25 - 6.25), about 4.33. The point with positive y is expected first.
    ExpectPoint(t1, 2.5L, 5 * std::sqrt(3.0L) / 2);
    ExpectPoint(t2, 2.5L, -5 * std::sqrt(3.0L) / 2);
    EXPECT_FALSE(TangenteKreis(V(5, 0), V(0, 0), 5, t1, t2)) << "on the circle";
    EXPECT_FALSE(TangenteKreis(V(1, 1), V(0, 0), 5, t1, t2)) << "inside";

    // Two separate circles have four common tangents; near1 and near2 say which one is wanted. In
    // the last row they are given in the wrong order, and the solver must still pair them with the
    // right circles.
    struct { const char* what; Extended r1, r2; TVektor near1, near2; bool inner; } cases[] = {
        {"outer, equal radii", 1, 1, V(0, 1.2L), V(10, 1.2L), false},
        {"outer, unequal radii", 1, 3, V(0, -1), V(10, -3), false},
        {"outer, circle 2 the smaller", 3, 1, V(0, 3), V(10, 1), false},
        {"inner", 1, 2, V(0.3L, 1), V(9.5L, -2), true},
        {"points come in swapped", 1, 2, V(9.5L, -2), V(0.3L, 1), true},
    };
    const TVektor m1 = V(0, 0), m2 = V(10, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // a and b carry the hints in and the touch points out, so the row's values are copied and
        // remain available for the distance check below. On return a belongs to circle 1 and b to
        // circle 2.
        TVektor a = c.near1, b = c.near2;
        ASSERT_TRUE(Tangente2Kreise(m1, m2, c.r1, c.r2, a, b));
        EXPECT_NEAR(double(Abstand(a, m1)), double(c.r1), 1e-9);
        EXPECT_NEAR(double(Abstand(b, m2)), double(c.r2), 1e-9);
        // The line a-b touches both circles: perpendicular to both radii.
        TVektor d = SubVektor(b, a);
        EXPECT_NEAR(double(SkalarProdukt(d, SubVektor(a, m1))), 0, 1e-9);
        EXPECT_NEAR(double(SkalarProdukt(d, SubVektor(b, m2))), 0, 1e-9);
        // Inner tangents put the centres on different sides.
        Extended s1 = (b.x - a.x) * (m1.y - a.y) - (b.y - a.y) * (m1.x - a.x);
        // The sign of this cross product tells on which side of the line a-b a centre lies.
        // Opposite signs of s1 and s2 mean that the tangent passes between the circles.
        Extended s2 = (b.x - a.x) * (m2.y - a.y) - (b.y - a.y) * (m2.x - a.x);
        EXPECT_EQ(s1 * s2 < 0, c.inner);
        // The smaller of both pairings is taken because the hints may have come in swapped. For
        // the equal radii the wanted tangent is y = 1, giving 0.2 + 0.2 = 0.4, while the one at y
        // = -1 would give 4.4 and fail the limit.
        Extended off = std::min(Abstand(a, c.near1) + Abstand(b, c.near2), Abstand(a, c.near2) + Abstand(b, c.near1));
        EXPECT_LT(double(off), 1.5) << "the tangent near the given points";
    }
    TVektor a = V(0, 1), b = V(0, 2);
    EXPECT_FALSE(Tangente2Kreise(m1, m1, 1, 2, a, b)) << "concentric";
}

TEST(GeoSolve, KreisMittelpunkt) {
    TVektor m1, m2;
    EXPECT_EQ(KreisMittelpunkt(V(0, 0), V(30, 0), 10, m1, m2), 0) << "too far apart";
    // Points 0.0005 apart already count as coincident, since a chord that short gives no reliable
    // direction for the centres.
    EXPECT_EQ(KreisMittelpunkt(V(1, 1), V(1, 1.0005L), 10, m1, m2), 0) << "coincident";
    // Half the chord is 5, so the centres lie sqrt(169 - 25) = 12 off its midpoint. The first one
    // is to the left of the way from P1 to P2, the second to the right.
    ASSERT_EQ(KreisMittelpunkt(V(0, 0), V(10, 0, 4), 13, m1, m2), 2);
    ExpectPoint(m1, 5, 12);
    ExpectPoint(m2, 5, -12);
    EXPECT_EQ(m1.z, 4) << "the Z of P2";
    ASSERT_EQ(KreisMittelpunkt(V(0, 0), V(0, 10), 5, m1, m2), 1) << "half the distance";
    ExpectPoint(m1, 0, 5);
    // A slanted chord: both centres at R from both points.
    for (auto p : {V(6, 8), V(-6, 8), V(6, -8), V(-6, -8)}) {
        SCOPED_TRACE(::testing::Message() << double(p.x) << "," << double(p.y));
        // These chords are 10 long, which puts the centres about 8.66 to either side and 17.3
        // apart. The last check in the loop thus catches the same centre being returned twice.
        ASSERT_EQ(KreisMittelpunkt(p, V(0, 0), 10, m1, m2), 2);
        for (const TVektor& m : {m1, m2}) {
            EXPECT_NEAR(double(Abstand(m, p)), 10, 1e-9);
            EXPECT_NEAR(double(Abstand(m, V(0, 0))), 10, 1e-9);
        }
        EXPECT_GT(double(Abstand(m1, m2)), 1);
    }
}

TEST(GeoSolve, BogenMittelpunkt) {
    const Extended r = 5 * std::sqrt(2.0L);
    // For the chord from (0, 0) to (10, 0) the centre lies at y = 5 / tan(sweep / 2): 5 for Pi05,
    // -5 for Pi15 and 0 for a half circle. The signs swap for clockwise sweeps. No sweep and a
    // full turn do not fix a centre and are refused.
    struct { const char* what; Extended sweep; bool ok; Extended mx, my, r; } cases[] = {
        {"quarter to the left", Pi05, true, 5, 5, r},
        {"quarter to the right", -Pi05, true, 5, -5, r},
        {"three quarters counter-clockwise", Pi15, true, 5, -5, r},
        {"three quarters clockwise", -Pi15, true, 5, 5, r},
        {"half circle", kPi, true, 5, 0, 5},
        {"no sweep", 0, false, 0, 0, 0},
        {"full turn", Pi2, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset values show that a refusal also clears the centre's x and y and the radius.
        // On success the centre takes the z of the start point, 3.
        TVektor m = V(9, 9, 9);
        Extended rr = 9;
        EXPECT_EQ(BogenMittelpunkt(V(0, 0, 3), V(10, 0), c.sweep, m, rr), c.ok);
        ExpectPoint(m, c.mx, c.my);
        EXPECT_NEAR(double(rr), double(c.r), 1e-12);
        if (c.ok) {
            EXPECT_EQ(m.z, 3);
        }
    }
    TVektor m;
    Extended rr;
    EXPECT_FALSE(BogenMittelpunkt(V(1, 1), V(1, 1), Pi05, m, rr)) << "no chord";
}

TEST(GeoSolve, BogenDreiPunkte) {
    // The middle point decides which way round the arc goes. From (10, 0) to (0, -10) by way of
    // (-10, 0) the arc must take three quarters counter-clockwise, although the clockwise quarter
    // would be shorter.
    struct { const char* what; TVektor p1, p2, p3; bool ok; Extended mx, my, r, sweep; } cases[] = {
        {"upper half counter-clockwise", V(10, 0), V(0, 10), V(-10, 0), true, 0, 0, 10, kPi},
        {"lower half clockwise", V(10, 0), V(0, -10), V(-10, 0), true, 0, 0, 10, -kPi},
        {"three quarters counter-clockwise", V(10, 0), V(-10, 0), V(0, -10), true, 0, 0, 10, Pi15},
        {"three quarters clockwise", V(0, -10), V(-10, 0), V(10, 0), true, 0, 0, 10, -Pi15},
        {"quarter about an offset centre", V(15, 5), V(5 + 5 * std::sqrt(2.0L), 5 + 5 * std::sqrt(2.0L)), V(5, 15),
         true, 5, 5, 10, Pi05},
        {"collinear", V(0, 0), V(5, 0), V(10, 0), false, 0, 0, 0, 0},
        {"two points coincide", V(0, 0), V(0, 0.0005L), V(10, 0), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVektor m;
        Extended r = 9, sweep = 9;
        EXPECT_EQ(BogenDreiPunkte(c.p1, c.p2, c.p3, m, r, sweep), c.ok);
        ExpectPoint(m, c.mx, c.my);
        EXPECT_NEAR(double(r), double(c.r), 1e-12);
        EXPECT_NEAR(double(sweep), double(c.sweep), 1e-12);
    }
}

TEST(GeoSolve, BogenTang2Punkte) {
    // Both rows share the centre (0, 10) and the radius 10, since both directions lie on the same
    // tangent line. Seen from the centre the arc runs from -90 to 0 degrees: leaving along +X that
    // is a quarter forward, leaving along -X it is 270 degrees backward.
    struct { const char* what; Extended angle; Extended sweep; } cases[] = {
        {"leaving along +X turns left", 0, Pi05},
        {"leaving along -X goes the long way clockwise", kPi, -Pi15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVektor m;
        Extended r, sweep;
        ASSERT_TRUE(BogenTang2Punkte(c.angle, V(0, 0), V(10, 10), m, r, sweep));
        ExpectPoint(m, 0, 10);
        EXPECT_NEAR(double(r), 10, 1e-12);
        EXPECT_NEAR(double(sweep), double(c.sweep), 1e-12);
    }
    TVektor m;
    Extended r, sweep;
    // An end point straight ahead on the tangent would need an infinite radius, so there is no
    // arc.
    EXPECT_FALSE(BogenTang2Punkte(0, V(0, 0), V(10, 0), m, r, sweep)) << "the end lies on the tangent";
    EXPECT_FALSE(BogenTang2Punkte(0, V(1, 1), V(1, 1), m, r, sweep)) << "no chord";
}

// --- fillets --------------------------------------------------------------------------

TEST(GeoSolve, Runden2Ger) {
    struct { const char* what; TVektor b2; bool cw; Extended mx, my, t2x, t2y; } cases[] = {
        {"left turn", V(10, 10), false, 8, 2, 10, 2},
        {"right turn", V(10, -10), true, 8, -2, 10, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVektor m, t1, t2;
        // Starts as the opposite of the expected value, so the test fails if the solver does not
        // write the flag.
        bool cw = !c.cw;
        ASSERT_TRUE(Runden2Ger(V(0, 0), V(10, 0), V(10, 0), c.b2, 2, m, t1, t2, cw));
        EXPECT_EQ(cw, c.cw);
        // The corner is at (10, 0). A centre at distance 2 from both lines, on the inner side of
        // the left turn, is (8, 2), and its feet on the lines are (8, 0) and (10, 2).
        ExpectPoint(m, c.mx, c.my);
        ExpectPoint(t1, 8, 0);
        ExpectPoint(t2, c.t2x, c.t2y);
    }
    TVektor m, t1, t2;
    bool cw;
    EXPECT_FALSE(Runden2Ger(V(0, 0), V(10, 0), V(0, 5), V(10, 5), 2, m, t1, t2, cw)) << "parallel";
}

namespace {

// A fillet of radius r touching the line a-b at t1 and the circle (cm, rho) at t2.
void ExpectLineCircleFillet(const TVektor& a, const TVektor& b, const TVektor& cm, Extended rho, Extended r,
                            const TVektor& m, const TVektor& t1, const TVektor& t2) {
    Extended la, lb, lc;
    Vektor2Ger(a, b, la, lb, lc);
    // The distance to the line can be signed, and the fillet may lie on either side of it, so its
    // size is compared.
    EXPECT_NEAR(double(std::fabs(AbstandGerade(m, la, lb, lc))), double(r), 1e-9);
    EXPECT_NEAR(double(AbstandGerade(t1, la, lb, lc)), 0, 1e-9);
    EXPECT_NEAR(double(Abstand(m, t1)), double(r), 1e-9);
    EXPECT_NEAR(double(Abstand(t2, cm)), double(rho), 1e-9);
    EXPECT_NEAR(double(Abstand(m, t2)), double(r), 1e-9);
    Extended dc = Abstand(m, cm);
    // Two circles touch from outside when their centres are rho + r apart, and from inside at |rho
    // - r|. For rho = 5 and r = 1 that is 6 or 4, and either is accepted.
    EXPECT_TRUE(std::fabs(dc - (rho + r)) < 1e-9 || std::fabs(dc - std::fabs(rho - r)) < 1e-9) << double(dc);
}

}  // namespace

TEST(GeoSolve, RundenGerKrs) {
    TVektor m, t1, t2;
    bool cw;
    // The line misses the circle about (0, 4) with radius 2: the fillet sits
    // between them on the side of the reference point.
    ASSERT_TRUE(RundenGerKrs(V(-10, 0), V(10, 0), V(10, 0), V(0, 6), V(0, 4), false, 2, m, t1, t2, cw));
    // The centre lies 2 above the line and 2 + 2 = 4 from (0, 4), so x*x = 16 - 4 = 12. With equal
    // radii the touch point t2 is midway between the two centres, at (sqrt(3), 3).
    ExpectPoint(m, std::sqrt(12.0L), 2);
    ExpectPoint(t1, std::sqrt(12.0L), 0);
    ExpectPoint(t2, std::sqrt(3.0L), 3);
    EXPECT_TRUE(cw) << "not Flip";
    ASSERT_TRUE(RundenGerKrs(V(-10, 0), V(10, 0), V(-30, 0), V(0, 6), V(0, 4), true, 2, m, t1, t2, cw));
    ExpectPoint(m, -std::sqrt(12.0L), 2);
    EXPECT_FALSE(cw);
    // The gap between the line and the lowest point of the circle is 2, so a fillet that touches
    // both needs a radius of at least 1.
    EXPECT_FALSE(RundenGerKrs(V(-10, 0), V(10, 0), V(10, 0), V(0, 6), V(0, 4), false, 0.5L, m, t1, t2, cw))
        << "radius too small to reach";
    EXPECT_FALSE(RundenGerKrs(V(1, 1), V(1, 1), V(10, 0), V(0, 6), V(0, 4), false, 2, m, t1, t2, cw)) << "no line";

    // A line that cuts the circle by one unit in the last place yields no
    // crossing: the construction cannot go on.
    const TVektor g1 = V(13.4303469729542968025L, 26.0641143846973477594L);
    // Keep the digits of these points as they are. The case depends on the line lying at the very
    // edge of touching the circle, and rounding them could turn it into an ordinary hit or miss.
    const TVektor g2 = V(13.8052881524042589945L, 15.5133911038357865664L);
    try {
        RundenGerKrs(g1, g2, g2, V(14.3475309767786594313L, 0), TVektor{}, false, 1, m, t1, t2, cw);
        // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const EGeometricError& e) {
        EXPECT_STREQ(e.what(), "geometric error");
    }

    // The line cuts the circle: fillets in the corners at the crossing.
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "plain");
        ASSERT_TRUE(RundenGerKrs(V(-10, 2), V(10, 2), V(12, 2), V(5, 0), V(0, 0), flip, 1, m, t1, t2, cw));
        ExpectLineCircleFillet(V(-10, 2), V(10, 2), V(0, 0), 5, 1, m, t1, t2);
        // When the line cuts the circle the flag follows flip, whereas in the gap case above it
        // came back as the opposite of flip.
        EXPECT_EQ(cw, flip);
        // Both centres are at distance 1 from the line y = 2, one on each side of it.
        EXPECT_NEAR(double(m.y), flip ? 1 : 3, 1e-12) << "above the line, or below it when flipped";
        EXPECT_GT(t1.x, 0) << "at the crossing nearer to the reference point";
    }
}

TEST(GeoSolve, Runden2Krs) {
    TVektor m, t1, t2;
    bool cw;
    // Two separate circles: the fillet touches both from outside.
    ASSERT_TRUE(Runden2Krs(V(3, 0), V(5, 5), V(7, 0), TVektor{}, V(0, 0), V(10, 0), false, false, 4, m, t1, t2, cw));
    // Both circles have radius 3, so a fillet of radius 4 touching from outside has its centre 3 +
    // 4 = 7 from either one. That leaves the points (5, +-sqrt(24)), and the reference point (5,
    // 5) selects the upper one.
    EXPECT_NEAR(double(Abstand(m, V(0, 0))), 7, 1e-9);
    EXPECT_NEAR(double(Abstand(m, V(10, 0))), 7, 1e-9);
    EXPECT_GT(m.y, 0) << "on the side of the reference point";
    EXPECT_NEAR(double(Abstand(t1, V(0, 0))), 3, 1e-9);
    EXPECT_NEAR(double(Abstand(t2, V(10, 0))), 3, 1e-9);
    EXPECT_NEAR(double(Abstand(m, t1)), 4, 1e-9);
    EXPECT_TRUE(cw) << "equal flags: not Flip2";
    // The circles are 10 - 3 - 3 = 4 apart, so a radius below 2 cannot bridge the gap.
    EXPECT_FALSE(Runden2Krs(V(3, 0), V(5, 5), V(7, 0), TVektor{}, V(0, 0), V(10, 0), false, false, 1, m, t1, t2, cw))
        << "too far apart";
    // Crossing circles: the fillet touches both.
    ASSERT_TRUE(Runden2Krs(V(5, 0), V(3, 8), V(1, 0), TVektor{}, V(0, 0), V(6, 0), false, false, 1, m, t1, t2, cw));
    // For crossing circles the test leaves open whether the fillet lies inside or outside them. It
    // asks only that the touch points are on the circles and at the fillet's radius from its
    // centre.
    EXPECT_NEAR(double(Abstand(t1, V(0, 0))), 5, 1e-9);
    EXPECT_NEAR(double(Abstand(t2, V(6, 0))), 5, 1e-9);
    EXPECT_NEAR(double(Abstand(m, t1)), 1, 1e-9);
    EXPECT_NEAR(double(Abstand(m, t2)), 1, 1e-9);
}

// --- biarc ----------------------------------------------------------------------------

namespace {

// The arcs leave P1 along A1, meet at J running the same way, and reach P2 along A2.
void ExpectBiarc(const TVektor& p1, const TVektor& p2, Extended a1, Extended a2, const TVektor& j, const TVektor& m1,
                 const TVektor& m2, Extended r1, Extended r2, Extended phi1, Extended phi2) {
    // The radii may come with a sign, so sizes are compared. Matching distances alone would also
    // allow an arc that runs the wrong way round, which is why the sweeps are tested next.
    EXPECT_NEAR(double(Abstand(m1, p1)), double(std::fabs(r1)), 1e-8);
    EXPECT_NEAR(double(Abstand(m1, j)), double(std::fabs(r1)), 1e-8);
    EXPECT_NEAR(double(Abstand(m2, j)), double(std::fabs(r2)), 1e-8);
    EXPECT_NEAR(double(Abstand(m2, p2)), double(std::fabs(r2)), 1e-8);
    // Turning P1 about the first centre by phi1 has to land on J, and turning J about the second
    // centre by phi2 has to land on P2. This ties the size and the sign of each sweep to the
    // points.
    TVektor j1 = DrehVektor(phi1, p1, m1), e2 = DrehVektor(phi2, j, m2);
    EXPECT_NEAR(double(Abstand(j1, j)), 0, 1e-8) << "arc 1 ends at J";
    EXPECT_NEAR(double(Abstand(e2, p2)), 0, 1e-8) << "arc 2 ends at P2";
    EXPECT_LT(AngleGap(Travel(m1, p1, phi1), a1), 1e-8) << "leaves P1 along A1";
    EXPECT_LT(AngleGap(Travel(m1, j, phi1), Travel(m2, j, phi2)), 1e-8) << "smooth at J";
    EXPECT_LT(AngleGap(Travel(m2, p2, phi2), a2), 1e-8) << "reaches P2 along A2";
}

}  // namespace

TEST(GeoSolve, Make2TangentArcsOnAnEllipse) {
    // Pieces of the ellipse 100 x 50 run counter-clockwise, as the ellipse item uses them.
    const Extended ra = 100, rb = 50;
    for (Extended th1 : {0.0L, 0.3L, 0.9L}) {
        for (Extended th2 : {0.4L, 1.2L, 1.5L}) {
            // Drops pairs that run backwards or nearly coincide. Of the nine combinations only 0.9
            // with 0.4 is left out.
            if (th2 <= th1 + 0.05L) continue;
            SCOPED_TRACE(::testing::Message() << double(th1) << " .. " << double(th2));
            TVektor p1 = V(ra * std::cos(th1), rb * std::sin(th1)), p2 = V(ra * std::cos(th2), rb * std::sin(th2));
            // The tangent direction is the derivative of the ellipse point, (-ra*sin, rb*cos),
            // with the y part given first. At th1 = 0 it points along +Y, which fits the
            // counter-clockwise run.
            Extended a1 = ATan(rb * std::cos(th1), -ra * std::sin(th1));
            Extended a2 = ATan(rb * std::cos(th2), -ra * std::sin(th2));
            TVektor j, m1, m2;
            Extended r1, r2, phi1, phi2;
            ASSERT_TRUE(Make2TangentArcs(p1, p2, a1, a2, j, m1, m2, r1, r2, phi1, phi2));
            ExpectBiarc(p1, p2, a1, a2, j, m1, m2, r1, r2, phi1, phi2);
            // The sweeps add up to the angle the points subtend at the crossing of the normals.
            TVektor c;
            // The second points lie one unit along the normals and merely fix their direction.
            // That one is taken to the left and the other to the right does not matter, because
            // the routine crosses the full lines and not the short pieces.
            ASSERT_EQ(Schnitt_SS_Prim(p1, AddPolar(p1, 1, a1 + Pi05), p2, AddPolar(p2, 1, a2 - Pi05), c), 1);
            EXPECT_NEAR(double(phi1 + phi2), double(GetDeltaArc(p1, p2, c)), 1e-12);
        }
    }
}

TEST(GeoSolve, Make2TangentArcsNeverAnswersACorner) {
    TVektor j, m1, m2;
    Extended r1, r2, phi1, phi2;
    EXPECT_FALSE(Make2TangentArcs(V(0, 0), V(10, 5), 0, 0, j, m1, m2, r1, r2, phi1, phi2)) << "parallel tangents";
    // Over a fan of end directions every answer must be a smooth pair of arcs.
    int found = 0;
    // Covers 24 x 24 = 576 pairs of directions in steps of 15 degrees. The differing offsets 0.01
    // and 0.02 keep any pair from being exactly parallel.
    for (int i = 0; i < 24; ++i) {
        for (int k = 0; k < 24; ++k) {
            Extended a1 = -kPi + i * Pi2 / 24 + 0.01L, a2 = -kPi + k * Pi2 / 24 + 0.02L;
            SCOPED_TRACE(::testing::Message() << double(a1) << " / " << double(a2));
            // A refusal is a valid answer for some directions; what counts is that an accepted
            // pair is smooth.
            if (!Make2TangentArcs(V(0, 0), V(10, 4), a1, a2, j, m1, m2, r1, r2, phi1, phi2)) continue;
            ++found;
            ExpectBiarc(V(0, 0), V(10, 4), a1, a2, j, m1, m2, r1, r2, phi1, phi2);
        }
    }
    // Without this lower bound a solver that refused everything would pass, since the loop would
    // then check nothing.
    EXPECT_GT(found, 200);
}

// --- ellipses -------------------------------------------------------------------------

TEST(GeoSolve, EllipseBasics) {
    Extended ra, rb, phi;
    // The longer half axis is reported first whatever the argument order, and phi is its
    // direction: (-6, 0) points at kPi. With equal lengths the first argument supplies the
    // direction.
    NormEllipse(V(0, 3), V(-6, 0), ra, rb, phi);
    EXPECT_EQ(ra, 6);
    EXPECT_EQ(rb, 3);
    EXPECT_NEAR(double(phi), double(kPi), 1e-15);
    NormEllipse(V(0, 4), V(4, 0), ra, rb, phi);
    EXPECT_NEAR(double(phi), double(Pi05), 1e-15) << "the first on a tie";

    TVektor p;
    EXPECT_EQ(EllWinkelPunkt(10, 5, Pi05, p), 0);
    ExpectPoint(p, 0, 5);
    EXPECT_EQ(EllWinkelPunkt(10, 5, kPi / 4, p), 0);
    // The angle is the direction seen from the centre, not the ellipse parameter. At 45 degrees
    // the point has x = y, while the parameter kPi / 4 would give x = 2y on this ellipse.
    EXPECT_NEAR(double(p.x), double(p.y), 1e-12);
    EXPECT_NEAR(double(p.x * p.x / 100 + p.y * p.y / 25), 1, 1e-12);
    EXPECT_EQ(EllWinkelPunkt(0, 5, 1, p), -1);

    Extended a, b, c;
    EXPECT_EQ(TangEllipse(10, 5, V(6, 4), a, b, c), 0);
    // The tangent at (x0, y0) is x0/a^2 * x + y0/b^2 * y - 1 = 0, so the coefficients are 6/100
    // and 4/25. The point is on the ellipse, as 0.36 + 0.64 = 1.
    EXPECT_NEAR(double(a), 0.06, 1e-15);
    EXPECT_NEAR(double(b), 0.16, 1e-15);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(TangEllipse(10, 0, V(6, 4), a, b, c), -1);

    // The circle touching the ellipse at P and passing through Q.
    TVektor m;
    Extended r;
    ASSERT_EQ(KreisAnEllipse(10, 5, V(6, 4), V(0, 0), m, r), 0);
    EXPECT_NEAR(double(Abstand(m, V(0, 0))), double(r), 1e-9);
    // (0.06, 0.16) is the normal direction at P from the tangent above. A zero cross product means
    // that the centre lies on that normal, so circle and ellipse share the tangent there.
    EXPECT_NEAR(double((m.x - 6) * 0.16 - (m.y - 4) * 0.06), 0, 1e-12) << "centre on the normal at P";
    // At (10, 0) the normal is the X axis, and the bisector between P and (10, 5) is y = 2.5. They
    // never meet, so no centre exists.
    EXPECT_EQ(KreisAnEllipse(10, 5, V(10, 0), V(10, 5), m, r), -1) << "the normal is the bisector's parallel";

    // A turned ellipse about (10, 10): 5 along (1,1)/sqrt2, 2 across.
    const Extended s = std::sqrt(0.5L);
    const TVektor cm = V(10, 10), u1 = V(5 * s, 5 * s), u2 = V(-2 * s, 2 * s);
    EXPECT_TRUE(InEllipse(V(10, 10), cm, u1, u2, 0.01L));
    // A distance of 4.9 along the long half axis of 5 is inside, while 2.5 across it is beyond the
    // short half axis of 2. An axis-parallel test would get the turned ellipse wrong.
    EXPECT_TRUE(InEllipse(V(10 + 4.9L * s, 10 + 4.9L * s), cm, u1, u2, 0.01L));
    EXPECT_FALSE(InEllipse(V(10 + 2.5L * s, 10 - 2.5L * s), cm, u1, u2, 0.01L));
    EXPECT_FALSE(InEllipse(V(11, 11), cm, V(1, 1), V(2, 2), 0.01L)) << "no base";
}

TEST(GeoSolve, NearestPointsAgainstNumpy) {
    for (const auto& c : kLot) {
        SCOPED_TRACE(c.what);
        Extended x, y;
        EXPECT_NEAR(double(EllLotpunkt(x, y, c.a[0], c.a[1], c.a[2], c.a[3])), double(c.d), 1e-8);
        // The foot gets a looser limit than the distance. Near the nearest point the distance
        // hardly changes when the foot slides along the curve, so the foot is the less sharply
        // determined of the two.
        EXPECT_NEAR(double(x), double(c.x), 1e-6);
        EXPECT_NEAR(double(y), double(c.y), 1e-6);
        // The same through a turned and moved ellipse in another quadrant.
        const Extended phi = 0.7L;
        const TVektor cm = V(-3, 8);
        // Mirrors the point through the centre, turns it by phi and moves it to cm. The distance
        // must stay the same, and the expected foot goes through the same steps.
        TVektor p = AddVektor(cm, RotVektor(phi, V(-c.a[0], -c.a[1])));
        TVektor lot;
        Extended d = DistEllipse(p, cm, RotVektor(phi, V(c.a[2], 0)), RotVektor(phi, V(0, c.a[3])), lot);
        EXPECT_NEAR(double(d), double(c.d), 1e-8);
        TVektor want = AddVektor(cm, RotVektor(phi, V(-c.x, -c.y)));
        ExpectPoint(lot, want.x, want.y, 1e-6);
        ExpectPoint(LotpunktEllipse(p, cm, RotVektor(phi, V(c.a[2], 0)), RotVektor(phi, V(0, c.a[3]))), want.x,
                    want.y, 1e-6);
    }
    for (const auto& c : kLotAxis) {
        SCOPED_TRACE(c.what);
        Extended x, y;
        EXPECT_NEAR(double(EllLotpunkt(x, y, c.a[0], c.a[1], c.a[2], c.a[3])), double(c.d), 1e-8);
        EXPECT_NEAR(double(x), double(c.x), 1e-6);
        EXPECT_NEAR(double(y), double(c.y), 1e-6);
    }
}

TEST(GeoSolve, EllLotpunktSpecialCases) {
    Extended x, y;
    EXPECT_NEAR(double(EllLotpunkt(x, y, 3, 4, 10, 0)), 5, 1e-15) << "flat ellipse";
    EXPECT_EQ(x, 0);
    // 36/100 + 16/25 = 1, so the point lies on the ellipse and must come back unchanged with
    // distance 0.
    EXPECT_EQ(EllLotpunkt(x, y, 6, 4, 10, 5), 0) << "on the ellipse";
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 4);
    // On the long axis the vertex becomes the nearest point from x = (a^2 - b^2)/a = 75/10 = 7.5
    // outwards. At x = 9 the foot is therefore (10, 0) and the distance 1.
    EXPECT_NEAR(double(EllLotpunkt(x, y, 9, 0, 10, 5)), 1, 1e-15) << "beyond the cusp the vertex is nearest";
    EXPECT_EQ(x, 10);
    EXPECT_NEAR(double(EllLotpunkt(x, y, 2, 0, 5, 5)), 3, 1e-15) << "circle";
}

TEST(GeoSolve, TangentsToAnEllipse) {
    const TVektor cm = V(5, 5), a1 = RotVektor(0.4L, V(8, 0)), a2 = RotVektor(0.4L, V(0, 3));
    const TVektor p = V(20, 14);
    TVektor t1, t2;
    ASSERT_TRUE(TangenteEllipse(p, cm, a1, a2, t1, t2));
    for (const TVektor& t : {t1, t2}) {
        // Shifts and turns the touch point back into the ellipse's own frame, where the squares of
        // the half axes 8 and 3 give the simple equation. The direction to P is turned by the same
        // angle, so the two can be combined below.
        TVektor l = RotVektor(-0.4L, SubVektor(t, cm));
        EXPECT_NEAR(double(l.x * l.x / 64 + l.y * l.y / 9), 1, 1e-12) << "on the ellipse";
        TVektor d = RotVektor(-0.4L, SubVektor(p, t));
        // The ellipse normal (x/a^2, y/b^2) is perpendicular to P - T.
        EXPECT_NEAR(double(d.x * l.x / 64 + d.y * l.y / 9), 0, 1e-12);
    }
    EXPECT_GT(double(Abstand(t1, t2)), 1);
    EXPECT_FALSE(TangenteEllipse(V(6, 5), cm, a1, a2, t1, t2)) << "inside";
    EXPECT_FALSE(TangenteEllipse(p, cm, a1, TVektor{}, t1, t2)) << "flat";
}

TEST(GeoSolve, MaxAbstandToEllipse) {
    // An arc through the ellipse points at x = 30 and x = 80 (ellipse 100 x 50),
    // with its centre below: compare with a dense sampling of the deviation.
    const Extended ra = 100, rb = 50;
    auto ey = [&](Extended x) { return rb * std::sqrt(1 - x * x / (ra * ra)); };
    TVektor p1 = V(30, ey(30)), p2 = V(80, ey(80)), m1, m2;
    ASSERT_EQ(KreisMittelpunkt(p1, p2, 90, m1, m2), 2);
    // Both points are on the upper half of the ellipse, and only the lower centre gives an arc
    // that bulges upwards as the ellipse does there.
    TVektor m = m1.y < m2.y ? m1 : m2;
    Extended sampled = 0;
    TVektor j;
    for (int i = 1; i < 20000; ++i) {
        Extended x = 30 + 50.0L * i / 20000;
        Extended y = ey(x);
        // The deviation is measured along the radius from the arc's centre, not vertically, so the
        // sampled maximum has the same meaning as the result under test.
        sampled = std::max(sampled, std::fabs(std::hypot(x - m.x, y - m.y) - 90));
        // At the middle sample, x = 30 + 25 = 55, the ellipse point is pushed along its radius to
        // distance 90. J thus lies exactly on the arc and between both ends.
        if (i == 10000) j = AddVektor(m, MultVektor(90 / Abstand(V(x, y), m), SubVektor(V(x, y), m)));
    }
    Extended got = MaxAbstandToEllipse(ra, rb, m.x, m.y, j.x, j.y, 30, 80, 90);
    EXPECT_NEAR(double(got), double(sampled), 1e-6);
    // Rules out that the two maxima agree merely because both are close to 0.
    EXPECT_GT(double(got), 0.01);

    // The arguments are the half axes, the centre, J, the range in x and the radius. Each of these
    // calls breaks one precondition, which has to raise an assertion instead of returning a
    // number.
    EXPECT_THROW(MaxAbstandToEllipse(50, 50, 0, 0, 10, 10, 0, 20, 1), EAssertionFailed) << "Rb not below Ra";
    EXPECT_THROW(MaxAbstandToEllipse(100, 50, 0, 0, 10, 10, 20, 20, 1), EAssertionFailed) << "empty range";
    EXPECT_THROW(MaxAbstandToEllipse(100, 50, 0, 0, 30, 10, 0, 20, 1), EAssertionFailed) << "J outside";
    EXPECT_THROW(MaxAbstandToEllipse(100, 50, 0, 0, 10, 10, 0, 120, 1), EAssertionFailed) << "range beyond Ra";
}

TEST(GeoSolve, FastEllipse) {
    const Extended ra = 100, rb = 50;
    const TVektor p1 = V(ra * std::cos(0.3L), rb * std::sin(0.3L)), p2 = V(ra * std::cos(0.8L), rb * std::sin(0.8L));
    TVektor j, m1, m2;
    Extended r1, r2;
    ASSERT_EQ(FastEllipse(ra, rb, 1e-6L, p1, p2, j, m1, m2, r1, r2), 0);
    EXPECT_NEAR(double(Abstand(m1, p1)), double(r1), 1e-9);
    EXPECT_NEAR(double(Abstand(m1, j)), double(r1), 1e-9);
    EXPECT_NEAR(double(Abstand(m2, p2)), double(r2), 1e-9);
    EXPECT_NEAR(double(Abstand(m2, j)), double(r2), 1e-9);
    EXPECT_NEAR(double(j.x * j.x / (ra * ra) + j.y * j.y / (rb * rb)), 1, 1e-12) << "the arcs meet on the ellipse";
    // The parameter grows from 0.3 to 0.8, so x falls on the way from P1 to P2 and J has to lie
    // between them.
    EXPECT_TRUE(j.x < p1.x && j.x > p2.x);
    // The arcs touch the ellipse at their points: centres on the normals.
    for (auto [p, m] : {std::pair{p1, m1}, std::pair{p2, m2}}) {
        // The gradient of the ellipse equation gives the normal direction at the point; the cross
        // product below is zero when the centre lies on that normal.
        Extended nx = p.x / (ra * ra), ny = p.y / (rb * rb);
        EXPECT_NEAR(double((m.x - p.x) * ny - (m.y - p.y) * nx), 0, 1e-9);
    }
    // The third quadrant mirrors everything.
    TVektor jm, m1m, m2m;
    Extended r1m, r2m;
    // Negating both points is a half turn about the centre, so J and the centres must be negated
    // too while the radii stay the same.
    ASSERT_EQ(FastEllipse(ra, rb, 1e-6L, V(-p1.x, -p1.y), V(-p2.x, -p2.y), jm, m1m, m2m, r1m, r2m), 0);
    ExpectPoint(jm, -j.x, -j.y);
    ExpectPoint(m1m, -m1.x, -m1.y);
    EXPECT_NEAR(double(r2m), double(r2), 1e-12);
    // A point on an axis takes the other point's quadrant.
    EXPECT_EQ(FastEllipse(ra, rb, 1e-6L, V(ra, 0), p2, j, m1, m2, r1, r2), 0);

    try {
        // The first point is in the first quadrant and the second in the next one. This raises an
        // exception, unlike the return code -1 for a pair that is valid but has no solution.
        FastEllipse(ra, rb, 1e-6L, p1, V(-p2.x, p2.y), j, m1, m2, r1, r2);
        FAIL() << "no exception";
    } catch (const EGeometricError& e) {
        EXPECT_STREQ(e.what(), "ellipse points not in same quadrants");
    }
    EXPECT_THROW(FastEllipse(ra, rb, 1e-6L, p1, V(p2.x, -p2.y), j, m1, m2, r1, r2), kv::Exception);
    // The same point twice: its tangent does not cross itself in one point.
    EXPECT_EQ(FastEllipse(ra, rb, 1e-6L, V(0, rb), V(0, rb), j, m1, m2, r1, r2), -1);
}

TEST(Geosolve, CadExceptionsCarryTheirMessageKeys) {
    try {
        // Catching the base class by reference also proves the inheritance: an exception outside
        // the ECadException family would escape the handler and fail the test.
        throw ENoIntersection();
    } catch (const ECadException& e) {
        EXPECT_STREQ(e.what(), "no_intersection");
    }
    try {
        throw ENoTangentPossible();
    } catch (const ECadException& e) {
        EXPECT_STREQ(e.what(), "no_tangent_possible");
    }
    // the language text may stand in for the key; still an ECadException of the run time's family
    ENoIntersection translated("keine Schnittpunkte");
    EXPECT_EQ(translated.Message(), "keine Schnittpunkte");
    // The object must also belong to the general Exception type, so that a handler for that base
    // catches the geometry errors as well.
    EXPECT_NE(dynamic_cast<const Exception*>(&translated), nullptr);
}
