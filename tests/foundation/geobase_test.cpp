// Geometry routines: tolerances, folding, exact quadrants, faces and the
// distance routines against values computed independently (numpy/shapely).
#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "tests/foundation/seeded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <algorithm>

using namespace kv;

namespace {

// Extended carries about 19 significant digits here, so limits and NaN must be of that type too;
// going through double would lose digits and range.
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

// Compares in double, component by component, because EXPECT_NEAR takes doubles. The default 1e-15
// is finer than the spacing of doubles from 8 upwards (1.8e-15), so for such components it demands
// the identical double.
void ExpectNear(const TVektor& a, const TVektor& b, Extended eps = 1e-15L) {
    EXPECT_NEAR(static_cast<double>(a.x), static_cast<double>(b.x), static_cast<double>(eps));
    EXPECT_NEAR(static_cast<double>(a.y), static_cast<double>(b.y), static_cast<double>(eps));
    EXPECT_NEAR(static_cast<double>(a.z), static_cast<double>(b.z), static_cast<double>(eps));
}

// Label for SCOPED_TRACE in tables whose rows have no name of their own, so a failing row can be
// told by its coordinates.
std::string Str(const TVektor& v) {
    return "(" + FloatToStr(v.x) + ", " + FloatToStr(v.y) + ", " + FloatToStr(v.z) + ")";
}

}  // namespace

TEST(Geobase, TolerancesAreStrict) {
    // The magnitude is compared with 1e-12 and the bound itself no longer counts as zero: 0.99e-12
    // passes, while 1e-12 fails with either sign.
    EXPECT_TRUE(IsNull(0.99e-12L));
    EXPECT_FALSE(IsNull(1e-12L));
    EXPECT_FALSE(IsNull(-1e-12L));
    EXPECT_TRUE(IsEqual(1, 1 + 1e-13L));
    EXPECT_FALSE(EqualF(1, 1.5L, 0.5L));  // |A - B| = Eps is not equal
    EXPECT_TRUE(EqualF(1, 1.4L, 0.5L));
    // The allowance grows with the second argument. 2e-9 against 1000 is a ratio of 2e-12 and
    // fails; 1e-10 against 1e6 is 1e-16 and passes. A reference of 0 still leaves a small absolute
    // allowance, so 0.9e-15 is accepted.
    EXPECT_TRUE(RelSmall(0.9e-15L, 0));
    EXPECT_FALSE(RelSmall(2e-9L, 1000));
    EXPECT_TRUE(RelSmall(1e-10L, 1e3L * 1e3L));
    EXPECT_EQ(Sign(1e-13L), 0);
    EXPECT_EQ(Sign(-1e-11L), -1);
    EXPECT_EQ(Sign(2), 1);
    // Same strictness as the equality tests: a value exactly as large as the tolerance already has
    // a sign, and what lies inside gives 0.
    EXPECT_EQ(SignEps(0.05L, 0.1L), 0);
    EXPECT_EQ(SignEps(0.1L, 0.1L), 1);
    EXPECT_EQ(SignEps(-0.1L, 0.1L), -1);
    // Takes the magnitude of the first argument and the sign of the second, where a second
    // argument of 0 counts as positive.
    EXPECT_EQ(SignIt(-3, 0), 3);
    EXPECT_EQ(SignIt(3, -1), -3);
    // Bounds in either order, tolerance inclusive.
    EXPECT_TRUE(InRange(0.9L, 2, 1, 0.1L));
    EXPECT_TRUE(InRange(2.1L, 2, 1, 0.1L));
    EXPECT_FALSE(InRange(2.2L, 1, 2, 0.1L));
    EXPECT_TRUE(InRange(1, 1, 1, 0));
}

TEST(Geobase, RootKeepsTheSignAndChecksTheDegree) {
    EXPECT_NEAR(static_cast<double>(Root(-8, 3)), -2.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(Root(-16, 2)), -4.0, 1e-15);  // even roots of negatives come out negative
    EXPECT_NEAR(static_cast<double>(Root(81, 4)), 3.0, 1e-15);
    EXPECT_EQ(Root(0, 5), 0);
    EXPECT_EQ(Root(1, 7), 1);
    EXPECT_NEAR(static_cast<double>(CubeRoot(27)), 3.0, 1e-15);
    // Degree 0 has no root and raises instead of dividing by zero.
    EXPECT_THROW(Root(5, 0), EAssertionFailed);
}

TEST(Geobase, SortsKeepTheirPairOrder) {
    // Sort answers whether it had to swap, so the second call on the ordered pair returns false.
    // After it a = 1 and b = 3, which is what Sort3 then receives.
    Extended a = 3, b = 1, c = 2, d = 0;
    EXPECT_TRUE(Sort(a, b));
    EXPECT_FALSE(Sort(a, b));
    // The order of the arguments decides who gets what, not the variable names: c, b, a hold 2, 3,
    // 1 and come back as 1, 2, 3.
    Sort3(c, b, a);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(a, 3);
    a = 4, b = 3, c = 2, d = 1;
    Sort4(a, b, c, d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(d, 4);
    // The duplicate 3 must survive the sort; the array becomes -1, 0, 3, 3, 5.
    Extended v[] = {5, -1, 3, 3, 0};
    SortFloat(v);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[4], 5);
    int32_t i = 5, j = 2;
    SortInt(i, j);
    EXPECT_EQ(i, 2);
    // The initialiser fills Left, Top, Right, Bottom, so both axes start reversed. Each axis is
    // ordered on its own: 10 and 0 swap, and so do 20 and 5.
    TRect r{10, 20, 0, 5};
    NormalizeRect(r);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Right, 10);
    EXPECT_EQ(r.Top, 5);
    EXPECT_EQ(r.Bottom, 20);
}

TEST(Geobase, Rounding) {
    struct Case { const char* what; Extended value, step, expected; };
    // The value is divided by the step, rounded to the nearest whole number with halves going to
    // the even one, and multiplied back: 0.07 / 0.05 = 1.4 gives 1 and thus 0.05. 3e19 is larger
    // than a 64-bit integer can hold, so a detour through an integer type would spoil that row.
    const Case kRoundTo[] = {
        {"half to even down", 2.5L, 1, 2},
        {"half to even up", 3.5L, 1, 4},
        {"negative half", -2.5L, 1, -2},
        {"zero step keeps the value", 7.3L, 0, 7.3L},
        {"grid of 0.05", 0.07L, 0.05L, 0.05L},
        {"importer grid", 12.34567L, 0.001L, 12.346L},
        {"beyond the integer range", 3e19L, 1, 3e19L},
    };
    for (const auto& c : kRoundTo) {
        SCOPED_TRACE(c.what);
        // The tolerance is relative, since one fixed bound cannot serve both 0.05 and 3e19; the
        // small constant is a floor for expected values near zero.
        EXPECT_NEAR(static_cast<double>(RoundTo(c.value, c.step)), static_cast<double>(c.expected), 1e-15 * std::fabs(static_cast<double>(c.expected)) + 1e-18);
    }
    struct UpDown { const char* what; Extended x; int32_t digits; Extended up, down; };
    // Up means towards plus infinity and down towards minus infinity, also below zero: -1.231 goes
    // up to -1.23 and down to -1.24. Negative digits round left of the point, so -2 works in
    // hundreds. In the 32-bit row the scaled value is 1e6 * 10^4 = 1e10, more than an int32 can
    // take.
    const UpDown kUpDown[] = {
        {"two decimals", 1.231L, 2, 1.24L, 1.23L},
        {"negative value", -1.231L, 2, -1.23L, -1.24L},
        {"negative digits", 1234, -2, 1300, 1200},
        {"exact value stays", 2.5L, 1, 2.5L, 2.5L},
        {"beyond 32 bits", 1e6L + 0.00005L, 4, 1000000.0001L, 1e6L},
        {"large", 5e12L, 3, 5e12L, 5e12L},
    };
    for (const auto& c : kUpDown) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(static_cast<double>(RoundUp(c.x, c.digits)), static_cast<double>(c.up), 1e-9);
        EXPECT_NEAR(static_cast<double>(RoundDown(c.x, c.digits)), static_cast<double>(c.down), 1e-9);
    }
    // The step applies to each component: 1.26 / 0.5 = 2.52 rounds to 3 steps, -0.74 / 0.5 = -1.48
    // to -1 step, and 3 is already on the grid.
    ExpectNear(RoundVektor(Vektor(1.26L, -0.74L, 3), 0.5L), Vektor(1.5L, -0.5L, 3));
}

