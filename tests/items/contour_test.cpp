// Milling contours and their simple elements: the floating start, the records
// of a contour and its lines and points, DXF layers, the display on hidden
// sides, contour collection, turning and the older records.
#include <gtest/gtest.h>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemrecords.h"
#include "items/streamer.h"
#include "items/typecnt0.h"
#include "items/typedisp.h"
#include "items/typekontur.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;

// The caller owns the new line until AddElement() hands it to a group or contour. After
// DeleteElement() it belongs to the caller again, who has to delete it.
TItemLine* Line(const TVektor& a, const TVektor& b, int32_t side = 0) {
    auto* l = new TItemLine();
    l->SetSide(side);
    l->P0()->SetRef(a);
    l->P1()->SetRef(b);
    return l;
}

class ContourTest : public MItemTest {
protected:
    TItemKontur* NewKontur() { return Add(new TItemKontur()); }
};

// The start copies X and Y of the first element but keeps its own Z, here -5, because that is the
// depth of the contour.
TEST_F(ContourTest, FloatingStartTakesTheFirstElementAndFollowsItInThePlane) {
    TItemKontur* k = NewKontur();
    k->Ref()->PosZ()->SetValue(-5);
    TItemLine* line = Line(Vektor(10, 20, 0), Vektor(100, 20, 0));
    k->AddElement(line);
    ExpectNear(k->GetRefPoint(k->Ref()), Vektor(10, 20, -5));

    int changes = 0;
    // Counts the reports that reach the root: a move of the start in the plane must give exactly
    // one, and a move in Z alone none, since nothing of the contour changes.
    root->OnItemChanged = [&](TItemBase*) {
        ++changes;
        return erOK;
    };
    line->ChangeStart(Vektor(15, 20, 0));
    ExpectNear(k->GetRefPoint(k->Ref()), Vektor(15, 20, -5));
    EXPECT_EQ(changes, 1);

    changes = 0;
    line->ChangeStart(Vektor(15, 20, 3));  // across the side: the start keeps its depth
    ExpectNear(k->GetRefPoint(k->Ref()), Vektor(15, 20, -5));
    EXPECT_EQ(changes, 0);
}

// Numbers need not be unique: the first child with the number wins, and once it is gone the next
// one is found, so the search goes by the present children. Contours inside a group stay out of
// it, and 0 finds nothing.
TEST_F(ContourTest, ThePanelFindsItsContoursByNumberAmongItsOwnChildren) {
    TItemKontur* first = NewKontur();
    first->Nr = 3;
    TItemKontur* second = NewKontur();
    second->Nr = 3;
    auto* group = Add(new TItemGruppe());
    auto* nested = new TItemKontur();
    nested->Nr = 7;
    group->AddElement(nested);
    EXPECT_EQ(root->FindKontur(3), first);
    EXPECT_EQ(root->FindKontur(7), nullptr);
    EXPECT_EQ(root->FindKontur(0), nullptr);
    root->DeleteElement(first);
    delete first;
    EXPECT_EQ(root->FindKontur(3), second);
}

// With Floating off, neither adding the first element nor moving its start touches the reference
// point.
TEST_F(ContourTest, FixedStartStaysWhereItIs) {
    TItemKontur* k = NewKontur();
    k->Floating = false;
    k->Ref()->SetRef(Vektor(1, 2, -3));
    TItemLine* line = Line(Vektor(10, 20, 0), Vektor(100, 20, 0));
    k->AddElement(line);
    line->ChangeStart(Vektor(50, 50, 0));
    ExpectNear(k->GetRefPoint(k->Ref()), Vektor(1, 2, -3));
}

// The contour listens to its first element, and either of the two may be freed first. After the
// first line is gone, the next one added takes over its role and the start follows that one.
TEST_F(ContourTest, FollowingEndsWithTheElementOrTheContour) {
    TItemKontur* k = NewKontur();
    TItemLine* first = Line(Vektor(10, 20, 0), Vektor(100, 20, 0));
    k->AddElement(first);
    k->DeleteElement(first);
    delete first;  // frees the subscription; the contour forgets it
    TItemLine* second = Line(Vektor(30, 40, 0), Vektor(100, 40, 0));
    k->AddElement(second);
    second->ChangeStart(Vektor(31, 41, 0));
    ExpectNear(k->GetRefPoint(k->Ref()), Vektor(31, 41, 0));

    // A contour freed before its first element leaves no subscription behind.
    auto* lone = new TItemKontur();
    auto* kept = Line(Vektor(1, 1, 0), Vektor(2, 2, 0));
    lone->AddElement(kept);
    lone->DeleteElement(kept);
    delete lone;
    // The contour is already freed here. If its subscription were still in place, this move would
    // call into a dead object.
    kept->ChangeStart(Vektor(3, 3, 0));
    delete kept;
}

