// Arc items and their four definitions: the geometry each definition gives,
// conversions that keep the arc, full circles, end moves, the drawing
// thresholds, records, display by side and the stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/streamer.h"
#include "items/typecnt1.h"
#include "items/typedisp.h"
#include "items/typekontur.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;

// Holds what GetTransferData hands out, so that arcs of different definitions can be compared as
// plain geometry: centre c, start s, end e, radius r, the sweep a in radians (negative when
// clockwise) and the depths d0 and d1 at the two ends.
struct Transfer {
    TVektor c, s, e;
    Extended r = 0, a = 0, d0 = 0, d1 = 0;
};

Transfer Of(TItemArc* arc) {
    Transfer t;
    arc->GetTransferData(t.c, t.s, t.e, t.r, t.a, t.d0, t.d1);
    return t;
}

// Compares geometry, not definition type, which is what lets it judge a conversion. The depths d0
// and d1 are not compared; a test that depends on them has to check them itself.
void ExpectSameArc(const Transfer& a, const Transfer& b) {
    ExpectNear(a.c, b.c, 1e-9);
    ExpectNear(a.s, b.s, 1e-9);
    ExpectNear(a.e, b.e, 1e-9);
    EXPECT_NEAR(static_cast<double>(a.r), static_cast<double>(b.r), 1e-9);
    EXPECT_NEAR(static_cast<double>(a.a), static_cast<double>(b.a), 1e-9);
}

class ArcTest : public MItemTest {
protected:
    TItemArc* NewArc(int32_t side = 0) {
        auto* a = Add(new TItemArc());
        a->SetSide(side);
        return a;
    }
};

// The inputs of SetData0 beside the expected outcome. The sweep is signed and in radians; r is the
// radius the arc ends up with, which differs from the requested one when that is too small for the
// chord.
struct Def0Case {
    const char* what;
    double radius;
    bool large, clock;
    double sweep, r;
};
// The ends are 10 apart. With radius 10 they form an equilateral triangle with the centre, so the
// small arc sweeps pi/3 and the large one the rest, 2 pi - pi/3 = 5 pi/3; clockwise only changes
// the sign. Radius 2 cannot span the chord, so half the chord, 5, is used and the sweep is pi.
const Def0Case kDef0[] = {
    {"small arc", 10, false, false, M_PI / 3, 10},
    {"large arc about the other centre", 10, true, false, 5 * M_PI / 3, 10},
    {"clockwise small arc", 10, false, true, -M_PI / 3, 10},
    {"clockwise large arc", 10, true, true, -5 * M_PI / 3, 10},
    {"radius below half the chord: a half circle", 2, false, false, M_PI, 5},
};

TEST_F(ArcTest, EndsAndRadius) {
    for (const Def0Case& c : kDef0) {
        SCOPED_TRACE(c.what);
        TItemArc* a = NewArc();
        a->SetData0(Vektor(0, 0, 0), Vektor(10, 0, 0), c.radius, c.large, c.clock);
        const Transfer t = Of(a);
        EXPECT_NEAR(static_cast<double>(t.a), c.sweep, 1e-12);
        EXPECT_NEAR(static_cast<double>(t.r), c.r, 1e-12);
        ExpectNear(t.e, Vektor(10, 0, 0), 1e-12);
        // the end really lies on the arc
        ExpectNear(DrehVektor(t.a, t.s, t.c), t.e, 1e-9);
    }
}

TEST_F(ArcTest, ConversionsKeepTheArc) {
    for (bool clock : {false, true}) {
        SCOPED_TRACE(clock);
        TItemArc* a = NewArc();
        a->SetData1(Vektor(150, 100, 0), Vektor(100, 100, 0), 135, clock);
        const Transfer original = Of(a);
        // One item goes through the whole chain, so each step starts from the definition the last
        // one left and errors would add up. Type 3 is reached from 2 and from 1, type 1 from 3 and
        // from 2; the arc is compared with the first state every time.
        for (int32_t type : {0, 2, 3, 1, 3, 0, 2, 1}) {
            SCOPED_TRACE(type);
            a->SetDefType(type);
            EXPECT_EQ(a->DefType(), type);
            ExpectSameArc(Of(a), original);
        }
    }
}