TEST(Geobase, AngleFolding) {
    struct Case { const char* what; Extended (*fn)(Extended); Extended in, out; };
    // The two radian folds keep both ends of their range, so the answer on a seam depends on the
    // side one comes from: -2 pi becomes 0 but 4 pi becomes 2 pi. The degree fold has its seam at
    // -0.0005 and 359.9995 instead, which turns 359.9996 into -0.0004. The complement is the same
    // direction reached the other way round, 0.5 - 2 pi for 0.5.
    const Case kCases[] = {
        {"proper: pi stays", GetProperPhi, kPi, kPi},
        {"proper: -pi stays", GetProperPhi, -kPi, -kPi},
        {"proper: 1.5 pi", GetProperPhi, 1.5L * kPi, -0.5L * kPi},
        {"proper: -1.5 pi", GetProperPhi, -1.5L * kPi, 0.5L * kPi},
        {"proper: 2 pi", GetProperPhi, Pi2, 0},
        {"proper: 6.5 pi", GetProperPhi, 6.5L * kPi, 0.5L * kPi},
        {"proper: -6.5 pi", GetProperPhi, -6.5L * kPi, -0.5L * kPi},
        {"positive: 2 pi stays", GetPositivPhi, Pi2, Pi2},
        {"positive: -0.1", GetPositivPhi, -0.1L, Pi2 - 0.1L},
        {"positive: -2 pi", GetPositivPhi, -Pi2, 0},
        {"positive: 4 pi", GetPositivPhi, 2 * Pi2, Pi2},
        {"positive: 5 pi", GetPositivPhi, 5 * kPi, kPi},
        {"360: just below 360", Range360Grad, 359.9996L, -0.0004L},
        {"360: just below 0 stays", Range360Grad, -0.0004L, -0.0004L},
        {"360: 720", Range360Grad, 720, 0},
        {"360: -90", Range360Grad, -90, 270},
        {"360: 1000", Range360Grad, 1000, 280},
        {"complement positive", ComplementAngle, 0.5L, 0.5L - Pi2},
        {"complement negative", ComplementAngle, -0.5L, Pi2 - 0.5L},
        {"complement of 0", ComplementAngle, 0, -Pi2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(static_cast<double>(c.fn(c.in)), static_cast<double>(c.out), 1e-12);
    }
    // Exact boundaries, not merely near them.
    EXPECT_EQ(GetProperPhi(kPi), kPi);
    EXPECT_EQ(GetProperPhi(-kPi), -kPi);
    EXPECT_EQ(GetPositivPhi(Pi2), Pi2);
    EXPECT_EQ(GetPositivPhi(0), 0);
}

TEST(Geobase, HugeAndNonFiniteAnglesDoNotHang) {
    // Neighbouring Extended values near 1e30 are about 7e10 apart, so subtracting one turn at a
    // time would leave the angle unchanged and a loop would not end. 1e4000 also exceeds the range
    // of double.
    for (Extended a : {1e30L, -1e30L, 1e4000L, -3e200L}) {
        SCOPED_TRACE(static_cast<double>(a));
        // Which angle comes out says nothing at this size, therefore just the range of each result
        // is checked.
        Extended p = GetProperPhi(a);
        EXPECT_TRUE(p >= -kPi && p <= kPi);
        Extended q = GetPositivPhi(a);
        EXPECT_TRUE(q >= 0 && q <= Pi2);
        Extended g = Range360Grad(a);
        EXPECT_TRUE(g >= -0.0005L && g < 359.9995L);
        int32_t d = GetDirection(a);
        EXPECT_TRUE(d == -1 || (d >= 1 && d <= 4));
    }
    // Infinity and NaN have no angle to fold to and come back as they are, while GetDirection
    // answers -1, its code for no axis direction.
    EXPECT_EQ(GetProperPhi(kInf), kInf);
    EXPECT_EQ(GetPositivPhi(-kInf), -kInf);
    EXPECT_EQ(Range360Grad(kInf), kInf);
    EXPECT_TRUE(std::isnan(GetProperPhi(kNaN)));
    EXPECT_EQ(GetDirection(kInf), -1);
    EXPECT_EQ(GetDirection(kNaN), -1);
    Extended s, c;
    SinCos(kInf, s, c);  // must return, whatever it answers
    EXPECT_TRUE(std::isnan(s));
}

// Away from the quadrants SinCos reduces the angle itself: it must agree with
// the library's fully reduced sine and cosine to the last bit or two.
TEST(Geobase, SinCosAgreesWithTheLibraryEverywhere) {
    // One turn in 20000 steps, plus points crowded around the quarter turns and around the
    // midpoints between them.
    std::vector<Extended> angles;
    for (int i = 1; i < 20000; ++i)
        if (i % 5000 != 0) angles.push_back(Pi2 * i / 20000);  // quarter turns themselves snap
    // The offsets of 2e-11 and 1e-10 lie just outside the snapping zone, where the result must
    // already be the real sine. 0.7853981 and 0.7853982 lead to within 1e-7 of the midpoint
    // between two quarter turns, where the nearest one changes. The filter keeps the angles
    // strictly inside one turn.
    for (int q = 0; q <= 4; ++q)  // just beyond the tolerance of each quarter turn
        for (Extended d : {-1e-10L, -2e-11L, 2e-11L, 1e-10L, 0.7853981L, -0.7853982L})
            if (q * Pi05 + d > 0 && q * Pi05 + d < Pi2) angles.push_back(q * Pi05 + d);
    Extended worst = 0;
    for (Extended a : angles) {
        Extended s, c;
        SinCos(a, s, c);
        worst = std::max({worst, std::fabs(s - std::sin(a)), std::fabs(c - std::cos(a))});
        // The subtraction itself rounds, by up to about 1e-18 at this size, which is more than the
        // allowed error. The reference is therefore the sine of the folded angle and not sin(a).
        SinCos(a - 3 * Pi2, s, c);  // folded first, then the same
        EXPECT_LE(std::fabs(s - std::sin(GetPositivPhi(a - 3 * Pi2))), 4e-19L) << static_cast<double>(a);
    }
    EXPECT_LE(worst, 4e-19L);  // two units in the last place of 1
}

// One row of angle and expected values. It has to be declared before the include that follows, so
// that tables read in there can use it, and their initialisers depend on this field order.
struct SinCosCase {
    const char* what;
    Extended angle, s, c;
};
#include "data/sincos_large.inc"

// Large angles: the fold by the stored 2pi would be off by 1e-19 per turn (1e20
// gave sine -0.7469 for -0.6453), so beyond its limit the exact reduction answers.
TEST(Geobase, SinCosOfLargeAnglesAgreesWithExactValues) {
    for (const auto& c : kLargeAngles) {
        SCOPED_TRACE(c.what);
        // 7 can be neither a sine nor a cosine, so an output that SinCos left unwritten would fail
        // the comparisons.
        Extended s = 7, co = 7;
        SinCos(c.angle, s, co);
        // the fold's own drift just below its limit, the last bit beyond it
        const Extended tol = std::fabs(c.angle) < 65536 ? 2e-15L : 2e-18L;
        EXPECT_NEAR(static_cast<double>(s), static_cast<double>(c.s), static_cast<double>(tol));
        EXPECT_NEAR(static_cast<double>(co), static_cast<double>(c.c), static_cast<double>(tol));
        // The checks in double above cannot resolve 2e-18, as doubles just below 1 are 1.1e-16
        // apart. The same differences are taken again in Extended to hold the tight bound.
        EXPECT_LE(std::fabs(s - c.s), tol);
        EXPECT_LE(std::fabs(co - c.c), tol);
    }
    // An undefined angle must overwrite both outputs with NaN, not just one of them.
    for (Extended bad : {kNaN, -kNaN, kInf, -kInf}) {
        Extended s = 7, co = 7;
        SinCos(bad, s, co);
        EXPECT_TRUE(std::isnan(s) && std::isnan(co)) << static_cast<double>(bad);
    }
    // Quarter turns stay exact out there too.
    for (const auto& c : kLargeQuarters) {
        SCOPED_TRACE(c.what);
        Extended s = 7, co = 7;
        SinCos(c.angle, s, co);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(co, c.c);
    }
}

TEST(Geobase, SinCosIsExactAtQuadrants) {
    struct Case { const char* what; Extended angle, s, c; };
    // Angles within the tolerance of a quarter turn must give exactly 0, 1 or -1. The double pi/2
    // is about 6e-17 away from the Extended one, and a plain cosine would return that remainder
    // instead of 0.
    const Case kCases[] = {
        {"zero", 0, 0, 1},
        {"pi/2", kPi / 2, 1, 0},
        {"pi", kPi, 0, -1},
        {"3pi/2", 1.5L * kPi, -1, 0},
        {"-pi/2 folds to 3pi/2", -kPi / 2, -1, 0},
        {"2pi", Pi2, 0, 1},
        {"just past 2pi", Pi2 + 1e-13L, 0, 1},
        {"pi/2 from degrees", 90 * GradPi, 1, 0},
        {"-270 degrees", -270 * GradPi, 1, 0},
        {"double pi/2", static_cast<Extended>(M_PI / 2), 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Extended s = 7, co = 7;
        SinCos(c.angle, s, co);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(co, c.c);
    }
    Extended s, c;
    // Away from the quarter turns no snapping may interfere: for 0.5 the result equals the
    // library's to the last bit.
    SinCos(0.5L, s, c);
    EXPECT_EQ(s, std::sin(0.5L));
    EXPECT_EQ(c, std::cos(0.5L));
    // Axis-parallel geometry stays axis-parallel.
    EXPECT_EQ(RotVektor(kPi / 2, Vektor(10, 0, 3)), Vektor(0, 10, 3));
    EXPECT_EQ(Polar2Kart(5, kPi), Vektor(-5, 0, 0));
    // Turns about the second point in XY and keeps the height: the offset (2, 0) becomes (-2, 0),
    // so x goes from 12 to 8, and z stays 1 although the centre has z = 0.
    EXPECT_EQ(DrehVektor(kPi, Vektor(12, 2, 1), Vektor(10, 2, 0)), Vektor(8, 2, 1));
    EXPECT_EQ(AddPolar(Vektor(1, 1, 1), 2, 1.5L * kPi), Vektor(1, -1, 1));
    // SubPolar takes the polar step away: 2 at angle 0 is (2, 0), so x goes from 1 to -1.
    EXPECT_EQ(SubPolar(Vektor(1, 1, 1), 2, 0), Vektor(-1, 1, 1));
}

TEST(Geobase, ATanAndAngles) {
    // The first argument is y and the second x, as in atan2. The origin has no direction and
    // yields 0. A negative zero must not flip the result, although atan2 would return -pi for (-0,
    // -1).
    EXPECT_EQ(ATan(0, 0), 0);
    EXPECT_EQ(ATan(-1, 0), -Pi05);
    EXPECT_EQ(ATan(1, 0), Pi05);
    EXPECT_EQ(ATan(1, -0.0L), Pi05);
    EXPECT_EQ(ATan(-0.0L, -1), kPi);  // never -pi
    // Here x comes first, the reverse of ATan: (-1, 0) is the negative x axis and gives pi.
    EXPECT_EQ(Polar(-1, 0), kPi);
    // The direction from the first point to the second: (1, 1) to (1, 0) points straight down.
    EXPECT_EQ(GetAngle(Vektor(1, 1, 0), Vektor(1, 0, 0)), -Pi05);
    // The angle of the second vector minus that of the first, -pi/2 - pi/2 = -pi. The result is
    // not folded to plus pi.
    EXPECT_NEAR(static_cast<double>(WinkelVektor(Vektor(0, 1, 0), Vektor(0, -1, 0))), -M_PI, 1e-15);
    EXPECT_NEAR(static_cast<double>(VektorWinkel(Vektor(1, 1, 0))), M_PI / 4, 1e-15);
}

TEST(Geobase, GetArcIsNeverAFullTurn) {
    const TVektor M = Vektor(0, 0, 0);
    const TVektor E = Vektor(10, 0, 0), N = Vektor(0, 10, 0), W = Vektor(-10, 0, 0), S = Vektor(0, -10, 0);
    struct Case { const char* what; TVektor from, to; bool cw; Extended sweep; };
    // The sign of the sweep follows the sense: counter-clockwise is 0 or more, clockwise 0 or
    // less. E to N is a quarter turn one way and pi/2 - 2 pi = -1.5 pi the other. W to S starts at
    // pi and ends at -pi/2, so a turn has to be added to -1.5 pi to get pi/2. Equal points give 0
    // in both senses.
    const Case kCases[] = {
        {"same point ccw", E, E, false, 0},
        {"same point cw", E, E, true, 0},
        {"half circle ccw", E, W, false, kPi},
        {"half circle cw", E, W, true, -kPi},
        {"quarter ccw", E, N, false, kPi / 2},
        {"three quarters cw", E, N, true, -1.5L * kPi},
        {"across the seam ccw", S, E, false, kPi / 2},
        {"across the seam cw", E, S, true, -kPi / 2},
        {"starting on the negative x axis", W, S, false, kPi / 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Extended a = GetArc(c.from, c.to, M, c.cw);
        EXPECT_NEAR(static_cast<double>(a), static_cast<double>(c.sweep), 1e-15);
        // The open end at a full turn matters to callers that tell an empty arc from a whole one
        // by the sweep.
        EXPECT_TRUE(c.cw ? (a <= 0 && a > -Pi2) : (a >= 0 && a < Pi2));
    }
    // A sweep one rounding error short of a turn is no sweep.
    TVektor below = Vektor(10, -1e-19L, 0);
    // The end point lies at an angle of about -1e-20. Adding a turn rounds to exactly Pi2, since
    // neighbouring values there are 4e-19 apart, and that result would break the rule of less than
    // one turn.
    Extended a = GetArc(E, below, M, false);
    EXPECT_TRUE(a >= 0 && a < Pi2);
    // Unlike GetArc no sense is given; the result is the short way with its sign, so E to S is
    // -pi/2 and not 1.5 pi.
    EXPECT_NEAR(static_cast<double>(GetDeltaArc(E, S, M)), -M_PI / 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(GetDeltaArc(E, N, M)), M_PI / 2, 1e-15);
}

TEST(Geobase, GetDirection) {
    struct Case { Extended a; int32_t d; };
    // The angle is folded and then matched with a tolerance: -1e-13 still counts as 0, while 1e-9
    // beyond pi/2 is no axis direction and gives -1.
    const Case kCases[] = {{0, dtRechts}, {kPi / 2, dtOben}, {kPi, dtLinks}, {-kPi / 2, dtUnten},
                           {1.5L * kPi, dtUnten}, {Pi2, dtRechts}, {-1e-13L, dtRechts}, {5 * kPi / 2, dtOben},
                           {-kPi, dtLinks}, {0.3L, -1}, {kPi / 2 + 1e-9L, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<double>(c.a));
        EXPECT_EQ(GetDirection(c.a), c.d);
    }
}

TEST(Geobase, TurnCodesAreUndoneByTheirNegatives) {
    const TVektor v = Vektor(1, 2, 3);
    struct Case { int32_t code; TVektor turned; };
    // Codes 1 to 3 are quarter turns whose sign gives the sense, 11 to 13 mirror (11 negates y, 12
    // x, 13 z) and 21 to 23 are half turns. Other codes, such as 7, 14 or -24, leave the vector as
    // it is.
    const Case kCases[] = {
        {1, {1, -3, 2}},   {-1, {1, 3, -2}},   {2, {-3, 2, 1}},   {-2, {3, 2, -1}},
        {3, {-2, 1, 3}},   {-3, {2, -1, 3}},   {11, {1, -2, 3}},  {12, {-1, 2, 3}},
        {13, {1, 2, -3}},  {21, {1, -2, -3}},  {-21, {1, -2, -3}}, {22, {-1, 2, -3}},
        {-22, {-1, 2, -3}}, {23, {-1, -2, 3}}, {-23, {-1, -2, 3}}, {0, {1, 2, 3}},
        {-11, {1, -2, 3}}, {-12, {-1, 2, 3}}, {-13, {1, 2, -3}}, {7, {1, 2, 3}},
        {14, {1, 2, 3}},   {-24, {1, 2, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TurnVektor(c.code, v), c.turned);
        // Mirrors and half turns are their own inverse, so for them the sign of the code does not
        // matter; for quarter turns it has to.
        EXPECT_EQ(TurnVektor(-c.code, TurnVektor(c.code, v)), v);
    }
    // Quarter turns are exact rotations by 90 degrees about their axis (code 2 turns
    // the other way round Y); half turns are rotations by 180 degrees.
    const int32_t sense[4] = {0, 1, -1, 1};
    for (int32_t axis = 1; axis <= 3; ++axis) {
        SCOPED_TRACE(axis);
        // DrehVektor3D reads a negative axis as turning the other way, so for axis 2 the call
        // becomes axis -2: (1, 2, 3) goes to (-3, 2, 1).
        EXPECT_EQ(TurnVektor(axis, v), DrehVektor3D(sense[axis] * axis, kPi / 2, v));
        EXPECT_EQ(TurnVektor(-axis, v), DrehVektor3D(-sense[axis] * axis, kPi / 2, v));
        EXPECT_EQ(TurnVektor(20 + axis, v), DrehVektor3D(axis, kPi, v));
    }
}

TEST(Geobase, FaceTable) {
    // turn is the code for TurnVektor that brings +Z to the face normal, rot the axis that
    // SideRotVektor turns about first, with the sign as its sense. These two differ on faces 0 and
    // 5.
    struct Row { TVektor normal, u, v; int32_t turn, rot; TVektor fromFace; Extended grad; };
    const Row kRows[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 2, {0, 0, -1}, 0},
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 2, 2, {1, 0, 0}, 0},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1, {0, 1, 0}, 90},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -2, -2, {-1, 0, 0}, 180},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, -1, -1, {0, -1, 0}, 270},
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 21, -2, {0, 0, 1}, 360},
    };
    for (int32_t side = 0; side < 6; ++side) {
        SCOPED_TRACE(side);
        const Row& r = kRows[side];
        EXPECT_EQ(GetSideVektor(side), r.normal);
        TVektor u, v;
        GetConjugates(side, u, v);
        EXPECT_EQ(u, r.u);
        EXPECT_EQ(v, r.v);
        EXPECT_EQ(GetTurnAxis(side), r.turn);
        EXPECT_EQ(VektorFromFace(side), r.fromFace);
        // A direction is a face number with the sign changed, hence the minus.
        EXPECT_EQ(VektorFromDirection(-side), r.fromFace);
        EXPECT_EQ(GradFromFace(side), r.grad);
        // The table is a right-handed frame per face, and undoing the turn brings the normal to +Z.
        EXPECT_EQ(VektorProdukt(u, v), r.normal);
        EXPECT_EQ(VektorFromFace(side), MultVektor(-1, r.normal));
        // Example for face 1: code -2 maps (x, y, z) to (z, y, -x), so the normal (-1, 0, 0)
        // becomes (0, 0, 1).
        EXPECT_EQ(TurnVektor(-r.turn, r.normal), Vektor(0, 0, 1));
        TPolar p = GetSidePolar(side);
        ExpectNear(Polar2Kart3D(p), r.normal);
        // SideRotVektor turns about the side's axis first, then about Z.
        TVektor w = Vektor(1, 2, 3);
        EXPECT_EQ(SideRotVektor(side, 0.3L, 0.7L, w), DrehVektor3D(3, 0.7L, DrehVektor3D(r.rot, 0.3L, w)));
    }
    // Unknown faces are treated in two ways. GetTurnAxis, GetConjugates and VektorFromFace answer
    // quietly with 0, untouched outputs or the zero vector; GetSideVektor, GetSidePolar and
    // SideRotVektor raise ERangeError. Callers may depend on either.
    EXPECT_EQ(GetTurnAxis(6), 0);
    EXPECT_EQ(GetTurnAxis(-1), 0);
    EXPECT_THROW(GetSideVektor(6), ERangeError);
    EXPECT_THROW(GetSideVektor(-1), ERangeError);
    EXPECT_THROW(GetSidePolar(9), ERangeError);
    EXPECT_THROW(SideRotVektor(6, 0, 0, Vektor(1, 0, 0)), ERangeError);
    TVektor u = Vektor(7, 7, 7), v = u;
    GetConjugates(6, u, v);
    EXPECT_EQ(u, Vektor(7, 7, 7));
    EXPECT_EQ(VektorFromFace(6), TVektor{});
    EXPECT_EQ(FaceFromDirection(-3), 3);
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; the result
    // stops at INT32_MAX.
    EXPECT_EQ(FaceFromDirection(INT32_MIN), INT32_MAX);
    EXPECT_EQ(GradFromDirection(-4), 270);
    // No range check here: (-1 - 1) * 90 = -180, the same rule that gives faces 1 to 5 their 0 to
    // 360. Face 0 is the exception with 0 instead of -90.
    EXPECT_EQ(GradFromFace(-1), -180);
    // Face 0 turns about Y first, and a quarter turn about Y carries +Z to +X.
    EXPECT_EQ(SideRotVektor(0, kPi / 2, 0, Vektor(0, 0, 1)), Vektor(1, 0, 0));
}

