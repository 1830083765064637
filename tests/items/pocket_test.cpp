// Pockets and grooves: records and flags, the rectangular pocket's corners and
// the groove's strips checked against shapely (tools/mitems_reference.py),
// sloped walls, turning, stored versions and the older records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/streamer.h"
#include "items/typedisp.h"
#include "items/typepock.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;

// Sets up pockets and grooves on MItemTest's panel, draws them into NC records, a DXF file, a
// display list or a contour, and compares the geometry with hand-worked values or with rows read
// by LoadRows. Other tests store items and load them again, in the current layout and in older
// ones, or turn them and check what follows. LoadRows reports a missing file but still returns,
// with no rows, so its callers assert the row count before they index.
std::vector<std::vector<double>> LoadRows(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.good()) << name;
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::vector<double> row;
        for (double v; in >> v;) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

class PocketTest : public MItemTest {};

// Radius is half the pocket's own diameter, 60 / 2 = 30, while the record's Diameter field carries
// the tool's 12. The record is taken a second time after Option and Pocket change, and both
// DirFlag and Flags must fall to 0.
TEST_F(PocketTest, CircularPocketRecord) {
    auto* kt = Add(new TItemKT());
    kt->Ref()->SetRef(Vektor(100, 80, 0));
    kt->Diameter()->SetValue(60);
    kt->ToolDiam()->SetValue(12);
    kt->Depth()->SetValue(8);
    kt->Pocket()->SetValue(true);
    kt->Feed()->SetValue(70);
    auto r = Records(kt);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtCircPocket);
    EXPECT_EQ(r[0].DirFlag, 1);
    EXPECT_EQ(r[0].Flags, 2);
    EXPECT_DOUBLE_EQ(r[0].Radius, 30);
    EXPECT_DOUBLE_EQ(r[0].Diameter, 12);
    EXPECT_DOUBLE_EQ(r[0].Depth, 8);
    EXPECT_EQ(r[0].Feed2, 70);
    kt->Option()->SetValue(1);
    kt->Pocket()->SetValue(false);
    r = Records(kt);
    EXPECT_EQ(r[0].DirFlag, 0);
    EXPECT_EQ(r[0].Flags, 0);
    EXPECT_EQ(DxfCount(kt), 0);
    // A diameter this close to zero counts as no pocket: the record is left out altogether, not
    // written with a tiny radius.
    kt->Diameter()->SetValue(0.0005);
    EXPECT_TRUE(Records(kt).empty());
    EXPECT_EQ(kt->GetFormId(), 10);
    kt->SetSide(2);
    // The form id depends on the side: 10 where the item starts out, -1 once it is on side 2.
    EXPECT_EQ(kt->GetFormId(), -1);
}