TEST_F(ArcTest, FullCircleStaysAType1) {
    TItemArc* a = NewArc();
    a->SetData1(Vektor(60, 50, 0), Vektor(50, 50, 0), 360, false);
    EXPECT_TRUE(a->IsVollKreis());
    // SetDefType refuses quietly here: no exception, and the item stays at type 1.
    for (int32_t type : {0, 2, 3}) {
        a->SetDefType(type);
        EXPECT_EQ(a->DefType(), 1);
    }
    // Called directly, the conversion to type 0 throws instead. Start and end of a full circle
    // coincide, and two equal points with a radius do not fix a centre.
    EXPECT_THROW(TArcBase::AdaptFrom(0, a->ArcDef()), Exception);
    for (bool clock : {false, true}) {
        a->ArcDef()->SetClock(clock);
        // Two angles can express a full circle as long as they are not reduced to one turn: their
        // difference must stay 360, or -360 when clockwise, and not collapse to 0.
        auto d2 = TArcBase::AdaptFrom(2, a->ArcDef());
        auto* def2 = dynamic_cast<TArcDef2*>(d2.get());
        ASSERT_TRUE(def2);
        EXPECT_NEAR(def2->Grad1()->GetValue() - def2->Grad0()->GetValue(), clock ? -360 : 360, 1e-9);
    }
}

TEST_F(ArcTest, SwapReversesTheArc) {
    for (int32_t type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        TItemArc* a = NewArc();
        // A sweep of 100 degrees must come back as -100: the ends change places while the centre
        // stays, whichever definition stores the arc.
        a->SetData1(Vektor(150, 100, 0), Vektor(100, 100, 0), 100, false);
        a->SetDefType(type);
        const Transfer before = Of(a);
        a->Swap();
        const Transfer after = Of(a);
        ExpectNear(after.s, before.e, 1e-9);
        ExpectNear(after.e, before.s, 1e-9);
        ExpectNear(after.c, before.c, 1e-9);
        EXPECT_NEAR(static_cast<double>(after.a), -static_cast<double>(before.a), 1e-9);
    }
}

TEST_F(ArcTest, MovingTheEndOfAnAngleArcAcrossItsStartFlipsTheSense) {
    TItemArc* a = NewArc();
    a->SetData2(Vektor(100, 100, 0), 50, 0, 90, false);
    EXPECT_GT(Of(a).a, 0);
    // The arc runs from 0 to 90 degrees about (100, 100). Its end goes to -0.5 rad, just beyond
    // the start, and the result is the short clockwise arc of -0.5, not a counter-clockwise one of
    // 2 pi - 0.5.
    a->ChangeEnd(Vektor(100 + 50 * std::cos(-0.5), 100 + 50 * std::sin(-0.5), 0));
    EXPECT_TRUE(a->ArcDef()->Clock());
    EXPECT_NEAR(static_cast<double>(Of(a).a), -0.5, 1e-9);
    // three points: the middle follows so that the arc keeps running the same way
    TItemArc* b = NewArc();
    b->SetData3(Vektor(150, 100, 0), Vektor(100, 150, 0), Vektor(50, 100, 0));
    EXPECT_GT(Of(b).a, 0);
    b->ChangeEnd(Vektor(100 + 50 * std::cos(-0.3), 100 + 50 * std::sin(-0.3), 0));
    EXPECT_GT(Of(b).a, 0);
    ExpectNear(Of(b).e, Vektor(100 + 50 * std::cos(-0.3), 100 + 50 * std::sin(-0.3), 0), 1e-9);
}

TEST_F(ArcTest, ShortArcsDrawNothing) {
    struct Case {
        double sweep;
        size_t records;
    };
    // The sweeps are in radians and are converted below because SetData1 takes degrees. On radius
    // 10 they are arcs 0.0005 and 0.002 long, one on each side of the drawing limit; the records
    // and the DXF output must agree on it.
    for (const Case& c : {Case{0.00005, 0}, Case{0.0002, 1}}) {
        TItemArc* a = NewArc();
        a->SetData1(Vektor(110, 100, 0), Vektor(100, 100, 0), c.sweep * 180 / M_PI, false);
        EXPECT_EQ(Records(a).size(), c.records);
        EXPECT_EQ(DxfCount(a), static_cast<int>(c.records));
    }
}