TEST(Geobase, SideDepthAndPlaneComponents) {
    const TVektor a = Vektor(1, 2, 3), b = Vektor(4, 6, 9);
    struct Row { int32_t side; TVektor added; Extended depth; TVektor set; };
    // Depth counts upwards along the axis for faces 0 to 2 and downwards for 3 to 5. For face 3,
    // adding 10 to x = 1 gives -9, and the depth from x = 1 to x = 4 is -3. The last column is b
    // with the coordinate along the face's axis taken from a. Sides outside 0 to 5 change nothing
    // and report depth 0.
    const Row kRows[] = {
        {0, {1, 2, 13}, 6, {4, 6, 3}},  {1, {11, 2, 3}, 3, {1, 6, 9}},  {2, {1, 12, 3}, 4, {4, 2, 9}},
        {3, {-9, 2, 3}, -3, {1, 6, 9}}, {4, {1, -8, 3}, -4, {4, 2, 9}}, {5, {1, 2, -7}, -6, {4, 6, 3}},
        {6, {1, 2, 3}, 0, {4, 6, 9}},   {-1, {1, 2, 3}, 0, {4, 6, 9}},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.side);
        EXPECT_EQ(SideAddDepth(r.side, a, 10), r.added);
        EXPECT_EQ(SideGetDepth(r.side, a, b), r.depth);
        EXPECT_EQ(SetVektorSide(r.side, a, b), r.set);
        // Adding a depth and measuring it must cancel out on real faces. Unknown sides are left
        // out because they ignore the depth added.
        if (r.side >= 0 && r.side <= 5) {
            EXPECT_EQ(SideGetDepth(r.side, a, SideAddDepth(r.side, a, 2.5L)), 2.5L);
        }
    }
    // EqualP looks at the face's plane only; unknown sides compare all three.
    const TVektor p = Vektor(0, 0, 0), qx = Vektor(1, 0, 0), qy = Vektor(0, 1, 0), qz = Vektor(0, 0, 1);
    EXPECT_TRUE(EqualP(0, p, qz, 0.5L));
    EXPECT_FALSE(EqualP(0, p, qx, 0.5L));
    EXPECT_TRUE(EqualP(1, p, qx, 0.5L));
    EXPECT_FALSE(EqualP(3, p, qy, 0.5L));
    EXPECT_TRUE(EqualP(2, p, qy, 0.5L));
    EXPECT_FALSE(EqualP(4, p, qz, 0.5L));
    EXPECT_TRUE(EqualP(5, p, qz, 0.5L));
    EXPECT_FALSE(EqualP(6, p, qz, 0.5L));
    EXPECT_FALSE(EqualP(-1, p, qz, 0.5L));
    // Each component is compared by itself: three differences of 0.4 pass a tolerance of 0.5
    // although the points are 0.69 apart.
    EXPECT_TRUE(EqualP(-1, p, Vektor(0.4L, 0.4L, 0.4L), 0.5L));
}