// Floating is off so that the start keeps the depth given by hand. The two lines join at (100, 20,
// -4) and give one record each between the begin and end records.
TEST_F(ContourTest, RecordsComeAsBeginElementsEnd) {
    TItemKontur* k = NewKontur();
    k->Floating = false;
    k->Ref()->SetRef(Vektor(10, 20, -5));
    k->Diameter()->SetValue(8);
    k->Korrekt()->SetValue(1);
    k->Anfahr()->Typ()->SetValue(2);
    k->Anfahr()->Distance()->SetValue(15);
    k->Anfahr()->Flying()->SetValue(true);
    k->Reversible()->SetValue(true);
    k->Stop1()->SetValue(true);
    k->DeltaCount()->SetValue(3);
    k->AddElement(Line(Vektor(10, 20, -2), Vektor(100, 20, -4)));
    k->AddElement(Line(Vektor(100, 20, -4), Vektor(100, 80, -4)));
    auto records = Records(k);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].RecType, rtContourBegin);
    EXPECT_EQ(records[1].RecType, rtLine);
    EXPECT_EQ(records[2].RecType, rtLine);
    EXPECT_EQ(records[3].RecType, rtContourEnd);
    const TxParRec& b = records[0];
    EXPECT_EQ(b.ItemId, static_cast<int32_t>(k->Id()));
    // The depth is taken out of the point: Z -5 goes to Depth with its sign and P1 lies on the
    // surface at Z 0. DepthEnd has the same value, as a start has no slope.
    ExpectNear(b.P1, Vektor(10, 20, 0));
    EXPECT_DOUBLE_EQ(b.Depth, -5);
    EXPECT_DOUBLE_EQ(b.DepthEnd, -5);
    EXPECT_DOUBLE_EQ(b.Diameter, 8);
    EXPECT_EQ(b.Correct, 1);
    EXPECT_EQ(b.LeadIn, -2);  // flying: negated
    EXPECT_EQ(static_cast<double>(b.LeadInLength), 15);
    // Reversible and Stop1 are the two switches set above, and each adds one bit.
    EXPECT_EQ(b.Flags, 0x40 | 0x20);
    EXPECT_EQ(b.DeltaCount, 3);
    EXPECT_EQ(b.ZOverride, 1);
    // a line: the end depth in Depth, the start depth in DepthEnd
    EXPECT_DOUBLE_EQ(records[1].Depth, -4);
    EXPECT_DOUBLE_EQ(records[1].DepthEnd, -2);
    ExpectNear(records[1].P2, Vektor(100, 20, 0));
    EXPECT_EQ(records[3].ItemId, 0);
}

// Setting the value is accepted; the limit is checked when the records are made. A formula can
// give any number, and without the limit a billion passes would be written.
TEST_F(ContourTest, PassCountFromAFormulaIsBounded) {
    TItemKontur* k = NewKontur();
    k->DeltaCount()->SetValue(1000000000);
    EXPECT_THROW(Records(k), EItemError);
}

// Code 11 mirrors, so correction 1 becomes 2. Code 1 turns without mirroring, which keeps the
// sides as they are, and the 2 stays.
TEST_F(ContourTest, TurningExchangesCorrectionOnlyForMirrors) {
    TItemKontur* k = NewKontur();
    k->Korrekt()->SetValue(1);
    k->TurnAround(11);
    EXPECT_EQ(k->Korrekt()->GetValue(), 2);
    k->TurnAround(1);
    EXPECT_EQ(k->Korrekt()->GetValue(), 2);
}

