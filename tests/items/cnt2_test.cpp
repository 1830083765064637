// Polylines, cornices and ellipses: the array's filer stream, the cornice's
// three tangent arcs, and the ellipse's arcs checked against a densely sampled
// ellipse computed with numpy (tools/mitems_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemrecords.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedisp.h"
#include "items/typekontur.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;
using test::TRecorder;

// Reads one "x y" pair per line and skips empty lines and those starting with '#'; z is 0. A file
// that cannot be opened only records a failure and yields an empty list, so callers should check
// the count before they use the points.
std::vector<TVektor> LoadPoints(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.good()) << name;
    std::vector<TVektor> pts;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        double x, y;
        in >> x >> y;
        pts.push_back(Vektor(x, y, 0));
    }
    return pts;
}

// The end point and the end direction of an arc record.
TVektor ArcEnd(const TxParRec& r) { return DrehVektor(r.Angle, r.P2, r.P1); }
// The direction of travel at p is the radius direction turned by a quarter: forwards for a
// positive sweep, backwards for a negative one. About the origin at (1, 0), a counter-clockwise
// arc heads along +y and a clockwise one along -y.
Extended ArcDirection(const TVektor& centre, const TVektor& p, double sweep) {
    return VektorWinkel(SubVektor(p, centre)) + (sweep >= 0 ? Pi05 : -Pi05);
}

// The difference is normalised before the comparison, because two equal directions can be computed
// a full turn apart.
bool SameDirection(Extended a, Extended b) { return std::fabs(GetProperPhi(a - b)) < 1e-6; }

class Cnt2Test : public MItemTest {};

// --- polylines ---------------------------------------------------------------------------

TEST_F(Cnt2Test, PolylineArrayStreamUsesTheSmallestIntegerForm) {
    struct Case {
        int32_t count;
        uint8_t type;
    };
    // The type byte tells how wide the count is stored: 2 for one byte, 3 for two, 4 for four, all
    // signed. 200 no longer fits into a signed byte (127) and 40000 not into a signed word
    // (32767), so each case needs the next form.
    for (const Case& c : {Case{1, 2}, Case{200, 3}, Case{40000, 4}}) {
        SCOPED_TRACE(c.count);
        TVektorArray a;
        a.SetCount(c.count);
        for (int32_t i = 0; i < c.count; ++i) a[i] = Vektor(i, -i, 0.5L * i);
        TMemoryStream m;
        WriteFilerVektorArray(m, a);
        const std::string& b = m.Bytes();
        // The stream opens with a string: type byte 6, length 12, then the 12 letters of the class
        // name. That makes 14 bytes, so the type byte of the count is at index 14.
        EXPECT_EQ(b.substr(0, 14), std::string("\x06\x0cTVektorArray", 14));
        EXPECT_EQ(static_cast<uint8_t>(b[14]), c.type);
        m.SetPosition(0);
        TVektorArray back;
        ReadFilerVektorArray(m, back);
        ASSERT_EQ(back.Count(), c.count);
        EXPECT_EQ(back[c.count - 1], a[c.count - 1]);
        // The reader must stop exactly at the end of the array, or whatever is stored after it
        // would be read from the wrong place.
        EXPECT_EQ(m.Position(), m.Size());
    }
}