TEST(Geobase, SplitDirectionAndMarkedDirections) {
    Extended a1, a2;
    // The first angle is the heading in XY, the second the tilt away from +Z. (1, 0, 1) has
    // heading 0 and tilt 45; a vector lying in the plane has tilt 90.
    SplitDirection(0, Vektor(1, 0, 1), a1, a2);
    EXPECT_NEAR(static_cast<double>(a1), 0, 1e-12);
    EXPECT_NEAR(static_cast<double>(a2), 45, 1e-12);
    // Measured from +Z this vector would be tilted by 135 degrees.
    SplitDirection(5, Vektor(1, 0, -1), a1, a2);
    EXPECT_NEAR(static_cast<double>(a2), 45, 1e-12);  // negated on the bottom face
    SplitDirection(0, Vektor(0, 1, 0), a1, a2);
    EXPECT_NEAR(static_cast<double>(a1), 90, 1e-12);
    EXPECT_NEAR(static_cast<double>(a2), 90, 1e-12);

    // The 2 in z marks the vector as an angle in the XY plane; x and y hold its cosine and sine.
    EXPECT_EQ(GradToVektor(90), Vektor(0, 1, 2));
    EXPECT_EQ(GradToVektor(-180), Vektor(-1, 0, 2));
    struct Case { TVektor v; Extended deg; };
    // A component of 2 or -2 names the axis, the other two in cyclic order give the angle, and -2
    // negates it. (-2, 0, 1) has its mark in x, so y = 0 and z = 1 make 90 degrees, negated to
    // -90. In (1, 2, 0) the pair is z = 0, x = 1, thus 90. Without a mark the plain XY angle is
    // taken.
    const Case kCases[] = {
        {{0, 1, 2}, 90},   {{1, 1, -2}, -45},  {{1, 2, 0}, 90},     {{1, -2, 1}, -45},
        {{2, 1, 0}, 0},    {{-2, 0, 1}, -90},  {{0.5L, 0.5L, 0}, 45}, {{-1, 0, 0}, 180},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Str(c.v));
        EXPECT_NEAR(static_cast<double>(VektorToGrad(c.v)), static_cast<double>(c.deg), 1e-12);
    }
    // The numbering follows the mirror codes of TurnVektor less 10: kind 1 negates y, not x.
    // Unknown kinds return the vector unchanged.
    EXPECT_EQ(GetMirDir(1, Vektor(1, 2, 3)), Vektor(1, -2, 3));
    EXPECT_EQ(GetMirDir(2, Vektor(1, 2, 3)), Vektor(-1, 2, 3));
    EXPECT_EQ(GetMirDir(3, Vektor(1, 2, 3)), Vektor(1, 2, -3));
    EXPECT_EQ(GetMirDir(4, Vektor(1, 2, 3)), Vektor(1, 2, 3));
}

