// Contour elements and contours: geometry of single elements, chaining of
// shuffled elements, areas and senses against shapely, the binary stream.
#include "tests/foundation/hexfixture.h"
#include "foundation/konturen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "foundation/classes.h"
#include "tests/foundation/seeded.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr Extended kPiL = 3.14159265358979323846264338327950288L;

TVektor V(Extended x, Extended y, Extended z = 0) { return Vektor(x, y, z); }

// The comparison runs in double, so a tolerance of 0 asks for equality after rounding to double,
// not of every bit of an Extended.
void ExpectPoint(const TVektor& a, const TVektor& b, Extended tol = 1e-9) {
    EXPECT_NEAR(double(a.x), double(b.x), double(tol));
    EXPECT_NEAR(double(a.y), double(b.y), double(tol));
    EXPECT_NEAR(double(a.z), double(b.z), double(tol));
}

// A contour with the given tolerance holding one element, so the element's Eps is the contour's.
struct InKontur {
    TKontur k;
    explicit InKontur(TElement* e, Extended eps = 0.01L) {
        k.Eps = eps;
        // The element must come from new; the tests do not delete an element once a contour has
        // it.
        k.Append(e);
    }
};

// One shape block of the fixture. The primitives stay as text lines so that a test can build fresh
// elements from them as often as it needs; the other fields are the answers expected of the
// finished contour.
struct ShapeCase {
    std::string name;
    std::vector<std::string> prims;
    Extended area = 0;
    bool clockwise = false;
    struct Probe {
        Extended x, y;
        // The answer GetPointRef must give for this point.
        int ref;
    };
    std::vector<Probe> probes;
    Extended box[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    struct Dist {
        Extended x, y, d;
    };
    std::vector<Dist> dists;
};

// The shapes the fixture holds; a test over them fails when the file is missing or short.
constexpr size_t kShapeCount = 7;

// The first word of a line picks the field it fills. A shape counts only once its "end" line is
// read, so a block cut short is dropped and shows up in the count check. Lines with an unknown
// first word are passed over.
std::vector<ShapeCase> LoadShapes() {
    std::ifstream in(std::string(KV_TEST_DATA) + "/konturen_shapes.txt");
    EXPECT_TRUE(in.is_open()) << "konturen_shapes.txt is missing";
    std::vector<ShapeCase> out;
    std::string line;
    ShapeCase cur;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string w;
        ls >> w;
        if (w == "shape") {
            cur = ShapeCase{};
            ls >> cur.name;
        } else if (w == "L" || w == "A") {
            // The whole line is kept, tag included, because MakeElement reads the tag again to
            // choose the class.
            cur.prims.push_back(line);
        } else if (w == "area") {
            double a;
            int cw;
            ls >> a >> cw;
            cur.area = a;
            cur.clockwise = cw != 0;
        } else if (w == "box") {
            double b[4];
            ls >> b[0] >> b[1] >> b[2] >> b[3];
            for (int i = 0; i < 4; ++i) cur.box[i] = b[i];
        } else if (w == "dist") {
            double x, y, d;
            ls >> x >> y >> d;
            cur.dists.push_back({x, y, d});
        } else if (w == "point") {
            double x, y;
            int r;
            ls >> x >> y >> r;
            cur.probes.push_back({x, y, r});
        } else if (w == "end") {
            out.push_back(cur);
        }
    }
    // ASSERT cannot be used in a function that returns a value, so a short list is reported here
    // and still handed to the caller.
    EXPECT_EQ(out.size(), kShapeCount) << "konturen_shapes.txt is short";
    return out;
}

// Builds a new element that the caller must hand to a contour or delete. "L" is followed by both
// end points; any other tag is read as an arc with centre, start point and sweep in degrees, so a
// sweep of 90 becomes kPiL / 2 and a negative one runs clockwise.
TElement* MakeElement(const std::string& prim) {
    std::istringstream ls(prim);
    std::string w;
    ls >> w;
    if (w == "L") {
        double x0, y0, x1, y1;
        ls >> x0 >> y0 >> x1 >> y1;
        return new TGerade(V(x0, y0), V(x1, y1), clNone, 0);
    }
    double cx, cy, sx, sy, sweep;
    ls >> cx >> cy >> sx >> sy >> sweep;
    return new TBogen(V(cx, cy), V(sx, sy), sweep * kPiL / 180, clNone, 0);
}

// The fixture is read once, at the first call, and the reference stays good for the rest of the
// process. An index past the end throws from at().
const ShapeCase& Shape(size_t i) {
    static const std::vector<ShapeCase> shapes = LoadShapes();
    return shapes.at(i);
}

// The stream stores each element under its class name, so the classes are registered before a test
// loads one. SetUp runs for each test, hence registering must bear being repeated within one
// process.
class KonturenTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterKonturenClasses(); }
};

}  // namespace

// --- single elements -----------------------------------------------------------

TEST_F(KonturenTest, LineSidesAndAnalyse) {
    auto* g = new TGerade(V(0, 0), V(10, 0), clNone, 0);
    InKontur k(g);
    struct Row {
        const char* what;
        Extended x, y;
        int side;
    };
    // Sides are seen along the direction from P0 to P1: 1 is left, -1 right. The contour's
    // tolerance is 0.01, so a point 0.001 off the line counts as on it.
    const Row sides[] = {{"left", 5, 1, 1}, {"right", 5, -1, -1}, {"on within tolerance", 5, 0.001, 0}};
    for (const auto& r : sides) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g->GetSide(V(r.x, r.y)), r.side);
    }
    struct ARow {
        const char* what;
        Extended x;
        int expect;
    };
    // 0 is left for points strictly between the ends: x = 10, the end itself, already gives 1, and
    // x = 0 gives -1.
    const ARow analyse[] = {{"beyond the end", 12, 1}, {"before the start", -2, -1}, {"inside", 5, 0},
                            {"the end point", 10, 1}, {"the start point", 0, -1}};
    for (const auto& r : analyse) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(g->Analyse(V(r.x, 0), false), r.expect);
    }
    // seen from the end the roles turn round
    EXPECT_EQ(g->Analyse(V(-2, 0), true), 1);
    EXPECT_EQ(g->Analyse(V(12, 0), true), -1);
}