TEST_F(PocketTest, RectangularPocketCornersMatchShapely) {
    auto* rt = Add(new TItemRT());
    rt->Ref()->SetRef(Vektor(300, 200, 0));
    rt->Width()->SetValue(100);
    rt->Height()->SetValue(40);
    rt->Angle()->SetValue(30);
    auto r = Records(rt);
    ASSERT_EQ(r.size(), 1u);
    ExpectNear(r[0].P1, Vektor(300, 200, 0));
    EXPECT_NEAR(r[0].Angle, M_PI / 6, 1e-12);
    // in CalcRTasche's order, starting at centre + R(30)(-50, -20)
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    // With c = 0.8660 and s = 0.5 the offset is (-43.30 + 10, -25 - 17.32), which puts P2 near
    // (266.70, 157.68).
    ExpectNear(r[0].P2, Vektor(300 + (-50 * c + 20 * s), 200 + (-50 * s - 20 * c), 0), 1e-9);
    const auto shapely = LoadRows("rect_pocket_100x40_30deg.txt");
    ASSERT_EQ(shapely.size(), 4u);
    // Each corner may match any row, because the reference file need not begin at the same corner
    // or run the same way round; the check of P2 above fixes where the record starts.
    for (const TVektor& p : {r[0].P2, r[0].P3, r[0].P4, r[0].P5}) {
        const bool found = std::any_of(shapely.begin(), shapely.end(), [&](const std::vector<double>& q) {
            return std::fabs(q[0] - static_cast<double>(p.x)) < 1e-9 && std::fabs(q[1] - static_cast<double>(p.y)) < 1e-9;
        });
        EXPECT_TRUE(found) << p.x << " " << p.y;
    }
    // the outline for a contour: the same rectangle, 100 x 40
    rt->Depth()->SetValue(19);
    TKontur k;
    rt->Draw(TDrawTarget(&k));
    ASSERT_EQ(k.Size(), 4);
    EXPECT_NEAR(static_cast<double>(k.Head()->GetLaenge()), 100, 1e-9);
    EXPECT_NEAR(static_cast<double>(k.Head()->Next()->GetLaenge()), 40, 1e-9);
    // shown: the area when it is cleared, and the four edges top and bottom
    rt->Pocket()->SetValue(true);
    EXPECT_EQ(DispCount(rt), 5);
    // the cleared area lies on the outline, turned the same way
    TDispList list;
    rt->Draw(TDrawTarget(&list));
    const TDispRT* area = nullptr;
    // The list mixes kinds of display items, so the cast picks out the area; the loop ends at the
    // first one found.
    for (int32_t i = 0; i < list.Count() && !area; ++i) area = dynamic_cast<const TDispRT*>(list.Items(i));
    ASSERT_TRUE(area);
    // The record was taken before depth and clearing were changed, which is fine here because
    // neither moves the corners.
    const TVektor corners[4] = {r[0].P2, r[0].P3, r[0].P4, r[0].P5};
    for (size_t i = 0; i < 4; ++i) ExpectNear(area->Corners[i], corners[i], 1e-9);
}

struct GrooveCase {
    int32_t correct;
    const char* what;
};

// Each row holds the correction, the area, then the smallest x and y and the largest x and y. The
// groove runs 200 across and 100 up, so it is 223.607 long, and a strip 20 wide covers about
// 4472.14.
TEST_F(PocketTest, GrooveStripsMatchShapely) {
    const auto shapely = LoadRows("groove_strips.txt");
    ASSERT_EQ(shapely.size(), 3u);
    for (const auto& row : shapely) {
        const int32_t correct = static_cast<int32_t>(row[0]);
        SCOPED_TRACE(correct);
        auto* n = Add(new TItemNut());
        n->P0()->SetRef(Vektor(100, 100, 0));
        n->P1()->SetRef(Vektor(300, 200, 0));
        n->Width()->SetValue(20);
        n->Correct()->SetValue(correct);
        TItemNut::TEdges e;
        ASSERT_TRUE(n->GetEdges(e));
        // The corners must go round the strip, along the first edge and back along the second.
        // With B0 before B1 the outline would cross itself and the area sum below would cancel
        // out.
        const TVektor poly[4] = {e.A0, e.A1, e.B1, e.B0};
        double area = 0, minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
        for (int i = 0; i < 4; ++i) {
            const TVektor& p = poly[i];
            const TVektor& q = poly[(i + 1) % 4];
            // This is the shoelace formula, one term per edge, with the index wrapping from the
            // last corner to the first. Its sign depends on the direction of travel, hence the
            // absolute value in the comparison.
            area += static_cast<double>(p.x * q.y - q.x * p.y) / 2;
            minx = std::min(minx, static_cast<double>(p.x));
            miny = std::min(miny, static_cast<double>(p.y));
            maxx = std::max(maxx, static_cast<double>(p.x));
            maxy = std::max(maxy, static_cast<double>(p.y));
        }
        EXPECT_NEAR(std::fabs(area), row[1], 1e-6);
        EXPECT_NEAR(minx, row[2], 1e-6);
        EXPECT_NEAR(miny, row[3], 1e-6);
        EXPECT_NEAR(maxx, row[4], 1e-6);
        EXPECT_NEAR(maxy, row[5], 1e-6);
    }
}