TEST_F(Cnt2Test, PolylineArrayStreamThatLiesIsRefused) {
    TVektorArray a;
    a.SetCount(3);
    TMemoryStream m;
    WriteFilerVektorArray(m, a);
    struct Case {
        const char* what;
        size_t at;
        char value;
    };
    // The offsets hold for this array of 3 only: its count fits into the one byte at 15, and a
    // larger count would move all that follows. The data are 3 * 30 = 90 bytes, so a count of 4
    // would need 120, and a length of 60 is too short for 3.
    const Case cases[] = {{"count above the data", 15, 4}, {"element size not 30", 17, 20},
                          {"another class", 2, 'X'},     {"binary length short", 21, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = m.Bytes();
        bytes[c.at] = c.value;
        TMemoryStream bad(bytes);
        TVektorArray back;
        EXPECT_THROW(ReadFilerVektorArray(bad, back), EReadError);
    }
}

TEST_F(Cnt2Test, PolylineRecordsAndDisplay) {
    auto* p = Add(new TItemPolyline());
    p->Ref()->SetRef(Vektor(100, 100, -2));
    EXPECT_TRUE(Records(p).empty());  // one point: no line
    EXPECT_EQ(DispCount(p), 2);       // but shown and picked at its reference
    // The highest index, not the number of points: 2 gives three points and so two lines. Point 0
    // is left at zero and falls on the reference; the others are offsets from it, so (10, 0)
    // becomes (110, 100).
    p->SetMaxIndex(2);
    p->Punkt()[1] = Vektor(10, 0, 0);
    p->Punkt()[2] = Vektor(10, 20, 0);
    auto r = Records(p);
    ASSERT_EQ(r.size(), 2u);
    ExpectNear(r[0].P1, Vektor(100, 100, -2));
    ExpectNear(r[0].P2, Vektor(110, 100, -2));
    ExpectNear(r[1].P2, Vektor(110, 120, -2));
    // A polyline passes its z on as the depth with the sign kept, unlike the cornice and the
    // ellipse below, whose records carry a positive depth.
    EXPECT_DOUBLE_EQ(r[1].Depth, -2);
    EXPECT_EQ(DxfCount(p), 0);
    ExpectRoundTrip(p);
    p->TurnAround(12);
    EXPECT_EQ(p->Punkt()[1], Vektor(-10, 0, 0));
}

// Every element of a contour in a group turned by 90 degrees about the origin
// gives the records of the same element outside the group, turned once.
TEST_F(Cnt2Test, ElementsInATurnedGroupAreTurnedOnce) {
    // make builds the same element in whatever group it is given, so the plain and the turned
    // drawing differ only in the group's rotation.
    struct Case {
        const char* what;
        std::function<void(TItemGruppe*)> make;
    };
    const TVektor a(10, 0, -2), b(40, 0, -2);
    const Case cases[] = {
        {"line",
         [&](TItemGruppe* g) {
             auto* l = new TItemLine();
             g->AddElement(l);
             l->P0()->SetRef(a);
             l->P1()->SetRef(b);
         }},
        {"arc",
         [&](TItemGruppe* g) {
             auto* arc = new TItemArc();
             g->AddElement(arc);
             arc->SetData1(a, Vektor(25, 0, -2), 120, false);
         }},
        {"polyline",
         [&](TItemGruppe* g) {
             auto* p = new TItemPolyline();
             g->AddElement(p);
             p->Ref()->SetRef(a);
             p->SetMaxIndex(2);
             p->Punkt()[1] = Vektor(10, 5, 0);
             p->Punkt()[2] = Vektor(30, 0, 0);
         }},
        {"cornice",
         [&](TItemGruppe* g) {
             auto* c = new TItemCornice();
             g->AddElement(c);
             c->P0()->SetRef(a);
             c->P1()->SetRef(b);
             c->Height()->SetValue(4);
             c->Ratio1()->SetValue(1);
             c->Ratio2()->SetValue(2);
         }},
        {"ellipse",
         [&](TItemGruppe* g) {
             auto* e = new TItemEllipse();
             g->AddElement(e);
             e->PCenter()->SetRef(Vektor(10, 10, -2));
             e->Radius1()->SetValue(30);
             e->Radius2()->SetValue(15);
         }},
    };
    // The expected turn by 90 degrees: (10, 0) goes to (0, 10). An element that applied the
    // group's rotation twice would end at (-10, 0) and one that ignored it would stay at (10, 0),
    // so both mistakes show.
    const auto turned = [](const TVektor& v) { return Vektor(-v.y, v.x, v.z); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* plain = Add(new TItemGruppe());
        c.make(plain);
        auto* turn = Add(new TItemGruppe());
        turn->RotGrad()->SetValue(90);
        c.make(turn);
        TRecorder want, got;
        plain->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&want)));
        turn->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&got)));
        // Without this an element that draws nothing in either group would pass, since the loop
        // below would have nothing to compare.
        ASSERT_FALSE(want.records.empty());
        ASSERT_EQ(got.records.size(), want.records.size());
        for (size_t i = 0; i < got.records.size(); ++i) {
            SCOPED_TRACE(i);
            const TxParRec& w = want.records[i];
            const TxParRec& r = got.records[i];
            EXPECT_EQ(r.RecType, w.RecType);
            ExpectNear(r.P1, turned(w.P1), 1e-9);
            ExpectNear(r.P2, turned(w.P2), 1e-9);
            ExpectNear(r.P3, turned(w.P3), 1e-9);
            // A rotation keeps the sense and the size of a sweep as well as the depth, so these
            // are compared unturned.
            EXPECT_NEAR(r.Angle, w.Angle, 1e-12);
            EXPECT_NEAR(r.Depth, w.Depth, 1e-12);
        }
    }
}