TEST_F(KonturenTest, OffsetsOfLinesAndArcs) {
    auto* g = new TGerade(V(0, 0), V(10, 0), clNone, 0);
    InKontur k(g);
    // 0.005 lies below the contour's tolerance of 0.01: the call answers false and the line stays
    // where it was.
    EXPECT_FALSE(g->Parallele(0.005));
    ExpectPoint(g->P0, V(0, 0));
    EXPECT_TRUE(g->Parallele(2));
    // A positive offset goes to the left of the direction of travel, here from y = 0 up to y = 2.
    ExpectPoint(g->P0, V(0, 2));
    ExpectPoint(g->P1, V(10, 2));
    ExpectPoint(g->OrgP0, V(0, 0));  // saved before the offset

    struct Row {
        const char* what;
        Extended sweep, d;
        bool ok;
        Extended radius;
    };
    // Left of a counterclockwise arc is its centre, so offset 3 shrinks radius 10 to 7 and -3
    // widens it to 13; a clockwise arc has the signs the other way round. An offset of 10 would
    // leave radius 0, so it is refused and the radius stays 10.
    const Row rows[] = {{"ccw inwards", kPiL / 2, 3, true, 7},     {"ccw outwards", kPiL / 2, -3, true, 13},
                        {"ccw collapses", kPiL / 2, 10, false, 10}, {"cw outwards", -kPiL / 2, 3, true, 13}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto* b = new TBogen(V(0, 0), V(10, 0), r.sweep, clNone, 0);
        InKontur kb(b);
        EXPECT_EQ(b->Parallele(r.d), r.ok);
        EXPECT_NEAR(double(b->Radius), double(r.radius), 1e-12);
    }
}

TEST_F(KonturenTest, QuarterArcIsExact) {
    TBogen b(V(0, 0), V(10, 0), kPiL / 2, clNone, 0);
    // Compared without tolerance: the cosine of a rounded pi / 2 is not quite 0, so an end taken
    // straight from it would fail here.
    EXPECT_EQ(b.P1.x, 0);
    EXPECT_EQ(b.P1.y, 10);
    EXPECT_NEAR(double(b.Laenge), double(5 * kPiL), 1e-12);
    // The area is that of the sector between arc and centre: 10 * 10 * (pi / 2) / 2 = 25 pi.
    EXPECT_NEAR(double(b.GetFlaeche()), double(25 * kPiL), 1e-9);
    EXPECT_NEAR(double(b.Phi1), double(kPiL / 2), 1e-15);
    // the box reaches the circle's extremes inside the sweep only
    TVektor mn, mx;
    b.GetMinMax(mn, mx);
    ExpectPoint(mn, V(0, 0));
    ExpectPoint(mx, V(10, 10));
    // Three quarters of a turn, from 0 to 270 degrees: the sweep passes the top and the left
    // extreme and ends at the lowest point, so the box is that of the whole circle.
    TBogen big(V(0, 0), V(10, 0), 1.5L * kPiL, clNone, 0);
    big.GetMinMax(mn, mx);
    ExpectPoint(mn, V(-10, -10));
    ExpectPoint(mx, V(10, 10));
}

TEST_F(KonturenTest, FullCircleAreaIgnoresSense) {
    // InitRadius returns a new circle that the caller owns. The other circle gets its radius from
    // a point on it, (8, 5) being 3 away from (5, 5), so both have the area 9 pi.
    std::unique_ptr<TKreis> ccw(TKreis::InitRadius(V(5, 5), 3, clNone, 0));
    TKreis cw(V(5, 5), V(8, 5), clNone, 0);
    cw.Reverse();
    EXPECT_NEAR(double(ccw->GetFlaeche()), double(9 * kPiL), 1e-12);
    EXPECT_NEAR(double(cw.GetFlaeche()), double(9 * kPiL), 1e-12);
    EXPECT_TRUE(ccw->ChangesXY());  // ends coincide, the circle still moves in X and Y
}

TEST_F(KonturenTest, SetClockRunsTheOtherWayToTheSameEnd) {
    TBogen b(V(0, 0), V(10, 0), kPiL / 2, clNone, 0);
    // The arc already runs counterclockwise, which is what 0 asks for, so nothing changes.
    b.SetClock(0);
    EXPECT_NEAR(double(b.Phi), double(kPiL / 2), 1e-15);
    b.SetClock(1);
    // The clockwise way between the same ends is pi / 2 - 2 pi = -1.5 pi, and the length follows
    // it: 10 * 1.5 pi = 15 pi.
    EXPECT_NEAR(double(b.Phi), double(-1.5L * kPiL), 1e-15);
    EXPECT_NEAR(double(b.Phi1), double(b.Phi0 + b.Phi), 1e-15);
    EXPECT_NEAR(double(b.Laenge), double(15 * kPiL), 1e-9);
    ExpectPoint(b.P0, V(10, 0));
    ExpectPoint(b.P1, V(0, 10));
}