TEST_F(PocketTest, GrooveRecordSlopeAndSides) {
    auto* n = Add(new TItemNut());
    n->P0()->SetRef(Vektor(100, 100, 0));
    n->P1()->SetRef(Vektor(300, 100, 0));
    n->Width()->SetValue(8);
    n->Correct()->SetValue(1);
    n->Slope()->SetValue(10);
    n->SetSlopeInvert(true);
    auto r = Records(n);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtGroove);
    // The record has no separate flag checked here for the inverted slope: the inversion shows as
    // the sign, so 10 becomes -10.
    EXPECT_DOUBLE_EQ(r[0].Angle, -10);
    EXPECT_DOUBLE_EQ(r[0].Width, 8);
    EXPECT_EQ(r[0].Correct, 1);
    TItemNut::TEdges e;
    ASSERT_TRUE(n->GetEdges(e));
    EXPECT_NEAR(static_cast<double>(e.F.y), static_cast<double>(e.A0.y), 1e-12);  // the wall on the first edge
    EXPECT_EQ(DispCount(n), 5);
    // off the top: shown and exported, but no NC record
    n->SetSide(2);
    EXPECT_TRUE(Records(n).empty());
    EXPECT_EQ(DxfCount(n), 1);
}

TEST_F(PocketTest, GrooveSwapTurnAndVersions) {
    auto* n = Add(new TItemNut());
    n->P0()->SetRef(Vektor(100, 100, 0));
    n->P1()->SetRef(Vektor(300, 100, 0));
    n->Correct()->SetValue(1);
    // Exchanging the ends reverses the direction of travel, so left and right change places.
    // Correction 1 must become 2 and the slope must invert, or the groove would move to the other
    // side of its line.
    n->Swap();
    EXPECT_EQ(n->Correct()->GetValue(), 2);
    EXPECT_TRUE(n->SlopeInvert());
    ExpectNear(n->GetRefPoint(n->P0()), Vektor(300, 100, 0));
    // This turn swaps left and right once more, so correction and slope inversion return to their
    // values from before the swap.
    n->TurnAround(12);
    EXPECT_EQ(n->Correct()->GetValue(), 1);
    EXPECT_FALSE(n->SlopeInvert());
    // The version follows the features in use, and each step below adds one that needs a newer
    // layout: 49 for the plain groove, 51 for a slope given as an expression, 52 for the bottom
    // reference.
    EXPECT_EQ(n->GetMaxVersion(), 49);
    n->Slope()->SetExpression("5+5");
    EXPECT_EQ(n->GetMaxVersion(), 51);
    n->SetSlopeRefBottom(true);
    EXPECT_EQ(n->GetMaxVersion(), 52);
    ExpectRoundTrip(n);
}

TEST_F(PocketTest, OlderStreamsKeptTheDepthInTheReference) {
    auto* kt = Add(new TItemKT());
    // The depth is left unset on purpose, so the 12 expected in Depth after loading can only come
    // from this z, which must itself come back as 0.
    kt->Ref()->SetRef(Vektor(100, 80, 12));
    kt->Diameter()->SetValue(40);
    // Store takes its layout from this global, so it is lowered just for the one call and put back
    // before anything else is written.
    MinVersionStore = 35;
    TMemoryStream m;
    kt->Store(m);
    MinVersionStore = 49;
    m.SetPosition(0);
    TItemKT back;
    back.Load(m);
    EXPECT_DOUBLE_EQ(back.Depth()->GetValue(), 12);
    EXPECT_DOUBLE_EQ(back.Ref()->PosZ()->GetValue(), 0);
    EXPECT_DOUBLE_EQ(back.Diameter()->GetValue(), 40);
}

