/*
 * Checks that contours made of lines and arcs are offset, corrected, joined and clipped to the
 * expected geometry. Small builders fill a TKontur and measure it with GetTopology, the operation
 * under test then changes that contour in place, and the test reads back element counts, area,
 * sense of travel and end points. For shape comparisons the result is sampled into a dense
 * polyline and its Hausdorff distance to a reference boundary from a text file under KV_TEST_DATA
 * is taken. Other tests use values worked out by hand, and two feed in seeded random loops to show
 * that the calls return and leave a consistent contour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/geosolve.h"
#include "foundation/konturen.h"

using namespace kv;

namespace {

constexpr double kPiD = 3.14159265358979323846;

// Plain doubles for the comparison helpers; contour coordinates are cast down to this before any
// distance is measured.
struct Pt {
    double x, y;
};

// Boundaries computed with shapely (make_offset_expected.py): name -> area and points.
struct Expected {
    double area = 0;
    // In file order. DistToPolyline does not join the last point to the first, so a closed
    // boundary has to repeat its first point at the end for its closing edge to count.
    std::vector<Pt> points;
};

// Parses the file on the first call and keeps the map for the rest of the run, so references into
// it stay valid. A name that is not in the file makes the callers' at() throw, which fails the
// test instead of comparing with an empty shape.
const std::map<std::string, Expected>& ExpectedShapes() {
    static const std::map<std::string, Expected> shapes = [] {
        std::map<std::string, Expected> m;
        std::ifstream in(std::string(KV_TEST_DATA) + "/offset_expected.txt");
        std::string line;
        // Points at the entry being filled. Inserting into a std::map leaves existing entries
        // where they are, so the pointer survives later insertions; while it is null, lines ahead
        // of the first case are skipped.
        Expected* cur = nullptr;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            // Searching backwards from position 0 can only match at the start of the line, which
            // makes this a prefix test.
            if (line.rfind("case ", 0) == 0) {
                std::string word, name;
                ls >> word >> name;
                cur = &m[name];
                ls >> cur->area;
            } else if (cur) {
                Pt p;
                // A line that does not hold two numbers, such as a blank one, adds no point.
                if (ls >> p.x >> p.y) cur->points.push_back(p);
            }
        }
        return m;
    }();
    return shapes;
}

// Projects p onto the line through a and b and clamps the foot to the segment. For p = (15, 5), a
// = (0, 0), b = (10, 0), t is 150 / 100 = 1.5, clamped to 1, and the distance is that to b, about
// 7.07.
double DistToSegment(Pt p, Pt a, Pt b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // A segment of no length would divide by zero; t = 0 then measures the distance to a. Sample
    // produces such segments where two elements meet.
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double DistToPolyline(Pt p, const std::vector<Pt>& poly) {
    // Stays this large when there are fewer than two points, so comparing with an empty polyline
    // fails any sensible limit instead of passing as zero.
    double best = 1e300;
    for (size_t i = 0; i + 1 < poly.size(); ++i) best = std::min(best, DistToSegment(p, poly[i], poly[i + 1]));
    return best;
}

// The contour as a dense polyline (lines by their ends and every 0.5 mm, arcs every half degree).
std::vector<Pt> Sample(const TKontur& k) {
    std::vector<Pt> out;
    for (TElement* e = k.Head(); e; e = e->Next()) {
        if (auto* b = dynamic_cast<TBogen*>(e)) {
            // A quarter arc gets about 181 steps. At radius 20 the chords of half a degree lie
            // within 0.0002 of the arc, far below the 0.01 the tests allow, so the sampling itself
            // does not decide a result.
            int n = std::max(2, static_cast<int>(std::fabs(static_cast<double>(b->Phi)) / (kPiD / 360)) + 1);
            for (int i = 0; i <= n; ++i) {
                // Phi carries the sign of the sweep, so the same formula follows clockwise and
                // counter-clockwise arcs.
                double a = static_cast<double>(b->Phi0 + b->Phi * i / n);
                out.push_back({static_cast<double>(b->PM.x) + static_cast<double>(b->Radius) * std::cos(a),
                               static_cast<double>(b->PM.y) + static_cast<double>(b->Radius) * std::sin(a)});
            }
        } else {
            // A line of length 10 gets 20 steps. One shorter than 0.5 still gets one step, which
            // keeps both its ends and avoids dividing by zero.
            int n = std::max(1, static_cast<int>(static_cast<double>(e->Laenge) / 0.5));
            for (int i = 0; i <= n; ++i)
                out.push_back({static_cast<double>(e->P0.x + (e->P1.x - e->P0.x) * i / n),
                               static_cast<double>(e->P0.y + (e->P1.y - e->P0.y) * i / n)});
        }
    }
    return out;
}

// Measures both ways and keeps the larger value: from our samples to their boundary finds parts
// that stray, from theirs to ours finds parts that are missing. One direction alone would accept a
// contour that covers only a piece of the expected outline.
double Hausdorff(const TKontur& k, const std::vector<Pt>& theirs) {
    std::vector<Pt> ours = Sample(k);
    double h = 0;
    for (const Pt& p : ours) h = std::max(h, DistToPolyline(p, theirs));
    // their boundary, densified so that long edges are checked along their length
    for (size_t i = 0; i + 1 < theirs.size(); ++i) {
        Pt a = theirs[i], b = theirs[i + 1];
        int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.5));
        // The end of each edge is left out because the next edge starts there.
        for (int j = 0; j < n; ++j) h = std::max(h, DistToPolyline({a.x + (b.x - a.x) * j / n, a.y + (b.y - a.y) * j / n}, ours));
    }
    return h;
}

TVektor V(double x, double y) { return TVektor{x, y, 0}; }

// A closed polygon of lines through the points, chained and measured.
void Polygon(TKontur& k, std::initializer_list<std::pair<double, double>> pts) {
    std::vector<TVektor> v;
    for (auto [x, y] : pts) v.push_back(V(x, y));
    // The modulo leads the last point back to the first, so n points give n lines. The elements
    // are handed to the contour, and no test deletes one afterwards.
    for (size_t i = 0; i < v.size(); ++i) k.AddElement(new TGerade(v[i], v[(i + 1) % v.size()], clNone, 0));
    // Run after the last element is added and before Closed, Clockwise or Flaeche are read.
    k.GetTopology();
}

// Counter-clockwise, with an area of 10000; the next builder runs the same outline the other way
// round.
void Square(TKontur& k) { Polygon(k, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}); }
void SquareClockwise(TKontur& k) { Polygon(k, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}); }
// Five corners point outwards and the one at (40, 40) points inwards. An outward offset with
// corner arcs therefore has 6 lines and 5 arcs.
void LShape(TKontur& k) { Polygon(k, {{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}}); }
// A slot of radius 20 around the axis (0, 20)-(100, 20), counter-clockwise.
void Stadium(TKontur& k) {
    k.AddElement(new TGerade(V(0, 0), V(100, 0), clNone, 0));
    // An arc is given by centre, start point and signed sweep: half a turn from (100, 0) about
    // (100, 20) ends at (100, 40), where the next line starts.
    k.AddElement(new TBogen(V(100, 20), V(100, 0), kPiD, clNone, 0));
    k.AddElement(new TGerade(V(100, 40), V(0, 40), clNone, 0));
    k.AddElement(new TBogen(V(0, 20), V(0, 40), kPiD, clNone, 0));
    k.GetTopology();
}

// A 100 x 60 plate with a half-round notch of radius 15 about (50, 60) in its top edge.
void Notched(TKontur& k) {
    // Starts at the notch's left end and runs counter-clockwise round the plate to its right end,
    // so that the arc added last closes the outline.
    const TVektor p[] = {V(35, 60), V(0, 60), V(0, 0), V(100, 0), V(100, 60), V(65, 60)};
    for (int i = 0; i < 5; ++i) k.AddElement(new TGerade(p[i], p[i + 1], clNone, 0));
    // The negative sweep takes the arc clockwise from (65, 60) through (50, 45) to (35, 60), into
    // the plate. A positive one would put a bump on top of it.
    k.AddElement(new TBogen(V(50, 60), V(65, 60), -kPiD, clNone, 0));
    k.GetTopology();
}
void NotchedClockwise(TKontur& k) {
    Notched(k);
    k.Reverse();
    // Measured again because Notched took its measurements in the old direction, and the tests
    // read Clockwise.
    k.GetTopology();
}

int CountArcs(const TKontur& k) {
    int n = 0;
    for (TElement* e = k.Head(); e; e = e->Next()) n += dynamic_cast<TBogen*>(e) != nullptr;
    return n;
}

}  // namespace

// For a closed contour a positive distance means outwards whichever way it is travelled: the
// clockwise cases share their expected shapes with the counter-clockwise ones, and the sense of
// travel has to survive the offset.
TEST(KonturOffset, AgreesWithShapelyBuffers) {
    struct Case {
        const char* what;
        void (*shape)(TKontur&);
        double d;
        bool useBogen;
        const char* expected;
        int elements, arcs;
    };
    // Element counts follow from the corners. The notched plate has 6 elements and gains 6 corner
    // arcs outwards, four at the plate's corners and two at the notch's ends, giving 12 elements
    // with 7 arcs. The slot gains none, since its lines run smoothly into its arcs.
    const Case cases[] = {
        {"square outwards, sharp", Square, 10, false, "square_out10_mitre", 4, 0},
        {"clockwise square outwards", SquareClockwise, 10, false, "square_out10_mitre", 4, 0},
        {"square outwards, corner arcs", Square, 10, true, "square_out10_round", 8, 4},
        {"square inwards", Square, -10, false, "square_in10", 4, 0},
        {"L outwards, sharp", LShape, 5, false, "lshape_out5_mitre", 6, 0},
        {"L inwards, sharp", LShape, -5, false, "lshape_in5_mitre", 6, 0},
        {"L outwards, corner arcs", LShape, 5, true, "lshape_out5_round", 11, 5},
        {"slot outwards", Stadium, 5, false, "stadium_out5", 4, 2},
        {"slot inwards", Stadium, -5, false, "stadium_in5", 4, 2},
        // the notch's ends turn by more than 90 degrees: corner arcs about them
        {"notched plate outwards, corner arcs", Notched, 5, true, "notched_out5_round", 12, 7},
        {"clockwise notched plate outwards", NotchedClockwise, 5, true, "notched_out5_round", 12, 7},
        {"notched plate inwards", Notched, -5, false, "notched_in5_mitre", 6, 1},
        {"clockwise notched plate inwards", NotchedClockwise, -5, false, "notched_in5_mitre", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKontur k;
        c.shape(k);
        // Taken now because Parallele replaces the contour's own geometry.
        const bool clockwise = k.Clockwise;
        // Has to be set before Parallele, which decides between sharp corners and corner arcs
        // while it builds the offset.
        k.UseBogen = c.useBogen;
        k.Parallele(c.d, false);
        const Expected& e = ExpectedShapes().at(c.expected);
        // Without reference points the distance below would compare against nothing.
        ASSERT_FALSE(e.points.empty());
        EXPECT_EQ(k.Size(), c.elements);
        EXPECT_EQ(CountArcs(k), c.arcs);
        EXPECT_TRUE(k.Closed);
        EXPECT_EQ(k.Clockwise, clockwise);
        // shapely's round parts are polygons: their area is a little smaller
        EXPECT_NEAR(static_cast<double>(k.Flaeche), e.area, 0.5);
        EXPECT_LT(Hausdorff(k, e.points), 0.01);
    }
}

// Checks a sharp offset by its coordinates and then the arcs of a rounded one. The head is still
// the bottom side afterwards, running from (-10, -10) to x = 110.
TEST(KonturOffset, SquareCornersAndArcs) {
    TKontur k;
    Square(k);
    k.Parallele(10, false);
    ASSERT_EQ(k.Size(), 4);
    EXPECT_EQ(k.Head()->P0.x, -10);
    EXPECT_EQ(k.Head()->P0.y, -10);
    EXPECT_EQ(k.Head()->P1.x, 110);
    TKontur r;
    Square(r);
    r.UseBogen = true;
    r.Parallele(10, false);
    for (TElement* e = r.Head(); e; e = e->Next())
        if (auto* b = dynamic_cast<TBogen*>(e)) {
            // A corner arc is centred on the old corner with the offset distance as its radius,
            // and sweeps the angle by which the outline turns, here 90 degrees. Its Tag of 0 sets
            // it apart from the connectors made by clipping, which carry negative tags.
            EXPECT_NEAR(static_cast<double>(b->Radius), 10, 1e-9);
            EXPECT_NEAR(static_cast<double>(b->Phi), kPiD / 2, 1e-9);
            EXPECT_EQ(b->Tag, 0);
            EXPECT_TRUE((b->PM.x == 0 || b->PM.x == 100) && (b->PM.y == 0 || b->PM.y == 100));
        }
}

TEST(KonturOffset, ConsumedOrTooSmall) {
    TKontur k;
    Square(k);
    // The square is 100 wide, so its opposite sides meet at 50 inwards; at 60 nothing is left and
    // the contour ends up empty.
    k.Parallele(-60, false);
    EXPECT_EQ(k.Size(), 0);
    TKontur t;
    Square(t);
    t.Parallele(0.005, false);  // below the tolerance 0.01
    // A distance that is too small empties the contour as well; it does not leave the original
    // outline in place.
    EXPECT_EQ(t.Size(), 0);
}

TEST(KonturOffset, SharpTurnGetsCornerArc) {
    // a triangle whose tip turns by more than 90 degrees
    TKontur k;
    // The outline turns by about 169 degrees at (100, 0) and by about 101 at (0, 20). A sharp
    // corner at the first would reach some 20 units beyond the tip for an offset of only 2.
    Polygon(k, {{0, 0}, {100, 0}, {0, 20}});
    // UseBogen keeps its default here, with which the square above gets four sharp corners, so the
    // arc comes from the size of the turn.
    k.Parallele(2, false);
    EXPECT_TRUE(k.Closed);
    EXPECT_GE(CountArcs(k), 1);
    for (TElement* e = k.Head(); e; e = e->Next()) {
        if (auto* b = dynamic_cast<TBogen*>(e)) {
            EXPECT_NEAR(static_cast<double>(b->Radius), 2, 1e-9);
        }
    }
}

// On an open contour a positive distance means to the left of travel. Two distances serve three
// lines by starting over: 1, 3, then 1 again, which puts the lines at y = 1, x = 7 and y = 9, cut
// to length where neighbours meet.
TEST(KonturOffset, CyclicDistancesOnOpenContour) {
    TKontur k;
    k.AddElement(new TGerade(V(0, 0), V(10, 0), clNone, 0));
    k.AddElement(new TGerade(V(10, 0), V(10, 10), clNone, 0));
    k.AddElement(new TGerade(V(10, 10), V(0, 10), clNone, 0));
    k.GetTopology();
    ASSERT_FALSE(k.Closed);
    const Extended dist[] = {1, 3};
    k.ParalleleArr(2, dist, 1, false);
    ASSERT_EQ(k.Size(), 3);
    TElement* e = k.Head();
    EXPECT_NEAR(static_cast<double>(e->P0.y), 1, 1e-12);  // 1 to the left of the first
    EXPECT_NEAR(static_cast<double>(e->P1.x), 7, 1e-12);  // 3 to the left of the second
    e = e->Next();
    EXPECT_NEAR(static_cast<double>(e->P1.y), 9, 1e-12);
    EXPECT_NEAR(static_cast<double>(e->Next()->P1.y), 9, 1e-12);  // 1 again
}

// A count of zero or less, an empty list or an empty contour must leave the contour as it was,
// unlike the too small distance above, which empties it.
TEST(KonturOffset, NoDistancesOrNoElementsDoNothing) {
    TKontur k;
    Square(k);
    k.ParalleleArr(0, {}, 1, true);
    EXPECT_EQ(k.Size(), 4);
    const Extended d[] = {5};
    k.ParalleleArr(0, d, 1, true);
    k.ParalleleArr(-3, d, 1, true);
    // The count claims one distance but the span holds none, so the count alone must not lead to a
    // read.
    k.ParalleleArr(1, std::span<const Extended>(), 1, true);
    EXPECT_EQ(k.Size(), 4);
    EXPECT_NEAR(static_cast<double>(k.Flaeche), 10000, 1e-9);
    TKontur empty;
    empty.ParalleleArr(1, d, 1, true);
    EXPECT_EQ(empty.Size(), 0);
}

TEST(KonturOffset, PairCheckRemovesLoops) {
    // two lobes joined by a neck 4 wide; offset 3 inwards the neck's sides
    // cross: the check keeps the lobe before the crossing, without it the
    // crossed neck stays in the contour
    for (bool check : {false, true}) {
        SCOPED_TRACE(check);
        TKontur k;
        Polygon(k, {{0, 0}, {40, 0}, {40, 18}, {60, 18}, {60, 0}, {100, 0}, {100, 40}, {60, 40}, {60, 22}, {40, 22},
                    {40, 40}, {0, 40}});
        // The neck's lower side moves from y = 18 up to 21 and its upper side from 22 down to 19,
        // so the two have changed places.
        k.Parallele(-3, check);
        const Expected& e = ExpectedShapes().at("dumbbell_in3_left");
        if (check) {
            EXPECT_NEAR(static_cast<double>(k.Flaeche), e.area, 1e-6);
            EXPECT_LT(Hausdorff(k, e.points), 0.01);
        } else {
            // Unchecked, each of the 12 sides keeps its shifted line, crossed or not.
            EXPECT_EQ(k.Size(), 12);
        }
    }
}

TEST(KonturOffset, TrimmJoinsAtCrossingOrArc) {
    // two lines that overlap: cut back to their crossing
    TKontur k;
    // The test picks its two lines by position, so they have to stay in the order in which they
    // are added.
    k.NoSort = true;
    k.AddElement(new TGerade(V(0, 0), V(12, 0), clNone, 0));
    k.AddElement(new TGerade(V(10, -2), V(10, 10), clNone, 0));
    TElement* a = k.Head();
    TElement* b = a->Next();
    // Takes both pointers by reference and moves them on. After the join a stands on the second
    // line, which is also the tail, and b is null because nothing follows.
    k.Trimm(a, b);
    EXPECT_EQ(a, k.Tail());
    EXPECT_EQ(b, nullptr);
    // The lines cross at (10, 0): the first loses its end from x = 12 back to 10, the second its
    // start from y = -2 up to 0.
    EXPECT_EQ(k.Head()->P1.x, 10);
    EXPECT_EQ(k.Tail()->P0.y, 0);
    // the crossing lies before A's start: A goes, B starts at the crossing
    {
        TKontur t;
        t.NoSort = true;
        t.AddElement(new TGerade(V(0, 0), V(10, 0), clNone, 0));
        t.AddElement(new TGerade(V(-5, -5), V(-5, 5), clNone, 0));
        TElement* a2 = t.Head();
        TElement* b2 = a2->Next();
        t.Trimm(a2, b2);
        EXPECT_EQ(t.Size(), 1);
        // The caller's pointer to the removed line is cleared, so it cannot be followed by
        // mistake, while b2 still points at the line that stays.
        EXPECT_EQ(a2, nullptr);
        ASSERT_EQ(b2, t.Head());
        EXPECT_EQ(b2->P0.y, 0);
    }
    // empty contour or none: nothing happens
    TElement* none = nullptr;
    k.Trimm(none, a);
    EXPECT_EQ(k.Size(), 2);
}

// --- correction ------------------------------------------------------------------------

namespace {

// An open path along the square's bottom and right side with a lead-in and lead-out;
// the correction is switched on at the lead-in and off at the lead-out.
void CorrectionPath(TKontur& k, int side) {
    k.NoSort = true;
    // Korrektur is set per element: 1 starts a correction to the left and 2 one to the right, 0
    // switches it off, and -1 carries on with whatever is in force.
    auto add = [&](TElement* e, int korr) {
        e->Korrektur = korr;
        k.AddElement(e);
    };
    add(new TGerade(V(-20, -20), V(0, 0), clNone, 0), side);   // lead-in
    add(new TGerade(V(0, 0), V(100, 0), clNone, 0), -1);
    add(new TGerade(V(100, 0), V(100, 100), clNone, 0), -1);
    add(new TGerade(V(100, 100), V(120, 120), clNone, 0), 0);  // lead-out
    k.GetTopology();
}

}  // namespace

TEST(KonturOffset, CorrectionPerRunFollowsTheSide) {
    struct Case {
        const char* what;
        int side;
        // y0 is the height of the shifted bottom line and x1 the position of the shifted
        // right-hand line. A correction of 5 to the left gives 5 and 95, to the right -5 and 105.
        double y0, x1;
    };
    // travelling along +X, left is +Y; along +Y, left is -X
    const Case cases[] = {{"left", 1, 5, 95}, {"right", 2, -5, 105}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKontur k;
        CorrectionPath(k, c.side);
        k.Korrektur(5);
        // A lower bound, so that an additional element at a corner is allowed; the checks below
        // work inwards from the two ends and need only four elements.
        ASSERT_GE(k.Size(), 4);
        TElement* lead = k.Head();
        TElement* bottom = lead->Next();
        EXPECT_NEAR(static_cast<double>(bottom->P0.y), c.y0, 1e-9);
        EXPECT_NEAR(static_cast<double>(bottom->P1.y), c.y0, 1e-9);
        EXPECT_NEAR(static_cast<double>(lead->P1.y), c.y0, 1e-9);  // the lead-in ends on the offset path
        EXPECT_NEAR(static_cast<double>(lead->P0.x), -20, 1e-9);    // and starts where it started
        // The lead-out's far end stays at x = 120; only the end that touches the corrected path
        // moves.
        TElement* out = k.Tail();
        EXPECT_NEAR(static_cast<double>(out->P1.x), 120, 1e-9);
        EXPECT_NEAR(static_cast<double>(out->Prev()->P1.x), c.x1, 1e-9);
        EXPECT_NEAR(static_cast<double>(out->P0.x), c.x1, 1e-9);  // the lead-out starts on it
    }
}

// Runs the path of the left-hand case through KorrekturPrim and expects the same lines, with the
// bottom at y = 5 followed directly by the right side at x = 95.
TEST(KonturOffset, CorrectionElementByElement) {
    TKontur k;
    CorrectionPath(k, 1);
    k.KorrekturPrim(5);
    ASSERT_GE(k.Size(), 4);
    TElement* bottom = k.Head()->Next();
    EXPECT_NEAR(static_cast<double>(bottom->P0.y), 5, 1e-9);
    EXPECT_NEAR(static_cast<double>(k.Head()->P1.y), 5, 1e-9);
    TElement* right = bottom->Next();
    EXPECT_NEAR(static_cast<double>(right->P0.x), 95, 1e-9);
}

// With 0 on the lead-in no correction is in force, so the -1 on the two middle lines has nothing
// to carry on and the path stays where it is.
TEST(KonturOffset, CorrectionLeavesUncorrectedAlone) {
    TKontur k;
    CorrectionPath(k, 0);
    k.Korrektur(5);
    EXPECT_EQ(k.Size(), 4);
    EXPECT_EQ(k.Head()->Next()->P0.y, 0);
}

// --- clipping ----------------------------------------------------------------------------

namespace {

// The lower left corner comes first; the tests read P0 as the minimum and P1 as the maximum.
TFRect Window(double x0, double y0, double x1, double y1) { return TFRect{V(x0, y0), V(x1, y1)}; }

}  // namespace

TEST(KonturClip, WhollyOutside) {
    TKontur k;
    Square(k);
    // False means that nothing is left inside, and the contour is then empty.
    EXPECT_FALSE(k.ClipToWindow(Window(200, 200, 300, 300)));
    EXPECT_EQ(k.Size(), 0);
}

TEST(KonturClip, ClosedContourAcrossOneEdge) {
    TKontur k;
    Square(k);
    ASSERT_TRUE(k.ClipToWindow(Window(50, -10, 200, 200)));
    EXPECT_TRUE(k.Closed);
    EXPECT_NEAR(static_cast<double>(k.Flaeche), ExpectedShapes().at("square_clip_x50").area, 1e-9);
    int connectors = 0;
    for (TElement* e = k.Head(); e; e = e->Next())
        if (e->Tag == -1) {
            ++connectors;
            EXPECT_EQ(e->P0.x, 50);
            EXPECT_EQ(e->P1.x, 50);
            EXPECT_EQ(e->Color, clNone);
        }
    EXPECT_EQ(connectors, 1);
    EXPECT_LT(Hausdorff(k, ExpectedShapes().at("square_clip_x50").points), 0.01);
}

TEST(KonturClip, EdgesByNumber) {
    // the square clipped on each side in turn: the connector carries -edge
    struct Case {
        int edge;
        TFRect window;
    };
    // Edges count from the left: 1 is the left, 2 the bottom, 3 the right and 4 the top. Each
    // window cuts the square at 50 with one edge and clears it with the other three, so half the
    // area, 5000, remains with a single connector.
    const Case cases[] = {{1, Window(50, -10, 200, 200)},
                          {2, Window(-10, 50, 200, 200)},
                          {3, Window(-10, -10, 50, 200)},
                          {4, Window(-10, -10, 200, 50)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        TKontur k;
        Square(k);
        ASSERT_TRUE(k.ClipToWindow(c.window));
        EXPECT_NEAR(static_cast<double>(k.Flaeche), 5000, 1e-9);
        int tagged = 0;
        for (TElement* e = k.Head(); e; e = e->Next()) tagged += e->Tag == -c.edge;
        EXPECT_EQ(tagged, 1);
    }
}

// Open lines that cross the window's left edge, inwards or outwards. The first zigzag line, from
// (-5, 1) to (5, 2), enters at (0, 1.5). A clipping loop that kept returning to a freshly cut head
// would never get past the call.
TEST(KonturClip, TerminatesWhenEveryHeadEnters) {
    struct Case {
        const char* what;
        std::vector<std::pair<TVektor, TVektor>> lines;
        // The least number of elements expected, since clipping may add connectors to the cut
        // lines.
        int remaining;
    };
    const Case cases[] = {
        {"one line entering", {{V(-10, 5), V(5, 5)}}, 1},
        {"one line leaving", {{V(5, 5), V(-10, 5)}}, 1},
        {"zigzag, every other line enters", {{V(-5, 1), V(5, 2)}, {V(5, 2), V(-5, 3)}, {V(-5, 3), V(5, 4)}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKontur k;
        for (auto& [a, b] : c.lines) k.AddElement(new TGerade(a, b, clNone, 0));
        k.GetTopology();
        EXPECT_TRUE(k.ClipToWindow(Window(0, 0, 10, 10)));
        for (TElement* e = k.Head(); e; e = e->Next()) {
            // Only x is checked because the lines cross no other edge of the window.
            EXPECT_GE(static_cast<double>(e->P0.x), -0.01);
            EXPECT_GE(static_cast<double>(e->P1.x), -0.01);
        }
        EXPECT_GE(k.Size(), c.remaining);
    }
}

TEST(KonturClip, SlotAgreesWithShapely) {
    // Each window cuts the slot's arcs: twice with the middle part outside or
    // inside, once, or on all four edges; in both senses of the contour.
    struct Case {
        const char* expected;
        TFRect window;
    };
    // The slot spans x from -20 to 120 and y from 0 to 40. The first window cuts off the tip of
    // the left arc, the second keeps nothing but that tip, and the third takes 5 off on all four
    // sides.
    const Case cases[] = {{"stadium_clip_a", Window(-10, -50, 200, 200)},
                          {"stadium_clip_b", Window(-30, -10, -15, 50)},
                          {"stadium_clip_c", Window(-15, 5, 115, 35)},
                          {"stadium_clip_d", Window(-17, 25, 117, 100)},
                          {"stadium_clip_e", Window(50, -10, 110, 30)}};
    for (const auto& c : cases)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.expected) + (reversed ? " clockwise" : ""));
            TKontur k;
            Stadium(k);
            if (reversed) {
                k.Reverse();
                k.GetTopology();
            }
            ASSERT_TRUE(k.ClipToWindow(c.window));
            EXPECT_TRUE(k.Closed);
            const Expected& e = ExpectedShapes().at(c.expected);
            // shapely's arcs are polygons: their area is a little smaller
            EXPECT_NEAR(std::fabs(static_cast<double>(k.Flaeche)), e.area, 0.2);
            EXPECT_LT(Hausdorff(k, e.points), 0.01);
        }
}

TEST(KonturClip, Arcs) {
    // a full circle of radius 10 cut by x = 5
    {
        TKontur k;
        k.AddElement(TKreis::InitRadius(V(0, 0), 10, clNone, 0));
        k.GetTopology();
        ASSERT_TRUE(k.ClipToWindow(Window(5, -50, 50, 50)));
        EXPECT_EQ(k.Size(), 3);  // from its start at 0 degrees to 60, the connector, 300 to 360
        EXPECT_TRUE(k.Closed);
        // For radius r and a chord at distance d from the centre the segment's area is r²
        // acos(d/r) - d sqrt(r² - d²). With 10 and 5 that is 104.72 - 43.30, about 61.42.
        const double exact = 100 * std::acos(0.5) - 5 * std::sqrt(75.0);  // the circle segment
        EXPECT_NEAR(static_cast<double>(k.Flaeche), exact, 1e-6);
        EXPECT_NEAR(ExpectedShapes().at("circle_clip_x5").area, exact, 0.01);
    }
    // an arc through the bottom whose middle lies outside (y >= -8): two pieces and a connector
    {
        TKontur k;
        // Runs from 200 to 340 degrees. The line y = -8 meets it at about 233 and 307 degrees, so
        // both ends lie inside the window and the lowest part outside.
        k.AddElement(new TBogen(V(0, 0), V(10 * std::cos(200 * kPiD / 180), 10 * std::sin(200 * kPiD / 180)),
                                140 * kPiD / 180, clNone, 0));
        k.GetTopology();
        ASSERT_TRUE(k.ClipToWindow(Window(-50, -8, 50, 50)));
        ASSERT_EQ(k.Size(), 3);
        // The connector sits between the two pieces and carries -2 for the window's bottom edge,
        // even though the contour is open.
        EXPECT_EQ(k.Head()->Next()->Tag, -2);
        for (TElement* e = k.Head(); e; e = e->Next()) {
            EXPECT_GE(static_cast<double>(e->P0.y), -8 - 1e-9);
            EXPECT_GE(static_cast<double>(e->P1.y), -8 - 1e-9);
        }
    }
    // a closed D (an arc through (10, 0) and its chord at x = 5), cut at x = 8 on
    // either side: the arc's middle or its two ends remain, closed by a connector
    struct DCase {
        const char* what;
        TFRect window;
        int edge;
        double area;
    };
    // The chord at 8 has half length 6, which gives 64.35 - 48, about 16.35. The whole D has about
    // 61.42, so some 45.07 is left when the part beyond x = 8 is cut away.
    const double segment = 100 * std::acos(0.8) - 8 * 6;  // the part beyond x = 8
    const double whole = 100 * std::acos(0.5) - 5 * std::sqrt(75.0);
    const DCase dcases[] = {{"middle inside", Window(8, -50, 50, 50), 1, segment},
                            {"middle outside", Window(-50, -50, 8, 50), 3, whole - segment}};
    for (const auto& c : dcases) {
        SCOPED_TRACE(c.what);
        TKontur k;
        TVektor a = V(5, -std::sqrt(75.0)), b = V(5, std::sqrt(75.0));
        // Sweeps 120 degrees from a, at -60 degrees, to b at +60; the line from b back to a closes
        // the D.
        k.AddElement(new TBogen(V(0, 0), a, 2 * kPiD / 3, clNone, 0));
        k.AddElement(new TGerade(b, a, clNone, 0));
        k.GetTopology();
        ASSERT_TRUE(k.Closed);
        ASSERT_TRUE(k.ClipToWindow(c.window));
        EXPECT_TRUE(k.Closed);
        EXPECT_NEAR(static_cast<double>(k.Flaeche), c.area, 1e-6);
        int tagged = 0;
        for (TElement* e = k.Head(); e; e = e->Next()) tagged += e->Tag == -c.edge;
        EXPECT_EQ(tagged, 1);
    }
    // the same arc with only its middle inside (y <= -9): the middle remains
    {
        TKontur k;
        k.AddElement(new TBogen(V(0, 0), V(10 * std::cos(200 * kPiD / 180), 10 * std::sin(200 * kPiD / 180)),
                                140 * kPiD / 180, clNone, 0));
        k.GetTopology();
        ASSERT_TRUE(k.ClipToWindow(Window(-50, -50, 50, -9)));
        // Here both ends of the arc lie outside and the piece between the cuts is in one part, so
        // an open contour needs no connector and stays a single arc.
        ASSERT_EQ(k.Size(), 1);
        EXPECT_NEAR(static_cast<double>(k.Head()->P0.y), -9, 1e-9);
        EXPECT_NEAR(static_cast<double>(k.Head()->P1.y), -9, 1e-9);
    }
}

// --- random shapes: every call returns, and clipped pieces stay in the window ----------------

namespace {

// A small generator with its state in plain sight: the same seed gives the same sequence of
// numbers, so a failing round can be repeated. The unsigned product simply wraps around at 64
// bits.
struct Lcg {
    uint64_t s;
    double Next() {  // [0, 1)
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // Drops the low 11 bits and divides the remaining 53 by 2 to the power of 53. A double
        // holds 53 bits exactly, so the result cannot round up to 1.
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
    double Range(double a, double b) { return a + (b - a) * Next(); }
};

// A closed star-like loop of lines and arcs around (50, 50).
void RandomLoop(TKontur& k, Lcg& r) {
    // Gives 3 to 12 corners, since Next stays below 1.
    const int n = 3 + static_cast<int>(r.Next() * 10);
    std::vector<TVektor> p(n);
    for (int i = 0; i < n; ++i) {
        // Each corner strays by less than 0.8 of its share of the circle, so the directions keep
        // their order and neighbours stay at least 0.2 of a share apart. The radius is free, which
        // makes the star shape.
        double a = 2 * kPiD * (i + r.Range(0, 0.8)) / n, rad = r.Range(10, 60);
        p[i] = V(50 + rad * std::cos(a), 50 + rad * std::sin(a));
    }
    for (int i = 0; i < n; ++i) {
        const TVektor& a = p[i];
        const TVektor& b = p[(i + 1) % n];
        if (r.Next() < 0.4) {
            TVektor m;
            Extended rad = 0;
            const Extended sweep = r.Range(-2.5, 2.5);
            // When no centre is found for the two points and the sweep, a straight line takes the
            // arc's place, so the loop remains closed either way.
            if (BogenMittelpunkt(a, b, sweep, m, rad)) {
                k.AddElement(new TBogen(m, a, sweep, clNone, 0));
                continue;
            }
        }
        k.AddElement(new TGerade(a, b, clNone, 0));
    }
    k.GetTopology();
}

}  // namespace

TEST(KonturClip, RandomShapesStayInTheWindow) {
    Lcg r{12345};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        TKontur k;
        RandomLoop(k, r);
        double x0 = r.Range(-10, 90), y0 = r.Range(-10, 90);
        TFRect w = Window(x0, y0, x0 + r.Range(1, 80), y0 + r.Range(1, 80));
        bool any = k.ClipToWindow(w);
        // The return value has to agree with the contour: true exactly when elements are left.
        EXPECT_EQ(any, k.Size() > 0);
        const double tol = 0.011;
        for (TElement* e = k.Head(); e; e = e->Next()) {
            for (const TVektor& p : {e->P0, e->P1}) {
                EXPECT_GE(static_cast<double>(p.x), static_cast<double>(w.P0.x) - tol);
                EXPECT_LE(static_cast<double>(p.x), static_cast<double>(w.P1.x) + tol);
                EXPECT_GE(static_cast<double>(p.y), static_cast<double>(w.P0.y) - tol);
                EXPECT_LE(static_cast<double>(p.y), static_cast<double>(w.P1.y) + tol);
            }
        }
    }
}

// The main point is that each call comes back, whatever the shape, distance or settings; beyond
// that, an offset that leaves anything must be closed.
TEST(KonturOffset, RandomShapesReturn) {
    Lcg r{777};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        TKontur k;
        RandomLoop(k, r);
        k.UseBogen = r.Next() < 0.5;
        k.Parallele(r.Range(-20, 20), r.Next() < 0.5);
        if (k.Size() > 0) {
            EXPECT_TRUE(k.Closed);
        }
        TKontur c;
        RandomLoop(c, r);
        int i = 0;
        // The increment is complete before the branch is chosen, so elements 0, 3, 6 and 9 get 2,
        // 1, 2 and 1: every third one starts a correction, on alternating sides, and the ones
        // between carry it on with -1.
        for (TElement* e = c.Head(); e; e = e->Next()) e->Korrektur = i++ % 3 == 0 ? 1 + (i % 2) : -1;
        c.Korrektur(r.Range(0.5, 5));
        // Works on the contour that Korrektur has just changed, not on the original loop.
        c.KorrekturPrim(r.Range(0.5, 5));
    }
}

// --- the loop check against the unchecked offset and shapely, swept over distances ------------

namespace {

struct SweepCase {
    std::string shape;
    double d = 0, area = 0, minx = 0, miny = 0, maxx = 0, maxy = 0;
};

// offset_sweep.txt (make_offset_sweep.py): shape, distance, area and bounds of shapely's buffer.
std::vector<SweepCase> SweepCases() {
    std::ifstream in(std::string(KV_TEST_DATA) + "/offset_sweep.txt");
    std::vector<SweepCase> cases;
    SweepCase c;
    while (in >> c.shape >> c.d >> c.area >> c.minx >> c.miny >> c.maxx >> c.maxy) cases.push_back(c);
    // Reading stops at the first row that does not parse, and a missing file gives an empty list.
    // The caller checks the number of rows for that reason.
    return cases;
}

// The L of the report: its head line and the tail's corner arc touch where they join.
void LBig(TKontur& k) { Polygon(k, {{0, 0}, {200, 0}, {200, 50}, {60, 50}, {60, 150}, {0, 150}}); }
void TShape(TKontur& k) {
    Polygon(k, {{0, 0}, {40, 0}, {40, 80}, {100, 80}, {100, 120}, {-60, 120}, {-60, 80}, {0, 80}});
}

}  // namespace

// Offsets each shape twice, with the loop check off and on, and expects the same elements in the
// same order. The size and bounds are then held against the reference row. Every row runs in both
// senses of travel.
TEST(KonturOffset, LoopCheckKeepsSoundOffsets) {
    const std::vector<SweepCase> cases = SweepCases();
    // Without this an empty list would let the loop below pass without testing anything.
    ASSERT_EQ(cases.size(), 47u) << "offset_sweep.txt is missing or short";
    // The keys are the shape names used in the data file; at() throws on a name that is not listed
    // here.
    const std::map<std::string, void (*)(TKontur&)> shapes = {
        {"L", LBig}, {"square", Square}, {"T", TShape}, {"notched", Notched}};
    for (const auto& c : cases)
        for (bool clockwise : {false, true}) {
            SCOPED_TRACE(c.shape + " " + std::to_string(c.d) + (clockwise ? " clockwise" : ""));
            auto make = [&](TKontur& k) {
                shapes.at(c.shape)(k);
                if (clockwise) {
                    k.Reverse();
                    k.GetTopology();
                }
                k.UseBogen = c.d > 0;  // round corners outwards, sharp ones inwards
            };
            // Two contours built alike, because Parallele works in place and one could not serve
            // for both runs.
            TKontur plain, checked;
            make(plain);
            make(checked);
            plain.Parallele(c.d, false);
            checked.Parallele(c.d, true);
            EXPECT_TRUE(checked.Closed);
            EXPECT_EQ(checked.Clockwise, clockwise);
            // these offsets leave no loop: the check must not change them
            EXPECT_EQ(checked.Size(), plain.Size());
            // With different counts the elements no longer pair up, and the mismatch has already
            // been reported, so the remaining checks are left out for this row.
            if (checked.Size() != plain.Size()) continue;
            for (TElement *a = checked.Head(), *b = plain.Head(); a && b; a = a->Next(), b = b->Next()) {
                EXPECT_NEAR(static_cast<double>(Abstand(a->P0, b->P0)), 0, 1e-9);
                EXPECT_NEAR(static_cast<double>(Abstand(a->P1, b->P1)), 0, 1e-9);
            }
            EXPECT_NEAR(static_cast<double>(checked.Flaeche), c.area, 0.01);
            // The bounds are held far tighter than the area: a leftover spike may hardly change
            // the area but still push out an extreme coordinate.
            EXPECT_NEAR(static_cast<double>(checked.Min.x), c.minx, 1e-6);
            EXPECT_NEAR(static_cast<double>(checked.Min.y), c.miny, 1e-6);
            EXPECT_NEAR(static_cast<double>(checked.Max.x), c.maxx, 1e-6);
            EXPECT_NEAR(static_cast<double>(checked.Max.y), c.maxy, 1e-6);
        }
}