TEST_F(ArcTest, RecordCarriesCentreStartAndSignedSweep) {
    auto* g = Add(new TItemGruppe());
    g->RotGrad()->SetValue(90);
    auto* a = new TItemArc();
    g->AddElement(a);
    // The group's turn by 90 degrees takes the centre (10, 0) to (0, 10) and the start (20, 0) to
    // (0, 20). The sweep is relative, so it stays at -pi/2.
    a->SetData1(Vektor(20, 0, 0), Vektor(10, 0, 0), 90, true);
    a->ArcDef()->Turns()->SetValue(2);
    auto r = Records(a);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtArc);
    ExpectNear(r[0].P1, Vektor(0, 10, 0), 1e-12);  // transformed on side 0
    ExpectNear(r[0].P2, Vektor(0, 20, 0), 1e-12);
    EXPECT_NEAR(r[0].Angle, -M_PI / 2, 1e-12);
    EXPECT_DOUBLE_EQ(r[0].Radius, 10);
    EXPECT_EQ(r[0].ArcDir, 2);
    // On a side face the projections go as they are.
    auto* side = new TItemArc();
    g->AddElement(side);
    side->SetSide(3);
    // The group is still turned by 90 degrees, which would take the centre (600, 100) to (-100,
    // 600). The expected values show that the turn is not applied on side 3.
    side->SetData2(Vektor(600, 100, 10), 5, 0, 90, false);
    r = Records(side);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(static_cast<double>(r[0].P1.x), 600, 1e-12);
    EXPECT_NEAR(static_cast<double>(r[0].P1.y), 100, 1e-12);
}

TEST_F(ArcTest, DisplayBySide) {
    // Side 5 is drawn only while this global flag is set; the last part of the test clears it and
    // expects no display entry for an arc on that side.
    SystemRec.Transparent = true;
    for (int32_t side : {0, 3, 5}) {
        SCOPED_TRACE(side);
        TItemArc* a = NewArc(side);
        a->SetData2(Vektor(300, 200, 10), 20, 10, 80, true);
        TDispList l;
        a->Draw(TDrawTarget(&l));
        ASSERT_GE(l.Count(), 1);
        const Transfer t = Of(a);
        if (side == 3) {
            auto* e = dynamic_cast<TDispEllArc*>(l.Items(0));
            ASSERT_TRUE(e);
            // clockwise on an edge: shown counter-clockwise from the end
            ExpectNear(e->Start, Projection(a->ProjToSide(side, t.e)), 1e-9);
        } else {
            auto* arc = dynamic_cast<TDispArc*>(l.Items(0));
            ASSERT_TRUE(arc);
            // Side 5 is shown mirrored, so the sweep changes its sign there, while side 0 shows it
            // as stored.
            EXPECT_NEAR(static_cast<double>(arc->Sweep), static_cast<double>(side == 5 ? -t.a : t.a), 1e-12);
        }
        EXPECT_EQ(l.Count(), side == 0 ? 1 + 3 : 1);  // picks of the definition on the top
    }
    SystemRec.Transparent = false;
    TItemArc* hidden = NewArc(5);
    hidden->SetData2(Vektor(300, 200, 10), 20, 10, 80, false);
    EXPECT_EQ(DispCount(hidden), 0);
}

TEST_F(ArcTest, OffsetBecomesAnAngleArc) {
    TItemArc* a = NewArc();
    a->SetData3(Vektor(150, 100, 0), Vektor(100, 150, 0), Vektor(50, 100, 0));
    ASSERT_TRUE(a->MakeParallel(5));
    // The offset is made in place and changes the definition: the three-point arc of radius 50 is
    // a type 1 afterwards, so pointers to the old definition object should not be kept across the
    // call.
    EXPECT_EQ(a->DefType(), 1);
    EXPECT_NEAR(static_cast<double>(Of(a).r), 45, 1e-9);  // to the left of a counter-clockwise arc: inwards
}

TEST_F(ArcTest, IniWithoutDefTypeGivesAnAngleArc) {
    TMemIniFile ini("");
    ini.WriteString("TItemArc", "Radius", "25");
    ini.WriteString("TItemArc", "Deg1", "45");
    TItemArc a;
    a.LoadFromIni(ini, "");
    EXPECT_EQ(a.DefType(), 2);
    auto* d = dynamic_cast<TArcDef2*>(a.ArcDef());
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->Radius()->GetValue(), 25);
    EXPECT_DOUBLE_EQ(d->Grad1()->GetValue(), 45);
    TMemIniFile out("");
    a.SaveToIni(out, "");
    // Saving writes the type out, so a file that lacked the key no longer depends on the default
    // of 2 once it has been stored.
    EXPECT_EQ(out.ReadString("TItemArc", "DefType", ""), "2");
    EXPECT_TRUE(out.ValueExists("TItemArc", "Deg1Val"));
}