// SortElements() sets the correction from the side of the line on which the start lies. The line
// runs along +X, so Y 10 is on its left and gives 2, and Y -10 is on its right and gives 1.
TEST_F(ContourTest, CorrectionFromGeometry) {
    TItemKontur* k = NewKontur();
    // Otherwise the start would sit on the beginning of the line and could not show a side.
    k->Floating = false;
    k->AddElement(Line(Vektor(0, 0, 0), Vektor(100, 0, 0)));
    struct Case {
        const char* what;
        TVektor start;
        int32_t korrekt;
    };
    const Case cases[] = {{"start left of the line", Vektor(50, 10, 0), 2},
                          {"start right of it", Vektor(50, -10, 0), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k->Ref()->SetRef(c.start);
        k->SortElements();
        EXPECT_EQ(k->Korrekt()->GetValue(), c.korrekt);
    }
    EXPECT_TRUE(k->IsGroovable());
    k->AddElement(Line(Vektor(100, 0, 0), Vektor(100, 50, 0)));
    // One straight line can be grooved, but a second one at a right angle ends that.
    EXPECT_FALSE(k->IsGroovable());
    EXPECT_EQ(k->GetKontur()->Size(), 2);
}

TEST_F(ContourTest, ZeroLengthLineDrawsNothingAnywhere) {
    TItemKontur* k = NewKontur();
    // The ends differ by 0.0005 in X and 0.0009 in Z, a length of about 0.00103, and still count
    // as one point. A difference of 0.002 in X is already a line. Records, DXF and display have to
    // agree on this.
    TItemLine* l = Line(Vektor(10, 10, 0), Vektor(10.0005, 10, 0.0009));
    k->AddElement(l);
    EXPECT_TRUE(Records(l).empty());
    EXPECT_EQ(DxfCount(l), 0);
    EXPECT_EQ(DispCount(l), 0);
    TItemLine* real = Line(Vektor(10, 10, 0), Vektor(10.002, 10, 0));
    k->AddElement(real);
    EXPECT_EQ(Records(real).size(), 1u);
}

// Only the display depends on transparency: the machining record and the DXF line are there in
// both states.
TEST_F(ContourTest, HiddenSidesShowOnlyWhenTransparent) {
    for (int32_t side : {1, 4, 5}) {
        SCOPED_TRACE(side);
        TItemLine* l = Add(Line(Vektor(0, 10, 5), Vektor(0, 100, 5), side));
        SystemRec.Transparent = false;
        EXPECT_EQ(DispCount(l), 0);
        EXPECT_EQ(Records(l).size(), 1u);
        EXPECT_EQ(DxfCount(l), 1);
        SystemRec.Transparent = true;
        EXPECT_EQ(DispCount(l), 1);
    }
    // The setting is global, so it is put back by hand before the top side is checked.
    SystemRec.Transparent = false;
    TItemLine* top = Add(Line(Vektor(0, 10, 0), Vektor(0, 100, 0), 0));
    EXPECT_EQ(DispCount(top), 3);  // the line and its two pick handles
}

// The group turns by 90 degrees, so (10, 0) on the top becomes (0, 10). The line on side 2 in the
// same group comes out with the coordinates it was given. The tolerance takes up the rounding of
// sine and cosine.
TEST_F(ContourTest, LineOnTopIsTransformedByItsGroupOthersAreNot) {
    auto* g = Add(new TItemGruppe());
    g->RotGrad()->SetValue(90);
    TItemLine* top = Line(Vektor(10, 0, 0), Vektor(20, 0, 0), 0);
    g->AddElement(top);
    auto r = Records(top);
    ASSERT_EQ(r.size(), 1u);
    ExpectNear(r[0].P1, Vektor(0, 10, 0), 1e-12);
    TItemLine* front = Line(Vektor(10, 0, 5), Vektor(20, 0, 5), 2);
    g->AddElement(front);
    r = Records(front);
    ASSERT_EQ(r.size(), 1u);
    ExpectNear(r[0].P1, Vektor(10, 0, 5), 1e-12);
}

TEST_F(ContourTest, PointRecordAndLabels) {
    SystemRec.ShowPriority = true;
    auto* p = Add(new TItemPoint());
    p->P0()->SetRef(Vektor(30, 40, -2));
    p->SetAnfahren(3);
    auto r = Records(p);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtPoint);
    EXPECT_EQ(r[0].Option, 3);
    // The sign turns here: Z -2 becomes a depth of 2, while contour and line records keep the
    // negative value.
    EXPECT_DOUBLE_EQ(r[0].Depth, 2);
    EXPECT_EQ(DispCount(p), 2);  // the marker and the priority label
    p->SetSide(2);
    EXPECT_EQ(DispCount(p), 1);
    SystemRec.ShowPriority = false;
    // A point has no type id: storing it is refused before anything is written.
    TMemoryStream m;
    EXPECT_THROW(WriteItemBase(m, p), Exception);
    // The check for the type id must come before the first byte, or a refused item would leave
    // half a record in the stream.
    EXPECT_EQ(m.Size(), 0);
}