TEST(Geobase, VectorArithmetic) {
    const TVektor a = Vektor(1, 2, 3), b = Vektor(4, -5, 6);
    EXPECT_EQ(AddVektor(a, b), Vektor(5, -3, 9));
    EXPECT_EQ(SubVektor(a, b), Vektor(-3, 7, -3));
    // The XY variants take z from the first vector, so the result is 3 here and not 9 or -3.
    EXPECT_EQ(AddVektorXY(a, b), Vektor(5, -3, 3));
    EXPECT_EQ(SubVektorXY(a, b), Vektor(-3, 7, 3));
    EXPECT_EQ(MultVektor(2, a), Vektor(2, 4, 6));
    EXPECT_EQ(MultVektorXY(2, a), Vektor(2, 4, 3));
    EXPECT_EQ(a + b, AddVektor(a, b));
    EXPECT_EQ(a - b, SubVektor(a, b));
    EXPECT_EQ(2 * a, MultVektor(2, a));
    EXPECT_EQ(PermutatePlus(a), Vektor(3, 1, 2));
    EXPECT_EQ(PermutateMinus(a), Vektor(2, 3, 1));
    // SkalarProdukt leaves z out: 1*4 + 2*(-5) = -6. With 3*6 = 18 added the 3D form gives 12.
    // AbsVektor and AbsVektor3D differ in the same way, 5 against 13.
    EXPECT_EQ(SkalarProdukt(a, b), -6);
    EXPECT_EQ(SkalarProdukt3D(a, b), 12);
    EXPECT_EQ(VektorProdukt(a, b), Vektor(27, 6, -13));
    EXPECT_EQ(MatrixVektorProdukt(Vektor(1, 0, 0), Vektor(0, 0, 1), Vektor(0, 1, 0), a), Vektor(1, 3, 2));
    EXPECT_EQ(AbsVektor(Vektor(3, 4, 12)), 5);
    EXPECT_EQ(AbsVektor3D(Vektor(3, 4, 12)), 13);
    EXPECT_EQ(MinPoint(a, b), Vektor(1, -5, 3));
    EXPECT_EQ(MaxPoint(a, b), Vektor(4, 2, 6));
    TVektor s = b, t = a;
    // Sorting works per component, so the results are the corners of the enclosing box and need
    // not equal either input: y moves across while x and z stay.
    SortVektor(s, t);
    EXPECT_EQ(s, Vektor(1, -5, 3));
    EXPECT_EQ(t, Vektor(4, 2, 6));
    SwapVektor(s, t);
    EXPECT_EQ(s, Vektor(4, 2, 6));
    EXPECT_EQ(MidPoint(a, b), Vektor(2.5L, -1.5L, 4.5L));
    // The factor may exceed 1 and then runs past the second point: 1 + 2*(4 - 1) = 7.
    EXPECT_EQ(MovePointOnLine(a, b, 2), Vektor(7, -12, 9));
    EXPECT_EQ(GetAxisVektor(2, 5), Vektor(0, 5, 0));
    EXPECT_EQ(GetAxisVektor(4, 5), TVektor{});
    Extended x = 9, y = 9, z = 9;
    GetAxisVektorCom(3, -1, x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, -1);
    EXPECT_EQ(Projection(Vektor(1, 1, 2)), Vektor(2, 0, 0));
    // The XY part is scaled by cos(pi/6) and turned to +Y by the first angle; the height becomes 4
    // * sin(pi/6) = 2.
    ExpectNear(SchwenkVektor(Vektor(1, 0, 4), kPi / 2, kPi / 6), Vektor(0, std::cos(kPi / 6), 2), 1e-15L);
}

TEST(Geobase, RotationsAboutTheAxes) {
    const TVektor v = Vektor(1, 2, 3);
    const Extended a = 0.4L, s = std::sin(a), c = std::cos(a);
    // Right-handed rotations written out component by component; the minus sign sits in x for axes
    // 2 and 3 in different places, which is what a mix-up would change.
    ExpectNear(DrehVektor3D(1, a, v), Vektor(1, c * 2 - s * 3, s * 2 + c * 3));
    ExpectNear(DrehVektor3D(2, a, v), Vektor(c * 1 + s * 3, 2, -s * 1 + c * 3));
    ExpectNear(DrehVektor3D(3, a, v), Vektor(c * 1 - s * 2, s * 1 + c * 2, 3));
    ExpectNear(DrehVektor3D(-3, a, v), DrehVektor3D(3, -a, v));
    EXPECT_EQ(DrehVektor3D(0, a, v), v);  // no such axis: unchanged
    EXPECT_EQ(DrehVektor3D(4, a, v), v);
    // The magnitude of this axis number cannot be formed in 32 bits, so it must be handled as an
    // unknown axis without overflowing.
    EXPECT_EQ(DrehVektor3D(INT32_MIN, a, v), v);
}

TEST(Geobase, DegenerateInputsHaveFallbacks) {
    // Vectors this short have no usable direction and become zero. Note that the limit lies above
    // 5e-9, far coarser than the 1e-12 used elsewhere.
    EXPECT_EQ(VektorNormalize(Vektor(0, 0, 5e-9L)), TVektor{});
    ExpectNear(VektorNormalize(Vektor(3, 0, 4)), Vektor(0.6L, 0, 0.8L));

    TPolar p = Kart2Polar3D(TVektor{});
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.phi, 0);
    EXPECT_EQ(p.rho, 0);
    // rho is measured from +Z: pi straight down and pi/2 in the plane. phi is the heading in XY.
    p = Kart2Polar3D(Vektor(0, 0, -5));
    EXPECT_EQ(p.r, 5);
    EXPECT_NEAR(static_cast<double>(p.rho), M_PI, 1e-15);
    p = Kart2Polar3D(Vektor(1, 1, 0));
    EXPECT_NEAR(static_cast<double>(p.phi), M_PI / 4, 1e-15);
    EXPECT_NEAR(static_cast<double>(p.rho), M_PI / 2, 1e-15);
    ExpectNear(Polar2Kart3D(Kart2Polar3D(Vektor(-2, 3, 4))), Vektor(-2, 3, 4), 1e-15L);

    EXPECT_EQ(ParallelProjektion(Vektor(1, 1, 0), Vektor(1, 2, 3)), Vektor(1, 2, 3));  // D in the plane
    EXPECT_EQ(ParallelProjektion(Vektor(1, 1, 1), Vektor(1, 2, 0)), Vektor(1, 2, 0));
    // The point moves by z / D.z = 2 / 4 = 0.5 of the direction, added in x and y: 1 + 0.5 = 1.5
    // and 2 + 1 = 3, with z set to 0. A direction without z would divide by zero, so the point is
    // returned unchanged.
    EXPECT_EQ(ParallelProjektion(Vektor(1, 2, 4), Vektor(1, 2, 2)), Vektor(1.5L, 3, 0));

    EXPECT_EQ(ScaleVektorTo(Vektor(5, 5, 1), Vektor(5, 5, 0), 3), Vektor(5, 5, 0));  // no direction: Base
    // The length is measured in XY: the offset (3, 4, 4) has length 5 there, the factor is 10 / 5
    // = 2, and z is scaled along with it to 8.
    EXPECT_EQ(ScaleVektorTo(Vektor(8, 9, 4), Vektor(5, 5, 0), 10), Vektor(11, 13, 8));

    EXPECT_EQ(LotpunktKreis(Vektor(3, 4, 0), Vektor(3, 4, 1), 5), Vektor(3, 4, 1));
    EXPECT_EQ(LotpunktKreis(Vektor(6, 8, 2), Vektor(0, 0, 0), 0), Vektor(0, 0, 0));
    // The point is pulled onto the circle along its ray, (6, 8) at distance 10 to (3, 4) at 5, and
    // keeps its own height. From the centre or for radius 0 there is no ray, and the centre itself
    // comes back.
    EXPECT_EQ(LotpunktKreis(Vektor(6, 8, 2), Vektor(0, 0, 0), 5), Vektor(3, 4, 2));

    // The two points differ in z alone, so the line has no direction in XY and no side to move to;
    // both stay where they are.
    TVektor p0 = Vektor(1, 1, 0), p1 = Vektor(1, 1, 5);
    Parallele(p0, p1, 3);
    EXPECT_EQ(p0, Vektor(1, 1, 0));
    // With a = b = 0 there is no line, and c must be ignored rather than reported as a distance.
    EXPECT_EQ(AbstandGerade(Vektor(1, 1, 0), 0, 0, 5), 0);
    EXPECT_EQ(LotpunktGerade(Vektor(1, 1, 0), 0, 0, 5), Vektor(1, 1, 0));

    // Parallel base vectors span no plane. The function says so with false and leaves S alone,
    // which the preset 7 shows.
    Extended S = 7, T = 7;
    EXPECT_FALSE(BaseCoordinates(Vektor(1, 1, 1), Vektor(1, 0, 0), Vektor(2, 0, 0), S, T));
    EXPECT_EQ(S, 7);
    // Solves P = S*A + T*B: y gives T = 3, and then x gives S = 2 - 3 = -1.
    EXPECT_TRUE(BaseCoordinates(Vektor(2, 3, 0), Vektor(1, 0, 0), Vektor(1, 1, 0), S, T));
    EXPECT_NEAR(static_cast<double>(S), -1, 1e-15);
    EXPECT_NEAR(static_cast<double>(T), 3, 1e-15);
}