// --- cornices ------------------------------------------------------------------------------

class CorniceTest : public MItemTest {
protected:
    // The chord is 100 long, parallel to x, at z -3. The radii, heights and end points expected in
    // the tests below are worked out from it.
    TItemCornice* NewCornice(double h, double r1, double r2) {
        auto* c = Add(new TItemCornice());
        c->P0()->SetRef(Vektor(100, 100, -3));
        c->P1()->SetRef(Vektor(200, 100, -3));
        c->Height()->SetValue(h);
        c->Ratio1()->SetValue(r1);
        c->Ratio2()->SetValue(r2);
        return c;
    }
};

TEST_F(CorniceTest, ThreeTangentArcsOfTheRightSize) {
    // With equal ratios all three arcs share one radius R and meet the chord's ends tangentially.
    // Half the chord gives 2 R sin(t) = 50 and the height 2 R (1 - cos(t)) = 10, where t is the
    // sweep of an outer arc. Hence R = (25 * 25 + 5 * 5) / 10 = 65.
    TItemCornice* c = NewCornice(10, 1, 1);
    auto r = Records(c);
    ASSERT_EQ(r.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].RecType, rtArc);
        EXPECT_EQ(r[i].ItemId, static_cast<int32_t>(c->Id()));  // the cornice, not the arc's number
        EXPECT_EQ(r[i].SubIndex, i);
        EXPECT_NEAR(r[i].Radius, 65, 1e-9);
        EXPECT_DOUBLE_EQ(r[i].Depth, 3);
    }
    // the arcs keep the ends' own height; the depth goes in the record
    ExpectNear(r[0].P2, Vektor(100, 100, -3), 1e-9);
    ExpectNear(ArcEnd(r[2]), Vektor(200, 100, -3), 1e-9);
    for (int i = 0; i < 2; ++i) {
        const TVektor j = ArcEnd(r[i]);
        ExpectNear(j, r[i + 1].P2, 1e-9);
        // Meeting in a point is not enough, a corner would do that too. The direction must also
        // agree, and it is taken with each arc's own sweep sign because neighbouring arcs may turn
        // opposite ways.
        EXPECT_TRUE(SameDirection(ArcDirection(r[i].P1, j, r[i].Angle), ArcDirection(r[i + 1].P1, j, r[i + 1].Angle)));
    }
    // The middle arc reaches the height H from the chord.
    const TVektor apex = DrehVektor(r[1].Angle / 2, r[1].P2, r[1].P1);
    // Only the distance from the chord at y 100 is checked; the absolute value leaves open on
    // which side the profile lies.
    EXPECT_NEAR(std::fabs(static_cast<double>(apex.y) - 100), 10, 1e-9);
}

TEST_F(CorniceTest, WithoutAProfileItIsALine) {
    TItemCornice* c = NewCornice(10, 1, 0);
    auto r = Records(c);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtLine);
}

TEST_F(CorniceTest, OffsetTurnsRatiosIntoRadii) {
    TItemCornice* c = NewCornice(10, 1, 1);
    // A radius of 65 cannot shrink by 70. The refusal must leave ratio and ends untouched, and the
    // second call relies on that, as it works on the same item.
    EXPECT_FALSE(c->MakeParallel(70));  // beyond Ratio1 * k = 65
    EXPECT_DOUBLE_EQ(c->Ratio1()->GetValue(), 1);
    ExpectNear(c->GetRefPoint(c->P0()), Vektor(100, 100, -3));
    ASSERT_TRUE(c->MakeParallel(5));
    // One outer radius shrinks and the other grows: 65 - 5 = 60 and 65 + 5 = 70. The ratio fields
    // now hold the radii themselves, since 60 to 70 is no longer the ratio 1 to 1 that was
    // entered.
    EXPECT_DOUBLE_EQ(c->Ratio1()->GetValue(), 60);
    EXPECT_DOUBLE_EQ(c->Ratio2()->GetValue(), 70);
    ExpectNear(c->GetRefPoint(c->P0()), Vektor(100, 105, -3));
}