TEST_F(KonturenTest, ArcHoldsPointsUpToEpsBeyondEitherEnd) {
    auto* b = new TBogen(V(0, 0), V(10, 0), kPiL / 2, clNone, 0);
    InKontur k(b, 0.01L);
    struct Row {
        const char* what;
        Extended angle;  // arc length beyond an end is angle * 10
        bool on;
    };
    // With radius 10 an angle of 0.0005 is 0.005 along the arc, within the tolerance of 0.01; an
    // angle of 0.01 is 0.1 along it, well outside.
    const Row rows[] = {{"middle", kPiL / 4, true},
                        {"just before the start", -0.0005L, true},
                        {"just past the end", kPiL / 2 + 0.0005L, true},
                        {"well before the start", -0.01L, false},
                        {"well past the end", kPiL / 2 + 0.01L, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(b->IsPointOn(V(10 * std::cos(r.angle), 10 * std::sin(r.angle))), r.on);
    }
    // At 45 degrees this point is within the sweep, but only about 7.07 from the centre instead of
    // 10.
    EXPECT_FALSE(b->IsPointOn(V(5, 5)));
}

TEST_F(KonturenTest, ToleranceOfFreeAndListedElements) {
    TGerade free(V(0, 0), V(1, 0), clNone, 0);
    // Eps depends on where the element is held: in no list it is this fixed value, in a contour it
    // is the contour's own.
    EXPECT_EQ(free.Eps(), 1e-8L);
    auto* g = new TGerade(V(0, 0), V(1, 0), clNone, 0);
    InKontur k(g, 0.5L);
    EXPECT_EQ(g->Eps(), 0.5L);
    TRefList plain;
    auto* h = new TGerade(V(0, 0), V(1, 0), clNone, 0);
    plain.Append(h);
    // A plain list has no tolerance to give, so asking for it throws instead of falling back to
    // the value of a free element.
    EXPECT_THROW(h->Eps(), EInvalidCast);
}

TEST_F(KonturenTest, LineArcIntersectionIsAnsweredByTheArc) {
    auto* g = new TGerade(V(-20, 5), V(5, 5), clNone, 0);
    auto* b = new TBogen(V(0, 0), V(10, 0), kPiL, clNone, 0);
    TKontur k;
    k.Append(g);
    k.Append(b);
    TVektor x1, x2;
    // the line reaches the circle twice, the arc (upper half) only on its left crossing
    int n = g->SchnittReal(b, x1, x2, false);
    EXPECT_EQ(n, 1);
    // On the circle of radius 10 the height y = 5 gives x = +-sqrt(100 - 25), about 8.66. The line
    // stops at x = 5 and so misses the right crossing.
    Extended cx = std::sqrt(75.0L);
    ExpectPoint(x1, V(-cx, 5), 1e-9);
    // The second point is filled in although the count is 1, so a caller has to go by the count
    // and not by the points.
    ExpectPoint(x2, V(cx, 5), 1e-9);
    EXPECT_EQ(g->SchnittValid(b, x1, x2, false), 2);
    TVektor y1, y2;
    // With the roles exchanged the same crossing comes back, so it does not matter which element
    // is asked.
    EXPECT_EQ(b->SchnittReal(g, y1, y2, false), 1);
    ExpectPoint(y1, V(-cx, 5), 1e-9);
    // two lines
    auto* h = new TGerade(V(0, -10), V(0, 10), clNone, 0);
    k.Append(h);
    EXPECT_EQ(g->SchnittReal(h, x1, x2, false), 1);
    ExpectPoint(x1, V(0, 5), 1e-12);
    // a point knows no intersection in either role
    auto* p = new TPunkt(V(0, 5), clNone, 0);
    k.Append(p);
    EXPECT_EQ(p->SchnittReal(g, x1, x2, false), -1);
    EXPECT_EQ(g->SchnittReal(p, x1, x2, false), -1);
}

TEST_F(KonturenTest, TrimmingKeepsTheSavedSegmentInStep) {
    TGerade g(V(0, 0, 1), V(10, 0, 2), clNone, 0);
    // The flag chooses the end to move: false moves P1, true moves P0.
    g.CutTo(V(5, 3, 9), false);
    ExpectPoint(g.P1, V(5, 0, 2) /* x from the cut, y of the cut point */ + V(0, 3, 0));
    // The length is measured in the plane: sqrt(25 + 9) = sqrt(34). Counting the rise from z = 1
    // to z = 2 would give sqrt(35).
    EXPECT_NEAR(double(g.Laenge), std::sqrt(34.0), 1e-12);
    TGerade h(V(0, 0), V(10, 0), clNone, 0);
    h.CutTo(V(4, 0), false);
    // OrgP0 and OrgP1 hold the segment saved before an offset; a cut has to move them too, or they
    // would still describe the untrimmed line.
    ExpectPoint(h.OrgP1, V(4, 0));
    h.CutTo(V(1, 0), true);
    ExpectPoint(h.OrgP0, V(1, 0));
    ExpectPoint(h.OrgP1, V(4, 0));

    TBogen b(V(0, 0), V(10, 0), kPiL, clNone, 0);
    b.CutTo(V(0, 20), false);  // only the angle counts
    // The cut point is 20 from the centre; its direction of 90 degrees is kept and the end is put
    // back on radius 10.
    ExpectPoint(b.P1, V(0, 10));
    b.CutTo(V(7.0710678118654752, 7.0710678118654752), true);
    // The start moves to 45 degrees while the end stays at 90, which leaves a sweep of pi / 4.
    EXPECT_NEAR(double(b.Phi), double(kPiL / 4), 1e-12);
    ExpectPoint(b.P1, V(0, 10));
}

TEST_F(KonturenTest, PolylineMeasures) {
    TVektor pts[] = {V(0, 0), V(10, 0), V(10, 10), V(20, 10)};
    TPolyline p(pts, clNone, 0);
    // MaxIndex is the last valid index, one less than the number of points, so GetPunkt(4) further
    // down is out of range.
    EXPECT_EQ(p.MaxIndex(), 3);
    EXPECT_NEAR(double(p.Laenge), 30, 1e-12);
    // the first segment passes the point
    EXPECT_EQ(p.GetDistance(V(5, 0)), 0);
    // Half of the length 30 is 15: the first segment uses 10, the other 5 lead up the second to
    // (10, 5). A fraction above 1 stops at the last point.
    ExpectPoint(p.GetPartPoint(0.5), V(10, 5));
    ExpectPoint(p.GetPartPoint(2), V(20, 10));
    EXPECT_THROW(p.GetPunkt(4), EListError);
}

TEST_F(KonturenTest, DrawingMatrixAndColourOfNewAndLoadedElements) {
    TBogen b(V(0, 0), V(10, 0), kPiL / 2, clRed, 0);
    EXPECT_EQ(b.Matrix, IdentityMatrix4);
    TMemoryStream s;
    b.Store(s);
    // 166 bytes common to the elements and 70 of the arc's own, as ElementRecordLayoutIsPinned
    // checks byte by byte.
    EXPECT_EQ(s.Size(), 236);
    s.SetPosition(0);
    TBogen c;
    c.Load(s);
    EXPECT_EQ(c.Matrix, IdentityMatrix4);
    // The arc was stored red: the colour does not travel in the stream.
    EXPECT_EQ(c.Color, clNone);
    EXPECT_EQ(c.Radius, 10);
    ExpectPoint(c.P1, V(0, 10), 0);
}

// --- contours ----------------------------------------------------------------

TEST_F(KonturenTest, ShuffledElementsChainIntoOneClosedContour) {
    // A fixed seed makes each run shuffle the same way, so a failing round can be repeated.
    test::TSeededUniform seeded{4711};
    auto rng = [&] { return seeded.Bits32(); };
    for (const ShapeCase& sc : LoadShapes()) {
        SCOPED_TRACE(sc.name);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            std::vector<TElement*> els;
            std::map<TElement*, TVektor> origStart;
            for (const auto& p : sc.prims) {
                TElement* e = MakeElement(p);
                // Taken before any turning, so that the check at the end can tell whether the
                // contour's head runs against the fixture.
                origStart[e] = e->P0;
                els.push_back(e);
            }
            // order shuffled; from the second round on some elements turned round too
            for (size_t i = els.size(); i > 1; --i) std::swap(els[i - 1], els[rng() % i]);
            if (round > 0)
                for (TElement* e : els)
                    if (rng() % 2) e->Reverse();
            TKontur k;
            for (TElement* e : els) k.AddElement(e);
            k.GetTopology();
            // Must stop the test on a mismatch, because the walk below starts from Head() without
            // asking whether there is one.
            ASSERT_EQ(k.Size(), static_cast<int>(sc.prims.size()));
            EXPECT_TRUE(k.Closed);
            EXPECT_TRUE(k.Sortiert);
            for (TElement* e = k.Head(); e->Next(); e = e->Next()) EXPECT_TRUE(k.Match(e->P1, e->Next()->P0));
            // The area does not depend on the sense: it must come out the same for a chain turned
            // round.
            EXPECT_NEAR(double(k.Flaeche), double(sc.area), 1e-3);
            // the chain runs the way its head element runs now
            bool headTurned = !EqualP(0, k.Head()->P0, origStart[k.Head()], 1e-9);
            // The two flags are compared as an exclusive or: a counterclockwise shape (false)
            // whose head was turned (true) must now report clockwise.
            EXPECT_EQ(k.Clockwise, sc.clockwise != headTurned);
            ExpectPoint(k.PStart, k.Head()->P0);
        }
    }
}