TEST_F(ContourTest, ElementsEnterAZLaserContourOnlyWhenTheContourAsks) {
    TItemKontur* k = NewKontur();
    TItemLine* l = Line(Vektor(0, 0, 0), Vektor(10, 0, 0));
    k->AddElement(l);
    TKontur out;
    k->Draw(TDrawTarget(&out));
    EXPECT_EQ(out.Size(), 0);
    k->UseZLaser()->SetValue(true);
    // Drawn into the same target again. The first pass added nothing, so the single element comes
    // from this one.
    k->Draw(TDrawTarget(&out));
    EXPECT_EQ(out.Size(), 1);
    EXPECT_EQ(l->GetInfo(), "TItemLine");  // no priority suffix
}

// A positive distance moves the line to the left of its direction: it runs along +X and goes from
// Y 0 to Y 2, with its length kept.
TEST_F(ContourTest, LineOffsetMovesBothEnds) {
    TItemLine* l = Add(Line(Vektor(0, 0, 0), Vektor(10, 0, 0)));
    EXPECT_TRUE(l->MakeParallel(2));
    ExpectNear(l->GetRefPoint(l->P0()), Vektor(0, 2, 0));
    ExpectNear(l->GetRefPoint(l->P1()), Vektor(10, 2, 0));
}

TEST_F(ContourTest, StreamsRoundTrip) {
    TItemKontur* k = NewKontur();
    // An expression, not a plain value, so that the round trip covers the formula as well.
    k->Korrekt()->SetExpression("1+1");
    k->Nr = 7;
    k->Floating = false;
    k->AddElement(Line(Vektor(1, 2, 3), Vektor(4, 5, 6)));
    k->AddProfil(Line(Vektor(0, -3, 0), Vektor(10, -6, 0)));
    ExpectRoundTrip(k);
    EXPECT_EQ(k->Profil()->Count(), 1);
    EXPECT_EQ(static_cast<double>(k->Ref()->PosZ()->GetValue()), 6);

    auto* g = Add(new TItemKonturGruppe());
    g->A = 1;
    g->D = -4;
    g->Block[3] = 9;
    g->Field2[12] = 7;
    g->Kontur()->AddElement(new TGerade(Vektor(0, 0, 0), Vektor(5, 5, 0), clNone, psSolid));
    TMemoryStream m;
    g->Store(m);
    m.SetPosition(0);
    TItemKonturGruppe back;
    back.Load(m);
    EXPECT_EQ(back.A, 1);
    EXPECT_EQ(back.D, -4);
    EXPECT_EQ(back.Block[3], 9);
    EXPECT_EQ(back.Field2[12], 7);
    ASSERT_TRUE(back.Kontur());
    EXPECT_EQ(back.Kontur()->Size(), 1);
    // A file that cannot be read does not raise an error, but it does throw away the contour held
    // before.
    g->LoadFromFile("/nonexistent/file.dxf");
    EXPECT_EQ(g->Kontur(), nullptr);
    TMemoryStream e;
    g->Store(e);
    e.SetPosition(0);
    // A missing contour comes back as an empty one, not as null. The target still holds one
    // element from the first load, so a size of 0 also shows that loading replaces the content.
    back.Load(e);
    ASSERT_TRUE(back.Kontur());
    EXPECT_EQ(back.Kontur()->Size(), 0);
}

// Older records: header 4097 (record versions), id, record version, the record.
TEST_F(ContourTest, OlderLineRecords) {
    TMemoryStream m;
    m.WriteInt32(4097);
    m.WriteInt32(8);
    m.WriteInt32(0);  // version 0: the fixed record alone
    m.WriteInt32(2);  // side
    WritePointRefOld(m, TPointRefOld{{0, 10}, {2, 20}, {0, -1}});
    WritePointRefOld(m, TPointRefOld{{0, 30}, {2, 40}, {0, -2}});
    m.WriteInt64(0);
    m.WriteInt32(5);  // the feed's old form
    m.WriteInt32(0);
    m.WriteInt32(8);
    m.WriteInt32(16);  // version 16: priority, side, feed value, two point streams
    m.WriteInt32(4);
    m.WriteInt32(0);
    m.WriteInt32(70);
    TPointRef a, b;
    a.SetRef(Vektor(1, 2, 3));
    b.SetRef(Vektor(4, 5, 6));
    a.Store(m);
    b.Store(m);
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto first = s.ReadItem(nullptr);
    auto* l0 = dynamic_cast<TItemLine*>(first.get());
    ASSERT_TRUE(l0);
    EXPECT_EQ(l0->Side, 2);
    // The old form is read in tenths, so the stored 5 becomes 50; the newer record further down
    // stores 70 and is taken as it is.
    EXPECT_EQ(l0->Feed()->GetValue(), 50);
    EXPECT_EQ(static_cast<double>(l0->P1()->PosX()->GetValue()), 30);
    auto second = s.ReadItem(nullptr);
    auto* l1 = dynamic_cast<TItemLine*>(second.get());
    ASSERT_TRUE(l1);
    EXPECT_EQ(l1->Priority, 4);
    EXPECT_EQ(l1->Feed()->GetValue(), 70);
    ExpectNear(l1->GetRefPoint(l1->P1()), Vektor(4, 5, 6));
    // Both records were read to their last byte. A wrong size for either version would leave a
    // rest or shift what follows.
    EXPECT_TRUE(s.EndOfFile());
}

