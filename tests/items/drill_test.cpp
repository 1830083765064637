// Drillings and hole rows: mirrored copies, through depths, directions kept
// across sides, hole counts and layouts, the rows' turn table (checked against
// turning the holes themselves), bounds on counts, and the older records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/streamer.h"
#include "items/typebohr.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;

// Makes single drillings and hole rows for the tests below. The expected numbers rest on a panel
// of 600 by 400 by 19: a drilling at x = 100 mirrors to 500, one at y = 50 to 350, and a blind row
// may run up to 600 less its margin.
class DrillTest : public MItemTest {
protected:
    TItemBohrung* NewDrill(const TVektor& p, int32_t side = 0) {
        auto* d = Add(new TItemBohrung());
        d->SetSide(side);
        d->Pos()->SetRef(p);
        // The depth is fixed at 12, but the diameter is left as the item sets it.
        // HolesDrawIntoEveryTarget counts on that giving a radius of 5.
        d->Depth()->SetValue(12);
        return d;
    }
    // The row keeps the side, direction and layout it is created with and lies at y = 100. A test
    // changes only what it is about.
    TItemLochreihe* NewRow(Extended start, Extended margin, Extended grid) {
        auto* r = Add(new TItemLochreihe());
        r->Pos()->SetRef(Vektor(start, 100, 0));
        r->Margin()->SetValue(static_cast<double>(margin));
        r->Grid()->SetValue(static_cast<double>(grid));
        r->Diameter()->SetValue(5);
        return r;
    }
    // Keeps the order of the records, so comparing with a list also checks the order in which the
    // holes are made.
    static std::vector<double> Xs(const std::vector<TxParRec>& r) {
        std::vector<double> x;
        for (const auto& rec : r) x.push_back(static_cast<double>(rec.P1.x));
        return x;
    }
};