TEST_F(KonturenTest, PointLocationMatchesShapely) {
    for (const ShapeCase& sc : LoadShapes()) {
        SCOPED_TRACE(sc.name);
        TKontur k;
        for (const auto& p : sc.prims) k.AddElement(MakeElement(p));
        k.GetTopology();
        for (const auto& pr : sc.probes) {
            SCOPED_TRACE(::testing::Message() << pr.x << "," << pr.y);
            EXPECT_EQ(k.GetPointRef(V(pr.x, pr.y)), pr.ref);
        }
    }
}

TEST_F(KonturenTest, BoxAndDistanceMatchShapely) {
    for (const ShapeCase& sc : LoadShapes()) {
        SCOPED_TRACE(sc.name);
        TKontur k;
        for (const auto& p : sc.prims) k.AddElement(MakeElement(p));
        // Closes the data the later questions rest on: the box in Min and Max and the flags for
        // closed and sorted.
        k.GetTopology();
        EXPECT_NEAR(double(k.Min.x), double(sc.box[0]), 1e-5);
        EXPECT_NEAR(double(k.Min.y), double(sc.box[1]), 1e-5);
        EXPECT_NEAR(double(k.Max.x), double(sc.box[2]), 1e-5);
        EXPECT_NEAR(double(k.Max.y), double(sc.box[3]), 1e-5);
        for (const auto& d : sc.dists) {
            SCOPED_TRACE(::testing::Message() << d.x << "," << d.y);
            EXPECT_NEAR(double(k.GetDistance(V(d.x, d.y))), double(d.d), 1e-5);
        }
    }
}

TEST_F(KonturenTest, PointLocationOnTheContourAndForOpenContours) {
    TKontur k;
    // Shape(0) serves several tests as a square of four edges with corners (0, 0) and (100, 100);
    // they depend on its place in the fixture.
    for (const auto& p : Shape(0).prims) k.AddElement(MakeElement(p));
    k.GetTopology();
    EXPECT_EQ(k.GetPointRef(V(50, 0)), 0);
    // The head is the bottom edge, so its successor is the right edge, on which (100, 50) lies.
    EXPECT_EQ(k.PickElement(V(100, 50)), k.Head()->Next());
    k.Delete(k.Tail());
    k.Sortiert = false;
    // The point was inside the square, yet an open, unsorted contour answers 0, the same value as
    // for a point on the outline. Callers must check the flags to tell the two apart.
    EXPECT_EQ(k.GetPointRef(V(50, 50)), 0);
}

TEST_F(KonturenTest, PointLocationInDamagedDataAnswersOutside) {
    // A stream's header says closed and sorted; an arc's numbers are not numbers.
    TKontur k;
    for (const auto& p : Shape(0).prims) k.AddElement(MakeElement(p));
    k.GetTopology();
    auto* b = new TBogen(V(50, 50), V(60, 50), kPiL, clNone, 0);
    // Every ordered comparison with a NaN is false, so code that expects one of two cases to hold
    // can find neither.
    b->P0.x = b->PM.x = std::numeric_limits<Extended>::quiet_NaN();
    // Append, unlike AddElement, does not chain and leaves Closed and Sortiert as they were; the
    // ASSERT makes sure that the damaged state is really reached.
    k.Append(b);
    ASSERT_TRUE(k.Closed && k.Sortiert);
    // Without the arc the point would be inside the square; with it the search has to end without
    // an exception and give -1.
    EXPECT_NO_THROW(EXPECT_EQ(k.GetPointRef(V(50, 50)), -1));
}

TEST_F(KonturenTest, SortiereKeepsOnlyTheLoopOfTheHead) {
    TKontur k;
    k.NoSort = false;
    // two separate squares, interleaved
    for (Extended off : {0.0L, 500.0L}) {
        k.Append(new TGerade(V(off, 0), V(off + 10, 0), clNone, 0));
        k.Append(new TGerade(V(off + 10, 10), V(off + 10, 0), clNone, 0));
    }
    k.Append(new TGerade(V(10, 10), V(0, 10), clNone, 0));
    k.Append(new TGerade(V(510, 10), V(500, 10), clNone, 0));
    k.Append(new TGerade(V(0, 10), V(0, 0), clNone, 0));
    k.Append(new TGerade(V(500, 10), V(500, 0), clNone, 0));
    // Eight edges go in. Starting from the first, sorting picks the four of the square at the
    // origin, turning the edge that was entered against the chain, and the four of the square at x
    // = 500 leave the contour.
    k.GetTopology();
    EXPECT_EQ(k.Size(), 4);
    EXPECT_TRUE(k.Closed);
    EXPECT_NEAR(double(k.Flaeche), 100, 1e-9);
    ExpectPoint(k.Max, V(10, 10));
    ExpectPoint(k.PEnd, k.Tail()->P1);
    ExpectPoint(k.PEnd, V(0, 0));
}