// The child is nested inside the contour's record, with its id and version but no header of its
// own. The contour's remaining fields follow only after it, so an error in reading the line would
// spoil Floating and the fixed block too.
TEST_F(ContourTest, OlderContourRecordWithItsLines) {
    TMemoryStream m;
    m.WriteInt32(4097);
    m.WriteInt32(14);
    m.WriteInt32(4);  // record version 4: the group's side and corners, then 112 bytes
    m.WriteInt32(0);  // priority
    m.WriteInt32(0);  // side
    WritePointRefOld(m, TPointRefOld{});
    WritePointRefOld(m, TPointRefOld{{2, 0}, {0, 0}, {2, 0}});
    m.WriteInt32(1);  // one child
    m.WriteInt32(8);
    m.WriteInt32(0);
    m.WriteInt32(0);
    WritePointRefOld(m, TPointRefOld{{0, 10}, {2, 20}, {0, 0}});
    WritePointRefOld(m, TPointRefOld{{0, 30}, {2, 20}, {0, 0}});
    m.WriteInt64(0);
    m.WriteInt32(0);
    m.WriteInt32(0);
    m.WriteByte(0);  // Floating (record version 2 and above)
    // Cleared first, because the block is written as raw memory and the fields not set here must
    // be zero.
    TKonturRecOld r{};
    r.Nr = 3;
    r.Korrekt = 2;
    r.Diameter = 12;
    r.Feed = 4;
    r.AnfahrTyp = 1;
    r.AnfahrLength = 7;
    r.DeltaCount = 2;
    r.DeltaDepth = 1.5;
    // Written in one piece, so the size and layout of the struct are part of the file format and
    // must not change.
    m.WriteBuffer(&r, sizeof r);
    m.WriteInt32(0);  // no profile
    TStreamer s;
    s.OpenBytes(m.Bytes());
    auto item = s.ReadItem(nullptr);
    auto* k = dynamic_cast<TItemKontur*>(item.get());
    ASSERT_TRUE(k);
    EXPECT_FALSE(k->Floating);
    EXPECT_EQ(k->Count(), 1);
    EXPECT_EQ(k->Nr, 3);
    EXPECT_EQ(k->Korrekt()->GetValue(), 2);
    // Scaled by ten like the feed of the old line: 4 becomes 40.
    EXPECT_EQ(k->Feed()->GetValue(), 40);
    EXPECT_EQ(k->Anfahr()->Typ()->GetValue(), 1);
    EXPECT_EQ(k->DeltaCount()->GetValue(), 2);
    EXPECT_DOUBLE_EQ(k->DeltaDepth()->GetValue(), 1.5);
    EXPECT_TRUE(s.EndOfFile());
}

// Both the older AnfahrTyp and LeadInTyp are given, and the English key wins with 3. Saving writes
// the English key alone, so the older one goes out of use with the next save.
TEST_F(ContourTest, IniDefaultsTakeTheEnglishKeys) {
    TMemIniFile ini("");
    ini.WriteString("TItemKontur", "AnfahrTyp", "1");
    ini.WriteString("TItemKontur", "LeadInTyp", "3");
    ini.WriteString("TItemKontur", "Type", "7");
    ini.WriteString("TItemKontur", "Diameter", "6");
    TItemKontur k;
    k.Nr = 5;
    k.LoadFromIni(ini, "");
    EXPECT_EQ(k.Anfahr()->Typ()->GetValue(), 3);
    EXPECT_EQ(k.Tooltype()->GetValue(), 7);
    EXPECT_DOUBLE_EQ(k.Diameter()->GetValue(), 6);
    // The number given before loading is reset, so defaults do not pass on a contour's identity.
    EXPECT_EQ(k.Nr, 0);
    TMemIniFile out("");
    k.SaveToIni(out, "");
    EXPECT_TRUE(out.ValueExists("TItemKontur", "LeadInTypVal"));
    EXPECT_FALSE(out.ValueExists("TItemKontur", "AnfahrTypVal"));
}

}  // namespace
}  // namespace kv