TEST(Geobase, LinesInNormalForm) {
    Extended a, b, c;
    Pts2Ger(0, 0, 10, 0, a, b, c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(AbstandGerade(Vektor(3, 2, 0), a, b, c), 2);  // left is positive
    // (a, b) is the unit normal to the left of the direction: for (3, 4) that is (-4, 3) / 5.
    // Putting a point into a*x + b*y + c then yields the signed distance directly, here -0.8*4 -
    // 0.6*3 = -5, on the right.
    Vektor2Ger(Vektor(0, 0, 0), Vektor(3, 4, 0), a, b, c);
    EXPECT_NEAR(static_cast<double>(a), -0.8, 1e-15);
    EXPECT_NEAR(static_cast<double>(b), 0.6, 1e-15);
    EXPECT_NEAR(static_cast<double>(AbstandGerade(Vektor(4, -3, 0), a, b, c)), -5, 1e-15);
    // The foot point keeps the height of the point, not that of the line.
    ExpectNear(LotpunktGerade(Vektor(4, -3, 7), a, b, c), Vektor(0, 0, 7), 1e-15L);
    Pts2Ger(1, 1, 1, 1, a, b, c);  // coinciding points: left unnormalised
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);

    TVektor p0 = Vektor(0, 0, 1), p1 = Vektor(10, 0, 2);
    Parallele(p0, p1, 2);
    EXPECT_EQ(p0, Vektor(0, 2, 1));
    EXPECT_EQ(p1, Vektor(10, 2, 2));
    // Positive distances go to the left, and the points are changed in place, so this move starts
    // from y = 2 and ends at -2.
    Parallele(p0, p1, -4);
    EXPECT_EQ(p0, Vektor(0, -2, 1));

    // Distance to the circle line with a sign, negative inside: 5 - 10 = -5.
    EXPECT_EQ(AbstandKreis(Vektor(3, 4, 0), TVektor{}, 10), -5);
    EXPECT_EQ(Abstand(Vektor(0, 0, 0), Vektor(3, 4, 100)), 5);
    EXPECT_EQ(Abstand3(Vektor(0, 0, 0), Vektor(3, 4, 12)), 13);
}

// Expected distances: shapely Point.distance(LineString) (see the comment in each table).
TEST(Geobase, DistLineAgainstShapely) {
    struct Case { TVektor a, b, p; Extended d; };
    // Points whose foot falls outside the segment are measured to the nearer end: (-3, 4) to the
    // origin is 5, and (1, 20) to (0, 10) is sqrt(101). For (0, 5) against (1, 1)-(4, 5) the cross
    // product 16 over the length 5 gives 3.2.
    const Case kCases[] = {
        {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 3},
        {{0, 0, 0}, {10, 0, 0}, {-3, 4, 0}, 5},
        {{0, 0, 0}, {10, 0, 0}, {13, -4, 0}, 5},
        {{1, 1, 0}, {4, 5, 0}, {0, 5, 0}, 3.2L},
        {{1, 1, 0}, {4, 5, 0}, {2.5L, 3, 0}, 0},
        {{2, 2, 0}, {2, 2, 0}, {5, 6, 0}, 5},  // degenerate segment: distance to A
        {{0, 0, 0}, {0, 10, 0}, {1, 20, 0}, 10.0498756211209L},
        {{0, 0, 0}, {0, 10, 0}, {-2, 7, 0}, 2},
        {{-3, -1, 0}, {7, 2.5L, 0}, {1, 6, 0}, 5.2856067956497L},
        {{5, 5, 0}, {-5, -3, 0}, {0, -4, 0}, 3.90434404721515L},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Str(c.a) + Str(c.b) + Str(c.p));
        EXPECT_NEAR(static_cast<double>(DistLine(c.p, c.a, c.b)), static_cast<double>(c.d), 1e-12);
    }
}

// Expected distances: shapely distance to the arc sampled at 200001 points.
TEST(Geobase, DistArcAgainstSampledArcs) {
    struct Case { TVektor m, a; Extended sweep; TVektor p; Extended d; };
    // The sign of the sweep is its sense. Seen from the centre, a point within the sweep has
    // distance | |P - M| - r |, for (5, 5) 10 - 7.0710678; outside it the nearer end counts, for
    // (3, 4) and the downward quarter the start, sqrt(49 + 16).
    const Case kCases[] = {
        {{0, 0, 0}, {10, 0, 0}, kPi / 2, {5, 5, 0}, 2.92893219L},
        {{0, 0, 0}, {10, 0, 0}, kPi / 2, {-5, -5, 0}, 15.8113883L},
        {{0, 0, 0}, {10, 0, 0}, kPi / 2, {12, -1, 0}, 2.23606798L},
        {{0, 0, 0}, {10, 0, 0}, -kPi / 2, {3, -4, 0}, 5},
        {{0, 0, 0}, {10, 0, 0}, -kPi / 2, {3, 4, 0}, 8.06225775L},
        {{1, 2, 0}, {4, 6, 0}, kPi, {1, 2, 0}, 5},
        {{1, 2, 0}, {4, 6, 0}, 3.5L, {-6, 2, 0}, 2},
        {{0, 0, 0}, {0, 5, 0}, -4.0L, {8, 8, 0}, 6.3137085L},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Str(c.m) + Str(c.a) + FloatToStr(c.sweep) + Str(c.p));
        // The expected values are given to about nine digits, hence the wider tolerance.
        EXPECT_NEAR(static_cast<double>(DistArc(c.p, c.m, c.a, c.sweep)), static_cast<double>(c.d), 1e-7);
    }
    EXPECT_EQ(DistArc(Vektor(3, 4, 0), Vektor(0, 0, 0), Vektor(0, 0, 0), 1), 5);  // no radius
}