TEST_F(KonturenTest, AddElementChainsAtBothEnds) {
    TKontur k;
    k.AddElement(new TGerade(V(10, 0), V(20, 0), clNone, 0));
    k.AddElement(new TGerade(V(30, 0), V(20, 0), clNone, 0));  // turned round, after the end
    k.AddElement(new TGerade(V(0, 0), V(10, 0), clNone, 0));   // before the start
    k.AddElement(new TGerade(V(0, 0), V(-5, 0), clNone, 0));   // turned round, before the start
    EXPECT_TRUE(k.Sortiert);
    ExpectPoint(k.PStart, V(-5, 0));
    ExpectPoint(k.PEnd, V(30, 0));
    ExpectPoint(k.Head()->P0, V(-5, 0));
    // This edge was given as (30, 0) to (20, 0); its start at (20, 0) shows that the element
    // itself was turned, not just its place in the list.
    ExpectPoint(k.Tail()->P0, V(20, 0));
    // The point goes in at the head and ends the sorted state, but the box still grows to take it
    // in.
    k.AddElement(new TPunkt(V(100, 100), clNone, 0));
    EXPECT_FALSE(k.Sortiert);
    EXPECT_TRUE(dynamic_cast<TPunkt*>(k.Head()));
    ExpectPoint(k.Max, V(100, 100));
}

TEST_F(KonturenTest, SetStartPointCodes) {
    TKontur empty;
    EXPECT_EQ(empty.SetStartPoint(V(0, 0)), -2);
    TKontur open;
    open.AddElement(new TGerade(V(0, 0), V(10, 0), clNone, 0));
    open.AddElement(new TGerade(V(10, 0), V(10, 10), clNone, 0));
    // Failure codes seen here: -2 for an empty contour, -3 for an unsorted one, -4 for an open
    // one, -5 when the point is no corner. A failed call leaves the order of the elements alone.
    EXPECT_EQ(open.SetStartPoint(V(10, 0)), -4);
    ExpectPoint(open.Head()->P0, V(0, 0));
    open.Sortiert = false;
    // The contour is open as well as unsorted; the answer -3 shows that sorting is checked first.
    EXPECT_EQ(open.SetStartPoint(V(10, 0)), -3);
    TKontur sq;
    for (const auto& p : Shape(0).prims) sq.AddElement(MakeElement(p));
    EXPECT_EQ(sq.SetStartPoint(V(55, 55)), -5);
    EXPECT_EQ(sq.SetStartPoint(V(100, 100)), 0);
    // Success turns the list round in its ring, so the edge that starts at the point becomes the
    // head and the one before it the tail.
    ExpectPoint(sq.Head()->P0, V(100, 100));
    ExpectPoint(sq.Tail()->P1, V(100, 100));
    ExpectPoint(sq.PStart, V(0, 0));  // left as it was
}

TEST_F(KonturenTest, ReverseMoveRotateAndPolygon) {
    TKontur k;
    for (const auto& p : Shape(0).prims) k.AddElement(MakeElement(p));
    k.GetTopology();
    EXPECT_FALSE(k.Clockwise);
    k.Reverse();
    EXPECT_TRUE(k.Clockwise);
    // Computes the area and the sense afresh, which must agree with the flag that Reverse turned
    // over by itself.
    k.GetFlaeche();
    EXPECT_TRUE(k.Clockwise);
    k.MoveDelta(V(5, 5));
    ExpectPoint(k.Min, V(5, 5));
    k.Ref = V(5, 5);
    k.SetRot(kPiL / 2);
    // About (5, 5) a quarter turn takes (x, y) to (10 - y, x), so the box from 5 to 105 in both
    // directions becomes -95 to 5 in x and keeps 5 to 105 in y.
    ExpectPoint(k.Min, V(-95, 5));
    ExpectPoint(k.Max, V(5, 105));
    // SetRot takes the angle to be reached, not a further turn, so the same value again must not
    // move anything.
    k.SetRot(kPiL / 2);  // no change
    ExpectPoint(k.Min, V(-95, 5));
    TVektor pts[4];
    EXPECT_EQ(k.GetPolygon(pts), 4);
    TVektor few[3];
    // Four points do not fit in an array of three: the call reports it with a negative result. An
    // empty contour is no error and gives 0.
    EXPECT_EQ(k.GetPolygon(few), -3);
    EXPECT_EQ(k.GetDistance(V(10, 50)), 5);
    TKontur none;
    // No distance can be negative, so -1 tells an empty contour from a point lying on the outline.
    EXPECT_EQ(none.GetDistance(V(0, 0)), -1);
    EXPECT_EQ(none.GetPolygon(pts), 0);
}

TEST_F(KonturenTest, ArcRotatedAboutTheNormalKeepsItsAngles) {
    TBogen b(V(0, 0), V(10, 0), kPiL / 2, clNone, 0);
    b.Rotate(V(0, 0), kPiL / 2);
    ExpectPoint(b.P0, V(0, 10), 1e-12);
    b.SetRadius(5);
    // Shows that the turn reached the angles as well as the points: with the angles of before, the
    // start would land at (5, 0).
    ExpectPoint(b.P0, V(0, 5), 1e-12);
    ExpectPoint(b.P1, V(-5, 0), 1e-12);
}