TEST_F(PocketTest, StreamsRoundTrip) {
    auto* kt = Add(new TItemKT());
    kt->Diameter()->SetExpression("20*2");
    kt->DeltaCount()->SetValue(2);
    ExpectRoundTrip(kt);
    auto* rt = Add(new TItemRT());
    rt->Radius()->SetValue(5);
    rt->Angle()->SetValue(12);
    ExpectRoundTrip(rt);
    auto copy = CloneItem(rt);
    // The direction vector goes with the angle, so a clone must carry a matching one and not just
    // the number.
    ExpectNear(static_cast<TItemRT*>(copy.get())->AngleV(), GradToVektor(12), 1e-15);
}

// Code 3 adds a quarter turn, 30 + 90 = 120. Code 12 then acts as a mirror image does on a
// direction, 180 - 120 = 60.
TEST_F(PocketTest, TurningARectangularPocketTurnsItsDirection) {
    auto* rt = Add(new TItemRT());
    rt->Angle()->SetValue(30);
    rt->TurnAround(3);
    EXPECT_NEAR(rt->Angle()->GetValue(), 120, 1e-9);
    rt->TurnAround(12);
    EXPECT_NEAR(rt->Angle()->GetValue(), 60, 1e-9);
}

// The fields are written one by one in the order the loader takes them, so a changed width or
// position shifts everything after it. Both records share one stream to show that the first reader
// stops exactly where the second must begin.
TEST_F(PocketTest, OlderPocketAndGrooveRecords) {
    TMemoryStream m;
    m.WriteInt32(4097);
    // a rectangular pocket of record version 1: width and height as float64, no depth
    m.WriteInt32(11);
    m.WriteInt32(1);
    m.WriteInt32(0);  // priority
    m.WriteInt32(0);  // side
    WritePointRefOld(m, TPointRefOld{{0, 300}, {2, 200}, {0, 0}});
    m.WriteDouble(-90);  // width (taken absolute)
    m.WriteDouble(30);
    m.WriteDouble(45);  // angle
    m.WriteByte(1);
    m.WriteInt32(4);
    m.WriteDouble(10);
    m.WriteInt32(2);
    m.WriteInt32(0);
    m.WriteInt32(0);
    WriteVektor(m, GradToVektor(45));
    // a groove
    m.WriteInt32(13);
    // Unlike the pocket, the groove has only two int32 values between its type number and its
    // points, with no record version among them.
    m.WriteInt32(0);
    m.WriteInt32(0);
    WritePointRefOld(m, TPointRefOld{{0, 10}, {2, 20}, {0, 0}});
    WritePointRefOld(m, TPointRefOld{{0, 110}, {2, 20}, {0, 0}});
    m.WriteDouble(6);
    m.WriteInt32(3);
    // This 5, the 2 after it and the closing -1 come back as Tooltype, Correct and CorrP1; as they
    // differ, fields read in the wrong order would show.
    m.WriteInt32(5);
    m.WriteInt32(2);
    m.WriteInt32(0);
    m.WriteInt32(1);
    m.WriteInt32(-1);
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto a = s.ReadItem(nullptr);
    auto* rt = dynamic_cast<TItemRT*>(a.get());
    ASSERT_TRUE(rt);
    EXPECT_DOUBLE_EQ(rt->Width()->GetValue(), 90);
    EXPECT_DOUBLE_EQ(rt->Height()->GetValue(), 30);
    EXPECT_DOUBLE_EQ(rt->Depth()->GetValue(), 0);
    EXPECT_TRUE(rt->Pocket()->GetValue());
    // No field of the pocket's record holds 20, so the loader converts the old feed and does not
    // copy it.
    EXPECT_EQ(rt->Feed()->GetValue(), 20);
    auto b = s.ReadItem(nullptr);
    auto* n = dynamic_cast<TItemNut*>(b.get());
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->Width()->GetValue(), 6);
    EXPECT_EQ(n->Tooltype()->GetValue(), 5);
    EXPECT_EQ(n->Correct()->GetValue(), 2);
    EXPECT_EQ(n->CorrP1()->GetValue(), -1);
    // Nothing may be left over, which also catches a groove reader that stops short after its last
    // checked field.
    EXPECT_TRUE(s.EndOfFile());
}

}  // namespace
}  // namespace kv