TEST_F(CorniceTest, SwapAndMirrorsNegateTheHeight) {
    TItemCornice* c = NewCornice(10, 1, 2);
    // Reversing the direction of travel puts the profile on the other side of it, so the height
    // changes its sign. The expected values build on each other: -10 after the swap, 10 after
    // mirror 11, unchanged by 3.
    c->Swap();
    EXPECT_DOUBLE_EQ(c->Height()->GetValue(), -10);
    c->TurnAround(11);
    EXPECT_DOUBLE_EQ(c->Height()->GetValue(), 10);
    c->TurnAround(3);
    EXPECT_DOUBLE_EQ(c->Height()->GetValue(), 10);
    ExpectRoundTrip(c);
}

// --- ellipses ------------------------------------------------------------------------------

class EllipseTest : public MItemTest {
protected:
    void SetUp() override {
        MItemTest::SetUp();
        // The evaluator reads precision anew at every call, so a test has to set it before it asks
        // for records. The base SetUp must run first because it provides root. Any other name
        // evaluates to an empty text.
        root->Evaluator = [this](const std::string& text) -> std::string {
            return text == "_SystemEllipsePrecision" ? precision : std::string();
        };
    }
    TItemEllipse* NewEllipse(double r1, double r2) {
        auto* e = Add(new TItemEllipse());
        e->PCenter()->SetRef(Vektor(300, 200, -4));
        e->Radius1()->SetValue(r1);
        e->Radius2()->SetValue(r2);
        return e;
    }
    std::string precision;
};

// How far the pieces leave the ellipse, sampled along each piece, against the
// polyline of the reference ellipse (numpy); and whether they join smoothly.
struct FitCheck {
    double maxDeviation = 0;
    // Cleared by a gap above 1e-9 or a change of direction between neighbouring pieces. With fewer
    // than two pieces there is no joint, so it stays true and the caller must check the number of
    // records.
    bool continuous = true;
    TVektor start, end;
};

// Measures one way only, from the arcs to the ellipse. Pieces that cover just a part of the
// quarter would still fit well, which is why start and end are returned for the caller to check.
FitCheck CheckFit(const std::vector<TxParRec>& r, const TVektor& centre, const std::vector<TVektor>& ellipse) {
    FitCheck c;
    auto distance = [&](const TVektor& p) {
        // The reference points are relative to the ellipse's centre, so the sample is shifted
        // there first.
        const TVektor q = SubVektor(p, centre);
        // With fewer than two reference points this huge value is returned, so a missing reference
        // shows as a large deviation and not as a perfect fit.
        double best = 1e300;
        for (size_t i = 1; i < ellipse.size(); ++i)
            best = std::min(best, static_cast<double>(DistLine(q, ellipse[i - 1], ellipse[i])));
        return best;
    };
    Extended lastDir = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].RecType, rtArc);
        // 21 samples per piece, both ends included, since an arc may leave the ellipse between its
        // ends.
        for (int k = 0; k <= 20; ++k)
            c.maxDeviation = std::max(c.maxDeviation, distance(DrehVektor(r[i].Angle * k / 20, r[i].P2, r[i].P1)));
        const Extended startDir = ArcDirection(r[i].P1, r[i].P2, r[i].Angle);
        if (i > 0) {
            if (Abstand(ArcEnd(r[i - 1]), r[i].P2) > 1e-9 || !SameDirection(lastDir, startDir)) c.continuous = false;
        }
        lastDir = ArcDirection(r[i].P1, ArcEnd(r[i]), r[i].Angle);
    }
    if (!r.empty()) {
        c.start = r.front().P2;
        c.end = ArcEnd(r.back());
    }
    return c;
}