TEST_F(KonturenTest, StreamRoundTripWithHeaderFixture) {
    TKontur k;
    for (const auto& p : Shape(0).prims) k.AddElement(MakeElement(p));
    k.GetTopology();
    k.Side = 2;
    k.Mode = 7;
    k.UseBogen = true;
    k.NoClosed = true;
    k.Ref = V(1, 2, 3);
    k.Rot = 0.5L;
    k.Offset = 2.5L;
    TMemoryStream s;
    k.Store(s);
    const std::string& bytes = s.Bytes();
    // list: count, then per element its class name and 166-byte record
    ASSERT_EQ(bytes.size(), size_t(4 + 4 * (1 + 7 + 166) + 211));
    // After the four bytes of the count comes the name as a short string: one length byte, 7, and
    // then the letters.
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x07TGerade"));

    std::ifstream fx(std::string(KV_TEST_DATA) + "/kontur_header.hex");
    std::string line, expected;
    while (std::getline(fx, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string hx;
        while (ls >> hx) expected.push_back(static_cast<char>(std::stoi(hx, nullptr, 16)));
    }
    ASSERT_EQ(expected.size(), 211u);
    // The contour's own record is the last part of the stream, so it is cut from the end, whatever
    // the length of the elements before it.
    EXPECT_EQ(bytes.substr(bytes.size() - 211), expected);

    s.SetPosition(0);
    TKontur r;
    r.Load(s);
    EXPECT_EQ(s.Remaining(), 0);
    EXPECT_EQ(r.Size(), 4);
    EXPECT_EQ(r.Eps, k.Eps);
    EXPECT_TRUE(r.NoClosed);
    EXPECT_FALSE(r.NoSort);
    EXPECT_EQ(r.Flaeche, 10000);
    ExpectPoint(r.Ref, V(1, 2, 3), 0);
    TMemoryStream again;
    r.Store(again);
    // Storing the loaded contour again also catches a field that gets lost in loading and that no
    // check above names.
    EXPECT_EQ(again.Bytes(), bytes);
}

TEST_F(KonturenTest, ElementRecordLayoutIsPinned) {
    // the fields as the fixture's comment lists them, set directly
    auto fill = [](TElement& e) {
        e.Side = 3;
        e.Tag = 12345;  // the writer's tag means nothing to a reader: 0 goes out
        e.P0 = V(1.5L, -2.25L, 4);
        e.P1 = V(-3, 0.5L, 4);
        e.OrgP0 = V(1, 2, 3);
        e.OrgP1 = V(-1, -2, -3);
        e.Laenge = 7.75L;
        e.Feed = -1;
        e.Width = 0.5L;
        e.RotationC = -1.25L;
        e.Korrektur = 2;
    };
    const std::string expected = ReadHexFixture("bogen_record.hex");
    ASSERT_EQ(expected.size(), 166u + 70u);
    TBogen b;
    fill(b);
    b.PM = V(0.25L, 0.125L, 4);
    // On purpose not the distance of P0 from PM, which is about 2.68: a Load that worked the
    // radius out again instead of reading it would fail the exact check below.
    b.Radius = 2.5L;
    b.Phi0 = 0.75L;
    b.Phi1 = -0.25L;
    b.Phi = -1;
    b.Clock = 1;  // not stored
    TMemoryStream s;
    b.Store(s);
    EXPECT_EQ(s.Bytes(), expected);
    TGerade g;
    fill(g);
    TMemoryStream t;
    g.Store(t);
    // A line writes just the common part, and an arc's record starts with the same 166 bytes, so a
    // change to the common part alters the records of both classes.
    EXPECT_EQ(t.Bytes(), expected.substr(0, 166));

    TMemoryStream in(expected);
    TBogen r;
    r.Load(in);
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(r.Side, 3);
    EXPECT_EQ(r.Tag, 0);
    ExpectPoint(r.OrgP1, V(-1, -2, -3), 0);
    EXPECT_EQ(r.Feed, -1);
    EXPECT_EQ(r.RotationC, -1.25L);
    EXPECT_EQ(r.Korrektur, 2);
    ExpectPoint(r.PM, V(0.25L, 0.125L, 4), 0);
    EXPECT_EQ(r.Radius, 2.5L);
    EXPECT_EQ(r.Phi0, 0.75L);
    EXPECT_EQ(r.Phi1, -0.25L);
    EXPECT_EQ(r.Phi, -1);
    EXPECT_EQ(r.Clock, 0);
}

TEST_F(KonturenTest, StreamOfEveryElementClass) {
    TKontur k;
    // Keeps the elements in the order they are added, since these do not form a chain and the loop
    // below pairs them by position.
    k.NoSort = true;
    auto* g = new TGerade(V(0, 0), V(10, 0), clRed, 0);
    g->Feed = -1;
    g->Korrektur = 2;
    g->Width = 0.5L;
    g->RotationC = 1.25L;
    k.AddElement(g);
    k.AddElement(new TBogen(V(10, 5), V(10, 0), kPiL, clBlue, 0));
    k.AddElement(TKreis::InitRadius(V(50, 50), 5, clNone, 0));
    TVektor pts[] = {V(10, 10), V(0, 20), V(0, 10)};
    k.AddElement(new TPolyline(pts, clNone, 0));
    k.AddElement(new TPunkt(V(3, 3), clNone, 0));
    TMemoryStream s;
    k.Store(s);
    s.SetPosition(0);
    TKontur r;
    r.Load(s);
    // The parallel walk relies on equal lengths: it tests only the first list for its end and
    // takes names[i] for each element.
    ASSERT_EQ(r.Size(), 5);
    // NoSort: every element at the end, the point too
    const char* names[] = {"TGerade", "TBogen", "TKreis", "TPolyline", "TPunkt"};
    int i = 0;
    for (TElement *a = k.Head(), *b = r.Head(); a; a = a->Next(), b = b->Next(), ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(b->ClassName(), names[i]);
        ExpectPoint(b->P0, a->P0, 0);
        ExpectPoint(b->P1, a->P1, 0);
        // The length is read, not measured again: the polyline keeps sqrt(200) + 10, about 24.14,
        // although its first and last point are only 10 apart.
        EXPECT_EQ(b->Laenge, a->Laenge);
        EXPECT_EQ(b->Feed, a->Feed);
        EXPECT_EQ(b->Korrektur, a->Korrektur);
        EXPECT_EQ(b->Width, a->Width);
        EXPECT_EQ(b->RotationC, a->RotationC);
        EXPECT_EQ(b->Color, clNone);
        EXPECT_EQ(b->Matrix, IdentityMatrix4);
    }
    auto* poly = dynamic_cast<TPolyline*>(r.Tail()->Prev());
    ASSERT_TRUE(poly);
    // Two points remain of three: the first and the last come back, the middle one at (0, 20) does
    // not.
    EXPECT_EQ(poly->MaxIndex(), 1);
    ExpectPoint(poly->GetPunkt(0), V(10, 10), 0);
    ExpectPoint(poly->GetPunkt(1), V(0, 10), 0);
    EXPECT_GE(poly->GetDistance(V(5, 10)), 0);
}

TEST_F(KonturenTest, StreamRejectsForeignClassesAndShortData) {
    TMemoryStream s;
    // A stream that announces one element and names a class that is not an element.
    s.WriteInt32(1);
    s.WriteShortString("TKontur");
    s.SetPosition(0);
    TKontur k;
    EXPECT_THROW(k.Load(s), EReadError);
    TKontur src;
    src.AddElement(new TBogen(V(0, 0), V(1, 0), 1, clNone, 0));
    TMemoryStream t;
    src.Store(t);
    // The whole stream has 4 + (1 + 6 + 236) + 211 = 458 bytes. Taking off 250 leaves 208, so it
    // breaks off inside the arc's record, 39 bytes before its end.
    std::string cut = t.Bytes().substr(0, t.Bytes().size() - 250);
    TMemoryStream u(cut);
    TKontur r;
    EXPECT_THROW(r.Load(u), EReadError);
}

TEST_F(KonturenTest, AssignCopiesElementsAndFields) {
    TKontur k;
    for (const auto& p : Shape(2).prims) k.AddElement(MakeElement(p));
    k.GetTopology();
    k.Offset = 3;
    TKontur c;
    c.Assign(&k);
    // The source still has its elements after Assign, unlike in AppendKontur, which empties it.
    EXPECT_EQ(c.Size(), k.Size());
    EXPECT_EQ(c.Flaeche, k.Flaeche);
    EXPECT_EQ(c.Offset, 3);
    EXPECT_STREQ(c.Head()->Next()->ClassName(), "TBogen");
    EXPECT_EQ(static_cast<TBogen*>(c.Head()->Next())->Radius, 20);
    TGerade g(V(0, 0), V(1, 0), clNone, 0);
    TPersistent other;
    // An element has no way to fill an object of an unrelated class, so the copy is refused with
    // an exception.
    EXPECT_THROW(g.AssignTo(&other), EConvertError);
}

TEST_F(KonturenTest, AppendKonturMovesEverything) {
    TKontur a, b;
    a.AddElement(new TGerade(V(0, 0), V(10, 0), clNone, 0));
    b.AddElement(new TGerade(V(10, 10), V(10, 0), clNone, 0));
    b.AddElement(new TGerade(V(10, 10), V(0, 0), clNone, 0));
    a.AppendKontur(&b);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(a.Size(), 3);
    // The two edges taken over complete the triangle (0, 0), (10, 0), (10, 10), and the closed
    // state has to follow from the move alone.
    EXPECT_TRUE(a.Closed);
    // None of the edges has length zero, so all three must survive.
    a.ClearZeroLength();
    EXPECT_EQ(a.Size(), 3);
    a.Clear();
    EXPECT_EQ(a.Size(), 0);
    EXPECT_FALSE(a.Sortiert);
}

namespace {

// The chaining as a plain walk of the list: the next element is the first one
// after the chain with an end at the chain's end (appended, turned when it
// ends there) or else at its start. Works on copies of the end points.
struct Piece {
    TVektor p0, p1;
    // Identifies the piece in the comparison, since chaining may exchange p0 and p1.
    int id;
};
// Expects at least one piece: the resize at the end would turn an empty list into one blank piece.
std::vector<Piece> ChainByWalk(std::vector<Piece> list, Extended eps) {
    auto match = [eps](const TVektor& a, const TVektor& b) { return EqualP(0, a, b, eps); };
    size_t first = 0, last = 0;  // the chain is list[0..last]
    bool closed = false;
    while (!closed) {
        size_t found = list.size();
        // Each search starts again right behind the chain and stops at the first piece that
        // touches either end. Thus an earlier piece at the chain's start wins over a later one at
        // its end.
        for (size_t c = last + 1; c < list.size() && found == list.size(); ++c)
            if (match(list[c].p0, list[last].p1) || match(list[c].p1, list[last].p1) ||
                match(list[c].p1, list[first].p0) || match(list[c].p0, list[first].p0))
                found = c;
        if (found == list.size()) break;
        Piece c = list[found];
        list.erase(list.begin() + static_cast<long>(found));
        // A piece that touches both ends is appended, so the end has precedence over the start.
        if (match(c.p0, list[last].p1) || match(c.p1, list[last].p1)) {
            if (!match(c.p0, list[last].p1)) std::swap(c.p0, c.p1);
            list.insert(list.begin() + static_cast<long>(last) + 1, c);
        } else {
            if (!match(c.p1, list[first].p0)) std::swap(c.p0, c.p1);
            list.insert(list.begin(), c);
        }
        // Right for both branches: putting a piece in front moves the chain's end one place back,
        // and the chain still begins at index 0.
        ++last;
        closed = match(list[last].p1, list[first].p0);
    }
    // What lies behind the chain was never reached and is dropped.
    list.resize(last + 1);
    return list;
}

}  // namespace

TEST_F(KonturenTest, ChainingTakesTheSameElementsInTheSameOrderAsAWalk) {
    // Shuffled, partly turned lines: a grid's edges (many ends meet at one
    // point, so the order decides), near misses within and beyond the tolerance,
    // and separate loops that are dropped.
    uint64_t seed = 2024;
    auto next = [&seed](uint64_t n) {
        // A linear congruential step that wraps at 64 bits. The upper bits are used because the
        // lowest ones of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % n;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<Piece> pieces;
        const int n = 5 + static_cast<int>(next(6));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double jitter = next(4) == 0 ? 0.004 * static_cast<double>(next(5)) : 0;  // up to 0.016
                // Two edges in three are kept. The jitter shifts one end off the grid point, so
                // edges that should meet there miss each other by up to 0.016.
                if (i + 1 < n && next(3)) pieces.push_back({V(i, j + jitter), V(i + 1, j), 0});
                if (j + 1 < n && next(3)) pieces.push_back({V(i, j), V(i, j + 1 - jitter), 0});
            }
        for (size_t i = pieces.size(); i > 1; --i) std::swap(pieces[i - 1], pieces[next(i)]);
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Numbered after the shuffle, so an id is the place at which the piece is appended.
            pieces[i].id = static_cast<int>(i);
            if (next(2)) std::swap(pieces[i].p0, pieces[i].p1);
        }
        TKontur k;
        std::map<const TElement*, int> ids;
        for (const Piece& p : pieces) {
            auto* e = new TGerade(p.p0, p.p1, clNone, 0);
            ids[e] = p.id;
            k.Append(e);  // in this order, unchained
        }
        // Append does not clear the flag, so it is cleared by hand before Sortiere is asked to
        // chain.
        k.Sortiert = false;
        const std::vector<Piece> expected = ChainByWalk(pieces, k.Eps);
        k.Sortiere();
        // A mismatch has to stop here, as the loop reads expected[i] for each element of the
        // contour.
        ASSERT_EQ(k.Size(), static_cast<int32_t>(expected.size()));
        size_t i = 0;
        for (TElement* e = k.Head(); e; e = e->Next(), ++i) {
            EXPECT_EQ(ids[e], expected[i].id) << i;
            // Exact equality: chaining may turn an element but must not pull its ends onto those
            // of its neighbour.
            EXPECT_EQ(e->P0, expected[i].p0) << i;
        }
    }
}