TEST_F(DrillTest, MirroredCopiesInTheirOrder) {
    struct Case {
        const char* what;
        bool x, y, z;
        // A sub-index is made of three bits: 4 for mirrored in x, 2 for y and 1 for z. The list
        // also fixes the order in which the copies have to come.
        std::vector<int32_t> sub;
    };
    const Case cases[] = {
        {"all three", true, true, true, {0, 4, 6, 7, 5, 2, 3, 1}},
        {"y and z", false, true, true, {0, 2, 3, 1}},
        {"x alone", true, false, false, {0, 4}},
        {"none", false, false, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItemBohrung* d = NewDrill(Vektor(100, 50, 0));
        d->SetMirX(c.x);
        d->SetMirY(c.y);
        d->SetMirZ(c.z);
        auto r = Records(d);
        std::vector<int32_t> sub;
        for (const auto& rec : r) sub.push_back(rec.SubIndex);
        EXPECT_EQ(sub, c.sub);
        for (const auto& rec : r) {
            const bool mx = rec.SubIndex & 4, my = rec.SubIndex & 2, mz = rec.SubIndex & 1;
            // Sub-index 6, for example, is 4 + 2: mirrored in x and y but not in z, so the hole
            // lies at (500, 350, 0).
            ExpectNear(rec.P1, Vektor(mx ? 500 : 100, my ? 350 : 50, mz ? 19 : 0));
            // A copy mirrored in z enters from the opposite face, so it carries the normal of side
            // 5 instead of that of side 0.
            EXPECT_EQ(rec.Normal, GetSideVektor(mz ? 5 : 0));
        }
    }
}

TEST_F(DrillTest, ThroughTakesThePanelAcrossTheSide) {
    TItemBohrung* d = NewDrill(Vektor(100, 0, 10), 2);
    d->SetThrough(true);
    auto r = Records(d);
    ASSERT_EQ(r.size(), 1u);
    // Side 2 is drilled along y, so the way through is the panel's 400 and not its thickness of
    // 19.
    EXPECT_DOUBLE_EQ(r[0].Depth, 400);
    EXPECT_EQ(r[0].Through, 1);
    // The item's own depth of 12 is still there and applies again once the hole is no longer a
    // through hole.
    d->SetThrough(false);
    EXPECT_DOUBLE_EQ(Records(d)[0].Depth, 12);
}

TEST_F(DrillTest, DirectionKeepsItsAnglesAcrossSides) {
    TItemBohrung* d = NewDrill(Vektor(100, 50, 0));
    EXPECT_NEAR(static_cast<double>(d->GetDrehung()), 0, 1e-12);
    EXPECT_NEAR(static_cast<double>(d->GetNeigung()), 180, 1e-12);
    // The change of side turns the direction vector round, but the angles are measured against the
    // side. The slope therefore stays at 180, both in the item and in its record.
    d->SetSide(5);
    ExpectNear(d->Direction(), Vektor(0, 0, 1), 1e-12);
    EXPECT_NEAR(static_cast<double>(d->GetNeigung()), 180, 1e-9);
    auto r = Records(d);
    EXPECT_NEAR(r[0].Slope, 180, 1e-9);
}

TEST_F(DrillTest, HolesDrawIntoEveryTarget) {
    TItemBohrung* through = NewDrill(Vektor(100, 50, 0));
    through->SetThrough(true);
    // The drawing file uses this feed value as the name of the layer, which is checked as "3"
    // below.
    through->Feed()->SetOldValue(3);
    TItemBohrung* blind = NewDrill(Vektor(200, 50, 0));
    TKontur k;
    through->Draw(TDrawTarget(&k));
    blind->Draw(TDrawTarget(&k));
    EXPECT_EQ(k.Size(), 1);  // a blind hole does not reach through
    dxfdatei::TDxfFile f;
    through->Draw(TDrawTarget(&f));
    ASSERT_EQ(f.Entities.size(), 1u);
    auto* c = dynamic_cast<dxfdatei::TDxfCircle*>(f.Entities[0].get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Color, 5);
    EXPECT_EQ(c->Layer, "3");
    // A through hole is written with the panel's thickness of 19 as its extrusion, negative
    // because it goes down into the panel.
    EXPECT_EQ(static_cast<double>(c->Thickness), -19);
    EXPECT_EQ(static_cast<double>(c->Radius), 5);
    EXPECT_EQ(DispCount(blind), 1);
}

TEST_F(DrillTest, RowCountFromMarginAndPitch) {
    TItemLochreihe* r = NewRow(50, 50, 96);
    auto rec = Records(r);
    // The last hole may lie at 600 - 50 = 550. From 50 in steps of 96 the sixth hole is at 530 and
    // a seventh would be at 626, so there are six.
    EXPECT_EQ(Xs(rec), (std::vector<double>{50, 146, 242, 338, 434, 530}));
    // Sub-indices go up by 8 per hole because the three lowest bits are taken by the mirrored
    // copies.
    for (size_t i = 0; i < rec.size(); ++i) EXPECT_EQ(rec[i].SubIndex, static_cast<int32_t>(8 * i));
}

TEST_F(DrillTest, RowLayouts) {
    struct Case {
        const char* what;
        int32_t adj;
        bool fixed;
        int32_t count;
        double start, grid;
        std::vector<double> xs;
    };
    // Centred with five holes at a pitch of 32, the first lies at 300 - 2 * 32 = 236. Towards the
    // low end, 12 would follow 108 but is below the margin of 50. A start at 590 is 40 past the
    // limit of 550: less than one pitch of 96 still gives the first hole, but two pitches of 20
    // give none.
    const Case cases[] = {
        {"pitch 0: one hole", 0, false, 0, 120, 0, {120}},
        {"centred on the start", 1, true, 5, 300, 32, {236, 268, 300, 332, 364}},
        {"towards the low end", 2, false, 0, 300, 96, {300, 204, 108}},
        {"centred, derived count", 1, false, 0, 150, 50, {50, 100, 150, 200, 250}},
        {"start in the margin: the one hole at the start", 0, false, 0, 590, 96, {590}},
        {"start a pitch beyond the margin: none", 0, false, 0, 590, 20, {}},
        {"fixed count", 0, true, 3, 10, 20, {10, 30, 50}},
        {"negative fixed count: none", 0, true, -4, 10, 20, {}},
        {"no such layout: none", 7, false, 0, 10, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItemLochreihe* r = NewRow(c.start, 50, c.grid);
        r->SetAdjType(c.adj);
        r->SetC_Count(c.fixed);
        // The value is set in every case, but it counts only with the fixed flag. The cases with a
        // derived count pass 0 here and still get their holes.
        r->Count()->SetValue(c.count);
        EXPECT_EQ(Xs(Records(r)), c.xs);
    }
}

TEST_F(DrillTest, ParallelRowsAtTheirCrossPositions) {
    TItemLochreihe* r = NewRow(50, 50, 200);
    r->PosA(1)->SetPosRef(0, 30, "");
    r->PosA(3)->SetPosRef(2, 40, "");
    r->SetChkA(1, true);
    r->SetChkA(3, true);
    // At a pitch of 200 each row has holes at 50, 250 and 450. Two rows switched on give six, and
    // none lies at the row's own y of 100.
    auto rec = Records(r);
    ASSERT_EQ(rec.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(static_cast<double>(rec[i].P1.y), 30);
    // Reference 2 counts from the far edge, so the third row lies at 400 - 40 = 360.
    for (size_t i = 3; i < 6; ++i) EXPECT_DOUBLE_EQ(static_cast<double>(rec[i].P1.y), 360);
    // The cross positions are numbered from 1 to 3. Both 4 and 0 are refused with a range error.
    EXPECT_THROW(r->PosA(4), ERangeError);
    EXPECT_THROW(r->SetChkA(0, true), ERangeError);
    // The setter takes a direction that does not exist. It is refused only when Start works with
    // it.
    r->SetRichtung(5);
    EXPECT_THROW(r->Start(), Exception);
}

TEST_F(DrillTest, HolesOutsideThePanelAreLeftOut) {
    TItemLochreihe* r = NewRow(500, 0, 50);
    r->SetC_Count(true);
    r->Count()->SetValue(5);
    // The hole at 600 lies exactly on the edge and is kept.
    EXPECT_EQ(Xs(Records(r)), (std::vector<double>{500, 550, 600}));  // 650 and 700 lie outside
}

TEST_F(DrillTest, CountsFromFormulasAreBounded) {
    // A pitch this small would give about 550 / 0.0000001 = 5.5 billion holes, more than a 32-bit
    // count can hold. The row must refuse before it starts making them.
    TItemLochreihe* r = NewRow(50, 0, 0.0000001);
    EXPECT_THROW(Records(r), EItemError);
    r->Grid()->SetValue(32);
    r->SetC_Count(true);
    r->Count()->SetValue(1000000000);
    // The exception is caught by hand because its content matters: it has to name the row that
    // caused it.
    try {
        Records(r);
        ADD_FAILURE() << "no item error";
    } catch (const EItemError& e) {
        EXPECT_EQ(e.ItemId, r->Id());
    }
    // Drawing for the display is held to the same bound as making the records.
    EXPECT_THROW(DispCount(r), EItemError);
}

TEST_F(DrillTest, FormIds) {
    TItemLochreihe* r = NewRow(50, 50, 32);
    // The form depends on the side: 3 on side 0, 7 on side 2, and -1 on side 5, where a row has no
    // form.
    EXPECT_EQ(r->GetFormId(), 3);
    r->SetSide(2);
    EXPECT_EQ(r->GetFormId(), 7);
    r->SetSide(5);
    EXPECT_EQ(r->GetFormId(), -1);
    EXPECT_EQ(NewDrill(Vektor(1, 1, 0))->GetFormId(), 19);
}

// Turning the panel program turns the holes of a row as the panel itself turns:
// the row's turn table keeps every hole where the turned hole is.
TEST_F(DrillTest, RowsTurnWithThePanel) {
    struct Axis {
        int32_t side, richtung;
    };
    // Each side is paired with the two directions that lie in it. The third would run along the
    // side's normal.
    const Axis axes[] = {{0, 0}, {0, 1}, {5, 0}, {5, 1}, {1, 1}, {1, 2},
                         {3, 1}, {3, 2}, {2, 0}, {2, 2}, {4, 0}, {4, 2}};
    const int32_t codes[] = {1, -1, 2, -2, 3, -3, 11, 12};
    using Hole = std::tuple<int32_t, long, long, long>;
    // Coordinates become whole thousandths, so rounding noise from the turn does not matter and
    // the holes can be sorted and compared exactly.
    auto holes = [](TItemBase* item) {
        std::vector<Hole> h;
        for (const auto& r : Records(item)) {
            int32_t face = 0;
            for (int32_t s = 0; s < 6; ++s)
                if (GetSideVektor(s) == r.Normal) face = s;
            h.emplace_back(face, std::lround(static_cast<double>(r.P1.x) * 1000),
                           std::lround(static_cast<double>(r.P1.y) * 1000), std::lround(static_cast<double>(r.P1.z) * 1000));
        }
        // Turning may reverse the order in which a row makes its holes. Only the set of holes has
        // to agree, so both lists are sorted.
        std::sort(h.begin(), h.end());
        return h;
    };
    for (const Axis& a : axes) {
        for (int32_t code : codes) {
            SCOPED_TRACE("side " + std::to_string(a.side) + " direction " + std::to_string(a.richtung) + " code " +
                         std::to_string(code));
            auto panel = std::make_unique<TItemPlatte>();
            // Three different sizes, so that a turn which mixes up two axes moves the holes to
            // visibly wrong places.
            panel->SetSize(600, 400, 300);
            auto* r = new TItemLochreihe();
            panel->AddElement(r);
            r->SetSide(a.side);
            r->Pos()->SetRef(Vektor(120, 130, 140));
            SetEdgeRef(a.side, r->Pos());
            r->SetRichtung(a.richtung);
            r->Margin()->SetValue(50);
            r->Grid()->SetValue(32);
            r->Diameter()->SetValue(5);
            r->PosA(1)->SetPosRef(0, 70, "");
            r->PosA(3)->SetPosRef(2, 80, "");
            r->SetChkA(1, true);
            r->SetChkA(3, true);
            // These holes must be read before TurnAround, which changes the row itself.
            const auto before = holes(r);
            // Without this check, a row with no holes would compare equal to itself after any turn
            // and the case would prove nothing.
            ASSERT_FALSE(before.empty());
            // where each hole goes: the turn of its point, moved back into the turned box
            TVektor lo{1e9, 1e9, 1e9};
            // The three bits of i choose the corner: i = 5 is (600, 0, 300).
            for (int i = 0; i < 8; ++i) {
                const TVektor c = TurnVektor(code, Vektor(i & 1 ? 600 : 0, i & 2 ? 400 : 0, i & 4 ? 300 : 0));
                lo = Vektor(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
            }
            std::vector<Hole> expected;
            for (const Hole& h : before) {
                const TVektor p = TurnVektor(code, Vektor(std::get<1>(h) / 1000.0, std::get<2>(h) / 1000.0,
                                                          std::get<3>(h) / 1000.0)) -
                                  lo;
                expected.emplace_back(TurnSide(code, std::get<0>(h)), std::lround(static_cast<double>(p.x) * 1000),
                                      std::lround(static_cast<double>(p.y) * 1000),
                                      std::lround(static_cast<double>(p.z) * 1000));
            }
            std::sort(expected.begin(), expected.end());
            panel->TurnAround(code);
            EXPECT_EQ(holes(r), expected);
        }
    }
}

TEST_F(DrillTest, StreamsAndTheRowCountCheck) {
    TItemLochreihe* r = NewRow(50, 50, 32);
    r->SetMirY(true);
    r->SetThrough(true);
    // The count is given as a formula and the other fields as values that are set explicitly, so a
    // part lost in storing has a chance to show.
    r->Count()->SetExpression("2*3");
    r->SetDirection(Vektor(0, 1, 0));
    ExpectRoundTrip(r);
    TMemoryStream m;
    r->Store(m);
    std::string bytes = m.Bytes();
    TMemoryStream pos;
    r->PosA(1)->Store(pos);
    // The row count is found from the end of the stream: behind its four bytes come only the three
    // cross positions. This works because all three are still as created and so take the same
    // number of bytes.
    const size_t countAt = bytes.size() - 3 * pos.Bytes().size() - 4;
    bytes[countAt] = 4;  // four rows: no such stream
    TMemoryStream bad(bytes);
    TItemLochreihe back;
    EXPECT_THROW(back.Load(bad), EReadError);
}

TEST_F(DrillTest, OlderVerticalDrillingComesBackAsADrilling) {
    TMemoryStream m;
    m.WriteInt32(4097);
    m.WriteInt32(2);  // TItemVert
    m.WriteInt32(1);  // record version 1: 56 bytes
    WritePosRefOld(m, TPosRefOld{0, 32});
    WritePosRefOld(m, TPosRefOld{2, 37});
    m.WriteByte(1);  // MirX
    m.WriteByte(0);
    m.WriteDouble(8);   // diameter
    m.WriteDouble(15);  // depth
    m.WriteInt32(2);    // feed
    m.WriteInt32(3);    // cycle
    m.WriteByte(0);     // through
    m.WriteInt32(11);   // tool
    m.WriteByte(1);     // bottom
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto item = s.ReadItem(nullptr);
    ASSERT_TRUE(dynamic_cast<TItemVert*>(item.get()));
    // The check above makes this cast sound. It is needed because the item is read as its general
    // base class.
    auto* d = static_cast<TItemBohrung*>(item.get());
    // The bottom byte, the last of the record, turns into side 5.
    EXPECT_EQ(d->Side, 5);
    EXPECT_TRUE(d->MirX());
    EXPECT_DOUBLE_EQ(d->Diameter()->GetValue(), 8);
    // The record's feed of 2 comes back as 20, so old feed numbers are converted, while the tool
    // number 11 is taken over as it is.
    EXPECT_EQ(d->Feed()->GetValue(), 20);
    EXPECT_EQ(d->Tooltype()->GetValue(), 11);
    EXPECT_EQ(d->GetItemId(), 19);
    auto copy = CloneItem(d);
    // A copy is of the plain drilling class, so the older type does not live on past loading.
    EXPECT_STREQ(copy->ClassName(), "TItemBohrung");
}

TEST_F(DrillTest, OlderRowRecords) {
    // A horizontal row of version 1: the row's own record after the drilling part.
    TMemoryStream m;
    m.WriteInt32(4097);
    m.WriteInt32(7);  // TItemLrHori
    m.WriteInt32(1);
    m.WriteInt32(0);   // priority
    m.WriteInt32(3);   // adjustment on sides 1 and 3
    m.WriteInt32(1);   // on sides 2 and 4
    m.WriteByte(1);    // fixed count
    m.WriteByte(0);
    m.WriteInt32(2);   // face code: side 3
    m.WriteDouble(40); // margin
    m.WriteDouble(4.6);  // count, rounded
    m.WriteDouble(32);   // pitch
    WritePointRefOld(m, TPointRefOld{{0, 0}, {0, 60}, {0, 9}});
    m.WriteByte(0);
    m.WriteByte(1);
    m.WriteDouble(5);
    m.WriteDouble(20);
    m.WriteInt32(0);
    m.WriteInt32(1);
    m.WriteByte(0);
    m.WriteInt32(2);
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto item = s.ReadItem(nullptr);
    auto* r = dynamic_cast<TItemLrHori*>(item.get());
    ASSERT_TRUE(r);
    // Face codes count from 0, so code 2 is side 3. The side also decides which of the two
    // adjustments is used, here the first one, 3.
    EXPECT_EQ(r->Side, 3);
    EXPECT_EQ(r->Richtung(), 1);
    EXPECT_EQ(r->AdjType(), 3);
    // 4.6 is rounded to the nearest whole number, not cut off to 4.
    EXPECT_EQ(r->Count()->GetValue(), 5);
    EXPECT_TRUE(r->MirY());
    EXPECT_FALSE(r->ChkA(1));
    EXPECT_EQ(r->Pos()->PosX()->RefType(), 2);  // the side's edge
    // The whole record has to be used up. A field read with the wrong length would leave bytes
    // over or run past the end.
    EXPECT_TRUE(s.EndOfFile());
}

// An adjustment whose flip (2 minus it) leaves the 32-bit range cannot be
// turned: the stream, the older records and the panel file refuse it, the INI
// defaults keep their own; one inside the range loads and turns.
TEST_F(DrillTest, AdjustmentThatCannotTurnIsRefused) {
    // 2 minus the lowest value is 2147483650, but 2147483647 is the largest that fits. The first
    // value that can be flipped is the lowest plus 3, which gives exactly 2147483647.
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    auto stream = [](int32_t adj) {
        TItemLochreihe r;
        // The marker is four equal bytes, so the field can be found in the stream without knowing
        // its offset. If it were not there, replace would throw instead of changing something
        // else.
        r.SetAdjType(0x5A5A5A5A);
        TMemoryStream m;
        r.Store(m);
        std::string bytes = m.Bytes();
        const std::string marker(4, '\x5A');
        const size_t at = bytes.find(marker);
        bytes.replace(at, 4, std::string(reinterpret_cast<const char*>(&adj), 4));
        return bytes;
    };
    // an older vertical row across the panel: its turn by code 3 flips the adjustment
    auto vertical = [](int32_t adj) {
        std::string record(114, '\0');
        const int32_t richtung = 1;
        std::memcpy(&record[0], &richtung, 4);
        // The field starts at byte 33, which is not aligned for an int32_t, so it is copied in
        // bytewise. The rest of the record stays zero.
        std::memcpy(&record[33], &adj, 4);
        TMemoryStream m;
        m.WriteInt32(3);
        m.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
        return m.Bytes();
    };
    auto horizontal = [](int32_t adj) {
        std::string record(105, '\0');
        std::memcpy(&record[0], &adj, 4);  // the adjustment of rows on sides 1 and 3: face code 0 is side 1
        TMemoryStream m;
        m.WriteInt32(7);
        m.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
        return m.Bytes();
    };
    auto loadStream = [](const std::string& bytes) {
        TMemoryStream m(bytes);
        TItemLochreihe back;
        back.Load(m);
        // The turn does the flip. A value that slipped through Load would leave the range here, so
        // the loaders both load and turn.
        back.TurnAround(3);
        return back.AdjType();
    };
    auto loadRecord = [](const std::string& bytes) {
        TStreamer s;
        s.OpenBytes(bytes);
        auto item = s.ReadItem(nullptr);
        auto* row = dynamic_cast<TItemLochreihe*>(item.get());
        // A record that is not a row gives -1 without throwing, which fails the cases that expect
        // a refusal.
        if (!row) return -1;
        row->TurnAround(3);
        return row->AdjType();
    };
    const struct {
        const char* what;
        std::function<std::string(int32_t)> make;
        std::function<int32_t(const std::string&)> load;
    } kCases[] = {
        {"stream", stream, loadStream},
        {"older vertical row", vertical, loadRecord},
        {"older horizontal row", horizontal, loadRecord},
    };
    for (const auto& c : kCases) {
        // The three values whose flips do not fit are refused on each way in. The next one up must
        // load and turn without an exception.
        for (int32_t adj : {kLowest, kLowest + 1, kLowest + 2}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(adj));
            EXPECT_THROW(c.load(c.make(adj)), EReadError);
        }
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(c.load(c.make(kLowest + 3)));
    }

    TMemIniFile ini("");
    ini.WriteInteger("TItemLochreihe", "Adjustment", kLowest);
    TItemLochreihe fromIni;
    fromIni.LoadFromIni(ini, "");
    // The value in the INI data is passed over without an exception and the row keeps the 0 it
    // had. A valid 2 is then taken from the same key.
    EXPECT_EQ(fromIni.AdjType(), 0);
    ini.WriteInteger("TItemLochreihe", "Adjustment", 2);
    fromIni.LoadFromIni(ini, "");
    EXPECT_EQ(fromIni.AdjType(), 2);
}

}  // namespace
}  // namespace kv