TEST_F(EllipseTest, ArcsStayWithinThePrecision) {
    const std::vector<TVektor> ellipse = LoadPoints("ellipse_quarter_100x50.txt");
    ASSERT_EQ(ellipse.size(), 1001u);
    for (const char* eps : {"0.1", "0.01", "0.001"}) {
        SCOPED_TRACE(eps);
        precision = eps;
        TItemEllipse* e = NewEllipse(100, 50);
        auto r = Records(e);
        ASSERT_GE(r.size(), 2u);
        // The centre is given with z 0 although the item lies at -4: the records of an ellipse are
        // flat and carry the height only as Depth 4. A centre at -4 would add 4 to the measured
        // distances.
        const FitCheck c = CheckFit(r, Vektor(300, 200, 0), ellipse);
        EXPECT_LE(c.maxDeviation, std::atof(eps) + 2e-4);  // the reference polyline sags below 2e-4
        EXPECT_TRUE(c.continuous);
        ExpectNear(c.start, Vektor(400, 200, 0), 1e-9);
        ExpectNear(c.end, Vektor(300, 250, 0), 1e-9);
        for (const auto& rec : r) {
            EXPECT_EQ(rec.ItemId, static_cast<int32_t>(e->Id()));
            EXPECT_DOUBLE_EQ(rec.Depth, 4);
        }
        for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].SubIndex, static_cast<int32_t>(i));
    }
}

TEST_F(EllipseTest, WithoutPrecisionOneBiarc) {
    precision.clear();
    EXPECT_EQ(NewEllipse(100, 50)->Resolution(), 0);
    EXPECT_EQ(Records(NewEllipse(100, 50)).size(), 2u);
    // Text that is no number counts like no precision at all: the quarter is drawn as two arcs,
    // without an error.
    precision = "no number";
    EXPECT_EQ(Records(NewEllipse(100, 50)).size(), 2u);
}

TEST_F(EllipseTest, NearlyACircleIsOneQuarterArc) {
    // Half-axes only 0.0005 apart are treated as a circle with the longer of the two as its
    // radius.
    auto r = Records(NewEllipse(50, 50.0005));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].Radius, 50.0005, 1e-12);
    // the longer axis is the second: from its end back to the first one
    EXPECT_NEAR(r[0].Angle, -M_PI / 2, 1e-12);
    ExpectNear(r[0].P2, Vektor(300, 250.0005, 0), 1e-9);
    r = Records(NewEllipse(50.0005, 50));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].Angle, M_PI / 2, 1e-12);
    // a flipped axis turns the quarter the other way round
    r = Records(NewEllipse(-50, 50));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].Angle, -M_PI / 2, 1e-12);
    ExpectNear(ArcEnd(r[0]), Vektor(300, 250, 0), 1e-9);
}

TEST_F(EllipseTest, RunsFromTheLongerAxis) {
    precision = "0.01";
    TItemEllipse* e = NewEllipse(50, 100);
    e->SetClock(true);  // the sense does not matter to the generator
    auto r = Records(e);
    ASSERT_FALSE(r.empty());
    // The second axis is the longer one, so the pieces begin at its end, (300, 200 + 100), and
    // finish at the end of the first, (300 + 50, 200).
    ExpectNear(r.front().P2, Vektor(300, 300, 0), 1e-9);
    ExpectNear(ArcEnd(r.back()), Vektor(350, 200, 0), 1e-9);
}

TEST_F(EllipseTest, DegenerateAxesDrawNothing) {
    EXPECT_TRUE(Records(NewEllipse(100, 0.0005)).empty());
    EXPECT_EQ(DispCount(NewEllipse(0, 50)), 0);
    // The counterpart: a proper ellipse does give an entry, so the zero above comes from the zero
    // axis.
    EXPECT_EQ(DispCount(NewEllipse(100, 50)), 1);
}

TEST_F(EllipseTest, EndsAndMirrors) {
    TItemEllipse* e = NewEllipse(100, 50);
    ExpectNear(e->GetRefPoint(e->GetPStart()), Vektor(400, 200, -4));
    ExpectNear(e->GetRefPoint(e->GetPEnd()), Vektor(300, 250, -4));
    e->Drehung()->SetValue(30);
    e->TurnAround(11);
    EXPECT_DOUBLE_EQ(e->Radius1()->GetValue(), 50);
    EXPECT_DOUBLE_EQ(e->Radius2()->GetValue(), 100);
    // The axes pointed to 30 and 120 degrees; mirrored in y they point to 330 and 240. The old
    // second axis becomes the first, at 240, so that the second is again 90 degrees further, at
    // 330. That is also why the radii change places.
    EXPECT_NEAR(e->Drehung()->GetValue(), 240, 1e-9);
    EXPECT_TRUE(e->Clock());
    EXPECT_THROW(e->GetAxisEnd(3, e->PCenter()), Exception);
    ExpectRoundTrip(e);
}

}  // namespace
}  // namespace kv