namespace {

// An arc's box as the hold test of its four axis points gives it (the circle's
// extremes that the arc holds), in the arc's face frame.
void BoxByHoldTest(const TBogen& b, Extended eps, TVektor& min, TVektor& max) {
    // The axis points are those of a circle lying in the XY plane, so an arc on another face is
    // first turned into that plane and its box is turned back.
    const int32_t turn = GetTurnAxis(b.Side);
    auto toFace = [&](const TVektor& v) { return b.Side == 0 ? v : TurnVektor(turn, v); };
    auto fromFace = [&](const TVektor& v) { return b.Side == 0 ? v : TurnVektor(-turn, v); };
    const TVektor a = toFace(b.P0), e = toFace(b.P1), m = toFace(b.PM);
    // The ends are always part of the box; an extreme of the circle can only widen it.
    TVektor mn = MinPoint(a, e), mx = MaxPoint(a, e);
    const bool cw = b.Phi < 0;
    const Extended r = b.Radius;
    // For example, an arc from 0 to 270 degrees with radius 10 about the origin holds (-10, 0),
    // which moves the minimum of x to -10.
    if (InAnArc(AddVektor(m, V(r, 0)), a, e, m, eps, cw)) mx.x = m.x + r;
    if (InAnArc(SubVektor(m, V(r, 0)), a, e, m, eps, cw)) mn.x = m.x - r;
    if (InAnArc(AddVektor(m, V(0, r)), a, e, m, eps, cw)) mx.y = m.y + r;
    if (InAnArc(SubVektor(m, V(0, r)), a, e, m, eps, cw)) mn.y = m.y - r;
    min = fromFace(mn);
    max = fromFace(mx);
    // Turning back can reverse an axis, which would leave the larger value in min.
    SortVektor(min, max);
}

}  // namespace