TEST(Geobase, PointTests) {
    EXPECT_TRUE(InRect(Vektor(5, 5, 99), Vektor(10, 10, 0), Vektor(0, 0, 0), 0));
    EXPECT_FALSE(InRect(Vektor(10.2L, 5, 0), Vektor(10, 10, 0), Vektor(0, 0, 0), 0.1L));
    // The tolerance is strict across the line, so a distance equal to it fails. Along the line the
    // segment ends count, as the point at x = 11 shows.
    EXPECT_TRUE(InALine(Vektor(5, 0.05L, 0), Vektor(0, 0, 0), Vektor(10, 0, 0), 0.1L));
    EXPECT_FALSE(InALine(Vektor(5, 0.1L, 0), Vektor(0, 0, 0), Vektor(10, 0, 0), 0.1L));
    EXPECT_FALSE(InALine(Vektor(11, 0, 0), Vektor(0, 0, 0), Vektor(10, 0, 0), 0.1L));

    const TVektor M = TVektor{}, E = Vektor(10, 0, 0), N = Vektor(0, 10, 0);
    const TVektor NE = Polar2Kart(10, kPi / 4), SW = Polar2Kart(10, -3 * kPi / 4);
    EXPECT_TRUE(InAnArc(NE, E, N, M, 1e-6L, false));
    EXPECT_FALSE(InAnArc(SW, E, N, M, 1e-6L, false));
    EXPECT_TRUE(InAnArc(SW, E, N, M, 1e-6L, true));  // the clockwise arc from E to N
    EXPECT_FALSE(InAnArc(NE, E, N, M, 1e-6L, true));
    EXPECT_FALSE(InAnArc(Vektor(5, 5, 0), E, N, M, 1e-6L, false));  // off the circle
    EXPECT_TRUE(InAnArc(E, E, N, M, 1e-6L, false));
    EXPECT_TRUE(InAnArc(N, E, N, M, 1e-6L, false));
    // Tolerance acts on arc length: 0.05 mm past the end point.
    EXPECT_TRUE(InAnArc(Polar2Kart(10, kPi / 2 + 0.005L), E, N, M, 0.1L, false));
    // 0.02 rad at radius 10 is an arc length of 0.2, twice the tolerance.
    EXPECT_FALSE(InAnArc(Polar2Kart(10, kPi / 2 + 0.02L), E, N, M, 0.1L, false));
    // Start = end: a full circle.
    EXPECT_TRUE(InAnArc(SW, E, E, M, 1e-6L, false));

    const TVektor poly[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    EXPECT_FALSE(InPolygon(Vektor(5, 5, 0), poly, 0.1L));
}

namespace {

// The hold test of an arc by its angles: on the circle (the first point's
// radius) within the tolerance, and from the start counter-clockwise no farther
// than the end plus the tolerance as arc length.
bool HoldsByAngles(const TVektor& p, const TVektor& pa, const TVektor& pe, const TVektor& m, Extended eps,
                   bool cw) {
    // A clockwise arc from pa to pe covers the same points as the counter-clockwise one from pe to
    // pa, so swapping the ends leaves a single sense to deal with.
    const TVektor& from = cw ? pe : pa;
    const TVektor& to = cw ? pa : pe;
    const Extended r = Abstand(m, pa);
    Extended aS = GetAngle(m, from), aE = GetAngle(m, to);
    // Makes the end lie ahead of the start. Equal ends satisfy <= as well and become a full
    // circle, the opposite of GetArc, which gives 0 for them.
    if (aE <= aS) aE += Pi2;
    if (!EqualF(Abstand(m, p), r, eps)) return false;
    Extended aP = GetAngle(m, p);
    // A point a hair before the start is thereby nearly a whole turn ahead. With start 0.1 and end
    // 1, a point at 0.09 becomes 6.37 and falls outside, so the tolerance extends the arc at its
    // end.
    if (aP < aS) aP += Pi2;
    // Multiplying by the radius turns angles into arc lengths, which is the unit of eps.
    return InRange(r * aP, r * aS, r * aE, eps);
}

}  // namespace

TEST(Geobase, ArcHoldTestAgreesWithTheAnglesNearEveryThreshold) {
    // Points at and around both ends (within, at and just beyond the tolerance
    // as an angle), opposite the ends, anywhere, on and off the circle; arcs of
    // every length, both senses, equal and nearly equal ends.
    test::TSeededUniform uniform{4711};
    // Far from the origin coordinates lose digits: around 2e6 neighbouring Extended values are
    // about 1e-13 apart, which disturbs the radius and the angles.
    const TVektor centres[] = {Vektor(0, 0, 0), Vektor(123.456L, -78.9L, 0), Vektor(1e6L + 0.3L, -2e6L, 0)};
    int failures = 0;
    // Stops after ten mismatches, so that a broken comparison does not flood the log.
    for (int round = 0; round < 40000 && failures < 10; ++round) {
        const TVektor m = centres[round % 3];
        const Extended r = uniform.Pick({0.004L, 0.5L, 6.26L, 400, 1e4L});
        const Extended eps = uniform.Pick({0.01L, 0.001L, 1e-8L});
        // The tolerance as an angle. It can be large: 0.01 at radius 0.004 is 2.5 rad, well over a
        // third of a turn.
        const Extended tol = eps / r;
        const Extended a0 = uniform() * 2 * Pi2 - Pi2;
        // Sweeps of 0 and 1e-10 at one end and 1e-10 short of a turn at the other are where the
        // choice between an empty gap and a full circle flips.
        const Extended sweep = uniform.Pick({uniform() * Pi2, kPi, 1e-10L, Pi2 - 1e-10L, 0, 2 * tol, uniform() * 0.1L});
        const Extended a1 = a0 + sweep;
        const TVektor pa = AddPolar(m, r, a0), pe = AddPolar(m, r, a1);
        Extended ap;
        // Each draw advances the generator, so adding, removing or reordering draws gives
        // different cases for the same seed.
        const Extended where = uniform();
        // The factors 1 - 1e-9 and 1 + 1e-9 put the point barely on either side of the tolerance.
        const Extended off = uniform.Pick({0, 1e-15L, 1e-10L, 0.5L * tol, (1 - 1e-9L) * tol, tol, (1 + 1e-9L) * tol, 2 * tol,
                                   1e-9L, 1e-3L});
        const Extended sign = uniform() < 0.5L ? 1 : -1;
        // Starts the split by place: draws below 0.3 go near the start, up to 0.6 near the end, up
        // to 0.75 opposite one of them, and the rest anywhere.
        if (where < 0.3L) ap = a0 + sign * off;
        else if (where < 0.6L) ap = a1 + sign * off;
        else if (where < 0.75L) ap = (uniform() < 0.5L ? a0 : a1) + kPi + sign * off;
        else ap = uniform() * Pi2;
        // Moves the point off the circle by less than, exactly and more than the tolerance, so the
        // radius check is exercised together with the angle check.
        const Extended rp = r + uniform.Pick({0, 0, 0, 0.5L * eps, -0.5L * eps, eps, 1.5L * eps});
        const TVektor p = AddPolar(m, rp, ap);
        for (const bool cw : {false, true}) {
            if (InAnArc(p, pa, pe, m, eps, cw) != HoldsByAngles(p, pa, pe, m, eps, cw)) {
                // The message names every drawn quantity; the centre follows from round % 3.
                ADD_FAILURE() << "round " << round << " cw " << cw << " r " << FloatToStr(r) << " eps "
                              << FloatToStr(eps) << " a0 " << FloatToStr(a0) << " sweep " << FloatToStr(sweep)
                              << " ap " << FloatToStr(ap) << " rp " << FloatToStr(rp);
                ++failures;
            }
        }
    }
}

TEST(Geobase, CCWOrientation) {
    struct Case { const char* what; TVektor p0, p1, p2; int32_t r; };
    // For points on one line the result tells their order: -1 when P0 lies between the others, 0
    // when P2 lies on the stretch from P0 to P1, and 1 when P2 lies beyond P1.
    const Case kCases[] = {
        {"counter-clockwise", {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, 1},
        {"clockwise", {0, 0, 0}, {10, 10, 0}, {10, 0, 0}, -1},
        {"collinear, P0 in the middle", {0, 0, 0}, {5, 5, 0}, {-5, -5, 0}, -1},
        {"collinear vertical, P0 in the middle", {0, 0, 0}, {0, 5, 0}, {0, -5, 0}, -1},
        {"collinear, P2 between P0 and P1", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, 0},
        {"collinear, P2 beyond P1", {0, 0, 0}, {10, 0, 0}, {15, 0, 0}, 1},
        {"P2 equals P1", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, 0},
        {"all equal", {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, 0},
        {"almost collinear counts as collinear", {0, 0, 0}, {1e-7L, 0, 0}, {2e-7L, 1e-7L, 0}, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CCW(c.p0, c.p1, c.p2), c.r);
    }
}

TEST(Geobase, Rectangles) {
    TFRect r = MakeFRect(Vektor(10, 0, 5), Vektor(0, 4, 1));
    EXPECT_EQ(r.P0, Vektor(10, 0, 5));  // not normalised
    NormalizeFRect(r);
    EXPECT_EQ(r.P0, Vektor(0, 0, 1));
    EXPECT_EQ(r.P1, Vektor(10, 4, 5));
    TFRect s = MakeFRect(Vektor(10, 4, 5), Vektor(0, 0, 1));
    // Scales about the centre in XY: centre (5, 2) with half sizes 5 and 2 becomes 5 - 10 = -5 to
    // 15 and -2 to 6. The corners come back in order, and z is sorted but not scaled.
    ScaleFRect(s, 2);
    EXPECT_EQ(s.P0, Vektor(-5, -2, 1));
    EXPECT_EQ(s.P1, Vektor(15, 6, 5));
    TFRect f = MakeFRect(Vektor(10, 4, 5), Vektor(0, 0, 1));
    FrameFRect(f, 1);
    EXPECT_EQ(f.P0, Vektor(-1, -1, 1));
    EXPECT_EQ(f.P1, Vektor(11, 5, 5));

    struct Case { const char* what; TFRect a, b; bool hit; };
    // The answer is false just when the rectangles are apart in X and in Y; an overlap or a touch
    // in one axis is enough for true. Corners may come in any order.
    const Case kCases[] = {
        {"overlapping", {{0, 0, 0}, {10, 10, 0}}, {{5, 5, 0}, {15, 15, 0}}, true},
        {"touching corner", {{0, 0, 0}, {10, 10, 0}}, {{10, 10, 0}, {20, 20, 0}}, true},
        {"corners in any order", {{10, 10, 0}, {0, 0, 0}}, {{15, 2, 0}, {8, 3, 0}}, true},
        {"overlap in x, far apart in y", {{0, 0, 0}, {10, 10, 0}}, {{5, 50, 0}, {15, 60, 0}}, true},
        {"overlap in y, far apart in x", {{0, 0, 0}, {10, 10, 0}}, {{50, 5, 0}, {60, 15, 0}}, true},
        {"touching in x only", {{0, 0, 0}, {10, 10, 0}}, {{10, 50, 0}, {20, 60, 0}}, true},
        {"apart in both", {{0, 0, 0}, {10, 10, 0}}, {{11, 11, 0}, {12, 12, 0}}, false},
        {"apart in both, corners in any order", {{10, 10, 0}, {0, 0, 0}}, {{-1, -1, 0}, {-5, -7, 0}}, false},
        {"inside", {{0, 0, 0}, {10, 10, 0}}, {{2, 2, 0}, {3, 3, 0}}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IntersectFRect(c.a, c.b), c.hit);
        EXPECT_EQ(IntersectFRect(c.b, c.a), c.hit);
    }

    // The sizes are half lengths. Corner 0 is (-4, -2) before turning; a quarter turn makes it (2,
    // -4), and adding the centre gives (12, 16). The others follow counter-clockwise, with the
    // height of the centre.
    auto corners = CalcRTasche(Vektor(10, 20, 3), 4, 2, kPi / 2);
    EXPECT_EQ(corners[0], Vektor(12, 16, 3));
    EXPECT_EQ(corners[1], Vektor(12, 24, 3));
    EXPECT_EQ(corners[2], Vektor(8, 24, 3));
    EXPECT_EQ(corners[3], Vektor(8, 16, 3));
    Extended x[4], y[4];
    CalcRTascheCom(10, 20, 4, 2, 0, x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]);
    EXPECT_EQ(x[0], 6);
    EXPECT_EQ(y[0], 18);
    EXPECT_EQ(x[2], 14);
    EXPECT_EQ(y[2], 22);
}

TEST(Geobase, NearestPointsAndCornerShift) {
    const TVektor p = TVektor{};
    EXPECT_EQ(NearestPoint(Vektor(3, 4, 0), Vektor(-4, 3, 1), p), Vektor(3, 4, 0));  // tie: A
    EXPECT_EQ(NearestPoint(Vektor(3, 4, 0), Vektor(1, 1, 0), p), Vektor(1, 1, 0));
    const TVektor pts[] = {{5, 0, 0}, {0, 2, 1}, {2, 0, 2}, {9, 9, 0}};
    EXPECT_EQ(NearestPointArr(p, pts), Vektor(0, 2, 1));  // the first of two nearest
    // An empty list has no nearest point and raises.
    EXPECT_THROW(NearestPointArr(p, std::span<const TVektor>()), EAssertionFailed);

    // The fourth point is moved by the distance along the unit direction of each leg that starts
    // at the corner, here 1 in x and 1 in y.
    EXPECT_EQ(Verschiebe(p, Vektor(10, 0, 0), Vektor(0, 10, 0), Vektor(0, 0, 4), 1), Vektor(1, 1, 4));
    // A leg of 0.0005 is too short to have a direction and contributes nothing, so only the y step
    // remains.
    EXPECT_EQ(Verschiebe(p, Vektor(0.0005L, 0, 0), Vektor(0, 10, 0), p, 1), Vektor(0, 1, 0));
    EXPECT_EQ(Verschiebe(p, p, p, Vektor(2, 2, 0), 1), Vektor(2, 2, 0));
}

TEST(Geobase, VektorArray) {
    // A new array already holds one point, so SetPunkt(0) works without an Add, and with one point
    // start and end coincide.
    TVektorArray a;
    EXPECT_EQ(a.Count(), 1);
    a.SetPunkt(0, Vektor(1, 2, 3));
    EXPECT_EQ(a.GetPStart(), Vektor(1, 2, 3));
    EXPECT_EQ(a.GetPEnd(), Vektor(1, 2, 3));
    EXPECT_THROW(a.GetPunkt(1), EListError);
    EXPECT_THROW(a[-1], EListError);
    a.Add(Vektor(4, 5, 6));
    // Indexing hands out the stored element itself, so a single component can be changed in place.
    a[1].z = 9;
    EXPECT_EQ(a.GetPEnd(), Vektor(4, 5, 9));
    a.Insert(0, Vektor(0, 0, 0));
    EXPECT_EQ(a.GetPStart(), TVektor{});
    a.Delete(0);
    EXPECT_EQ(a.Count(), 2);
    // With two points, position 3 would leave a gap and is refused.
    EXPECT_THROW(a.Insert(3, TVektor{}), EListError);

    const TVektor pts[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    TVektorArray b = TVektorArray::CreateFrom(pts);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.GetPEnd(), Vektor(3, 0, 0));
    // Unlike a new array this one is really empty, so there is no first point to return.
    b.SetCount(0);
    EXPECT_THROW(b.GetPStart(), EListError);
    EXPECT_THROW(b.SetCount(-1), EListError);
}

TEST(Geobase, ProjectorFiresAndProjects) {
    TProjector p;
    EXPECT_EQ(p.Projection(Vektor(1, 2, 3)), TVektor{});  // coefficients start at 0
    int fired = 0;
    p.Changed();  // no handler: nothing happens
    // The handler receives the projector that fired, not a copy, which the address comparison
    // checks.
    p.OnChange = [&](TProjector& sender) {
        EXPECT_EQ(&sender, &p);
        ++fired;
    };
    p.Changed();
    EXPECT_EQ(fired, 1);
    // Different primes for the coefficients keep the terms apart: x = -1*2 + 2*5 = 8 and y = -(1*5
    // + 2*2)*3 + 3*7 = -6.
    p.Coef1 = 2, p.Coef2 = 3, p.Coef3 = 5, p.Coef4 = 7;
    // (-x*C1 + y*C3, -(x*C3 + y*C1)*C2 + z*C4, 0)
    EXPECT_EQ(p.Projection(Vektor(1, 2, 3)), Vektor(8, -6, 0));
}

TEST(Geobase, VektorStreamsAsThirtyBytes) {
    TMemoryStream s;
    WriteVektor(s, Vektor(1.5L, -2, 1e-300L));
    // Three components of ten bytes each, the bare 80-bit value. In memory an Extended may be
    // padded to more, so the format must not depend on sizeof.
    EXPECT_EQ(s.Size(), 30);
    s.SetPosition(0);
    EXPECT_EQ(ReadVektor(s), Vektor(1.5L, -2, 1e-300L));
    // The first read used up all 30 bytes; a missing vector raises instead of returning zeros.
    EXPECT_THROW(ReadVektor(s), EReadError);
}

TEST(Geobase, Constants) {
    EXPECT_EQ(dtRechts, 1);
    EXPECT_EQ(dtUnten, 4);
    EXPECT_EQ(Null, 0);
    EXPECT_EQ(Eins, 1);
    // Pi2 is two pi, not half of it; Pi15 stands for 1.5 pi and Pi05 for half of pi.
    EXPECT_NEAR(static_cast<double>(Pi2), 6.283185307179586, 1e-15);
    EXPECT_NEAR(static_cast<double>(Pi15), 4.71238898038469, 1e-14);
    EXPECT_NEAR(static_cast<double>(Pi05), 1.5707963267948966, 1e-16);
    EXPECT_NEAR(static_cast<double>(GradPi), 0.017453292519943295, 1e-18);
    EXPECT_NEAR(static_cast<double>(PiGrad), 57.29577951308232, 1e-13);
    // Compared in full Extended precision, since a kPi taken from a double literal would still
    // pass a check in double.
    EXPECT_EQ(kPi, 3.14159265358979323846264338327950288L);
}

TEST(Geobase, GetMirSide) {
    struct Case {
        int kind, side, expected;
    };
    const Case cases[] = {
        {1, 2, 4}, {1, 4, 2}, {1, 1, 1}, {1, 0, 0},   // mirror in y: the sides along x
        {2, 1, 3}, {2, 3, 1}, {2, 2, 2}, {2, 5, 5},   // mirror in x
        {3, 0, 5}, {3, 5, 0}, {3, 3, 3},              // mirror in z: top and bottom
        {0, 2, 2}, {4, 0, 0}, {-1, 1, 1}, {1, 7, 7},  // other kinds and sides unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(GetMirSide(c.kind, c.side), c.expected) << c.kind << " " << c.side;
    // Mirroring twice must restore the side, so within each kind no two sides may map to the same
    // one.
    for (int kind = 1; kind <= 3; ++kind)
        for (int side = 0; side <= 5; ++side) EXPECT_EQ(GetMirSide(kind, GetMirSide(kind, side)), side);
}

TEST(Geobase, ArcCosAndDegrees) {
    EXPECT_EQ(ArcCos(1), 0);
    EXPECT_NEAR(static_cast<double>(ArcCos(0)), 1.5707963267948966, 1e-18);
    EXPECT_NEAR(static_cast<double>(ArcCos(-1)), 3.141592653589793, 1e-18);
    EXPECT_NEAR(static_cast<double>(ArcCos(0.5L)), 1.0471975511965976, 1e-15);
    // Arguments outside -1 to 1 raise instead of yielding NaN, even when they exceed the limit by
    // just 1e-7, so callers have to clamp rounding errors themselves. NaN is refused as well.
    EXPECT_THROW(ArcCos(1.0000001L), EInvalidOp);
    EXPECT_THROW(ArcCos(-2), EInvalidOp);
    EXPECT_THROW(ArcCos(std::nanl("")), EInvalidOp);
    // Exact equality is asked for: half a turn must convert to the very constant the snapping and
    // folding compare with.
    EXPECT_EQ(DegToRad(180), kPi);
    EXPECT_EQ(RadToDeg(kPi), 180);
    EXPECT_NEAR(static_cast<double>(RadToDeg(DegToRad(37.5L))), 37.5, 1e-15);
}