TEST_F(ArcTest, StreamsRoundTripForEveryDefinition) {
    for (int32_t type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        TItemArc* a = NewArc();
        a->SetData1(Vektor(150, 100, -3), Vektor(100, 100, -3), 135, true);
        a->SetDefType(type);
        // Set after the conversion, and different from the -3 of the data, so the stream has to
        // carry a start depth of its own.
        a->ArcDef()->Tiefe0()->SetValue(-1);
        ExpectRoundTrip(a);
        auto copy = CloneItem(a);
        ExpectSameArc(Of(dynamic_cast<TItemArc*>(copy.get())), Of(a));
    }
}

TEST_F(ArcTest, BadDefinitionTypeInAStreamIsRefused) {
    TItemArc a;
    TMemoryStream m;
    a.Store(m);
    // the definition type follows the element part: find it as the last int32 before the definition
    TMemoryStream def;
    a.ArcDef()->Store(def);
    std::string bytes = m.Bytes();
    const size_t typeAt = bytes.size() - def.Bytes().size() - 4;
    // One changed byte is enough to put the type outside 0..3. The rest of the stream stays
    // intact, so the type is the only reason for Load to fail.
    bytes[typeAt] = 7;
    TMemoryStream bad(bytes);
    TItemArc b;
    EXPECT_THROW(b.Load(bad), EReadError);
}

TEST_F(ArcTest, OlderArcRecord) {
    TMemoryStream m;
    m.WriteInt32(4097);
    m.WriteInt32(12);
    m.WriteInt32(3);  // record version 3: priority, then the 424-byte record
    m.WriteInt32(9);
    std::string rec(424, '\0');
    // Fields are copied to fixed byte offsets because some, such as the two-byte type at 33, are
    // not aligned. The offsets leave 12 bytes for a TPosRefOld (20 to 32) and 36 for a
    // TPointRefOld (116 to 152, 152 to 188), so these types must keep exactly those sizes.
    auto put = [&rec](int at, const void* p, size_t n) { std::memcpy(rec.data() + at, p, n); };
    const int32_t side = 0, feed = 6;
    const int16_t type = 1;
    const uint8_t clock = 1;
    const TPosRefOld depth{0, -4};
    // Each coordinate is a pair whose second number is the value: the start is at x 20 and the
    // centre at x 10, which gives the radius 10 expected below.
    const TPointRefOld start{{0, 20}, {2, 0}, {0, -4}}, centre{{0, 10}, {2, 0}, {0, -4}};
    const double grad = 90;
    put(0, &side, 4);
    put(12, &feed, 4);
    put(20, &depth, sizeof depth);
    put(32, &clock, 1);
    put(33, &type, 2);
    put(116, &start, sizeof start);
    put(152, &centre, sizeof centre);
    put(188, &grad, 8);
    m.WriteBuffer(rec.data(), 424);
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto item = s.ReadItem(nullptr);
    auto* a = dynamic_cast<TItemArc*>(item.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->DefType(), 1);
    EXPECT_EQ(a->Priority, 9);
    // The old record counts the feed in tens: 6 is read as 60.
    EXPECT_EQ(a->Feed()->GetValue(), 60);
    const Transfer t = Of(a);
    EXPECT_NEAR(static_cast<double>(t.r), 10, 1e-12);
    EXPECT_NEAR(static_cast<double>(t.a), -M_PI / 2, 1e-12);
    EXPECT_NEAR(static_cast<double>(t.d0), static_cast<double>(t.d1), 1e-12);  // one depth for both ends

    // a definition type outside 0..3 in an older record is refused
    const int16_t bad = 9;
    put(33, &bad, 2);
    TMemoryStream n;
    n.WriteInt32(4097);
    n.WriteInt32(12);
    // With version 0 the record follows at once, without the priority that version 3 puts before
    // it.
    n.WriteInt32(0);
    n.WriteBuffer(rec.data(), 424);
    TStreamer s2;
    s2.OpenBytes(n.Bytes());
    EXPECT_THROW(s2.ReadItem(nullptr), EReadError);
}

}  // namespace
}  // namespace kv