TEST_F(KonturenTest, ArcBoxesAreTheExtremesTheArcHolds) {
    // Ends on the axes, within, at and just beyond the tolerance of them (as an
    // angle), full and nearly full turns, tiny sweeps, radii near the
    // tolerance, far-off centres, a radius field that disagrees with the ends,
    // and arcs on other faces: the box holds exactly the extremes the hold
    // test holds.
    test::TSeededUniform uniform{77};
    const TVektor centres[] = {V(0, 0), V(123.456L, -78.9L), V(1e6L + 0.3L, 2e6L - 0.7L), V(-3e7L, 5)};
    int failures = 0;
    // The remainders of round by 4, 7 and 11 choose centre, face and radius field. As these
    // numbers share no factor, each combination returns every 308 rounds.
    for (int round = 0; round < 20000; ++round) {
        const TVektor m = centres[round % 4];
        const Extended r = uniform.Pick({0.004L, 0.02L, 0.5L, 1.26L, 10, 400, 1e4L});
        const Extended eps = uniform.Pick({0.01L, 0.001L, kFreeElementEps});
        // The tolerance as an angle at this radius. For eps 0.01 and radius 0.004 it is 2.5, more
        // than a quarter turn, so an arc can hold axis points far from its ends.
        const Extended tol = eps / r;
        // an angle on or near an axis, or anywhere
        auto angle = [&] {
            if (uniform() < 0.25L) return uniform() * 4 * kPiL - 2 * kPiL;
            const Extended axis = std::floor(uniform() * 4) * kPiL / 2;
            // Offsets just under, at and just over the tolerance, where a small difference in
            // rounding would change whether an axis point is held.
            const Extended off = uniform.Pick({0, 1e-15L, 1e-11L, 0.5L * tol, (1 - 1e-9L) * tol, tol, (1 + 1e-9L) * tol,
                                       2 * tol, 1e-9L, 1e-3L});
            return axis + (uniform() < 0.5L ? off : -off);
        };
        const Extended a0 = angle();
        Extended sweep;
        const Extended kind = uniform();
        if (kind < 0.1L) sweep = uniform.Pick({2 * kPiL, -2 * kPiL, 2 * kPiL - 1e-10L, -2 * kPiL + 1e-10L, 1e-10L, -1e-10L});
        else if (kind < 0.6L) sweep = angle() - a0 + (uniform() < 0.5L ? 0 : 2 * kPiL);
        else sweep = uniform() * 4 * kPiL - 2 * kPiL;
        // Takes off whole turns and keeps the sign, and with it the sense: 3 pi becomes pi, -3 pi
        // becomes -pi.
        sweep = std::fmod(sweep, 2 * kPiL);
        auto* b = new TBogen;
        b->Side = round % 7 == 0 ? 1 + static_cast<int32_t>(uniform() * 4) : 0;
        // Turned by the negative axis, the inverse of the turn into the face frame in
        // BoxByHoldTest, so that there the arc has its centre at m again.
        const TVektor centre = b->Side == 0 ? m : TurnVektor(-GetTurnAxis(b->Side), m);
        // Centre and start come first, because the sweep needs both to place the end.
        b->SetPM(centre);
        const TVektor start = AddVektor(m, V(r * std::cos(a0), r * std::sin(a0)));
        b->SetP0(b->Side == 0 ? start : TurnVektor(-GetTurnAxis(b->Side), start));
        b->SetPhi(sweep);
        // Written to the field directly, so the ends stay where they are and no longer match the
        // radius.
        if (round % 11 == 0) b->Radius = r + uniform.Pick({eps, -eps, 0.5L * eps, 1.5L * eps, eps * (1 + 1e-13L)});
        std::unique_ptr<TBogen> owned;
        std::unique_ptr<InKontur> listed;
        // This tolerance applies only to an element in no list, so such an arc stays free and
        // owned here; the others get theirs from the contour that takes them.
        if (eps == kFreeElementEps) owned.reset(b);
        else listed = std::make_unique<InKontur>(b, eps);
        TVektor mn, mx, emn, emx;
        b->GetMinMax(mn, mx);
        BoxByHoldTest(*b, eps, emn, emx);
        // Compared without tolerance: GetMinMax has to reach the very numbers of the hold test,
        // however it decides which extremes count.
        if (mn != emn || mx != emx) {
            ADD_FAILURE() << "round " << round << ": centre " << FloatToStr(m.x) << "," << FloatToStr(m.y)
                          << " r " << FloatToStr(r) << " eps " << FloatToStr(eps) << " start "
                          << FloatToStr(a0) << " sweep " << FloatToStr(sweep) << " side " << b->Side;
            // Stops at the eleventh failure, so that a general fault does not print thousands of
            // messages.
            if (++failures > 10) break;
        }
    }
}
