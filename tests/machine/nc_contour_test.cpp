// Contours (chaining, offsets, passes, leads, pocket clearing), grooves and
// edge-banding contours.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "machine/cfgtypes.h"
#include "machine/multitool.h"
#include "machine/nc_contour.h"
#include "tests/foundation/seeded.h"
#include "tests/machine/path_recorder.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::TPathRecorder;

// A counter-clockwise rectangle from (x0, y0), with a quarter arc of radius r in
// its last corner when r > 0; elements at the depth.
std::vector<TK_Element*> Rectangle(Extended x0, Extended y0, Extended w, Extended h, Extended depth, Extended r = 0) {
    // The caller gets raw pointers and must hand each element to a contour or a loose list. With r
    // = 0 there are four elements, with r > 0 five, each starting where the one before ends.
    std::vector<TK_Element*> e;
    const TVektor a{x0, y0, 0}, b{x0 + w, y0, 0}, c{x0 + w, y0 + h, 0};
    e.push_back(new TK_Gerade(0, a, b, depth, depth, 0, 0));
    e.push_back(new TK_Gerade(0, b, c, depth, depth, 0, 0));
    if (r > 0) {
        const TVektor d{x0 + r, y0 + h, 0};
        e.push_back(new TK_Gerade(0, c, d, depth, depth, 0, 0));
        // The centre lies one radius inside both sides, and a positive quarter turn from d ends on
        // the left side, where the last line begins. For Rectangle(10, 20, 80, 40, 6, 15): centre
        // (25, 45), start (25, 60), end (10, 45).
        e.push_back(new TK_Bogen(0, TVektor{x0 + r, y0 + h - r, 0}, d, depth, depth, Pi05, 0, 0, 0));
        e.push_back(new TK_Gerade(0, TVektor{x0, y0 + h - r, 0}, a, depth, depth, 0, 0));
    } else {
        const TVektor d{x0, y0 + h, 0};
        e.push_back(new TK_Gerade(0, c, d, depth, depth, 0, 0));
        e.push_back(new TK_Gerade(0, d, a, depth, depth, 0, 0));
    }
    return e;
}

// Returns a raw pointer: the caller puts it in a unique_ptr or hands it to a workpiece program.
// Prepare is left to the caller, because tests set flags or loose elements before it.
TNC_KN* Contour(const TVektor& start, Extended depth, const std::vector<TK_Element*>& elements) {
    auto* kn = new TNC_KN;
    kn->Init(start, 0, 0, 0, depth);
    kn->SetSide(0);
    for (TK_Element* e : elements) kn->AddElement(e);
    return kn;
}

// Replaces the tool search: head 1, place 1 is added and chosen without any check against a
// machine. It copies the operation's start and end points as they stand at the call, so a contour
// has to be prepared first, since Prepare may move the start.
void Choose(TNC_Obj* op) {
    auto* p = op->NewToolPos(1, 1, op->StartPoint, op->EndPoint, 0, 0);
    op->AddToolPos(p);
    op->ChooseToolPos(p);
}

// Compares each end with the next start only, so a contour of one element passes and the joint
// from last back to first is not covered; tests that need it check Closed.
void ExpectChained(TNC_KN& kn) {
    for (TK_Element* e = kn.First(); e && e->NextElement(); e = e->NextElement())
        EXPECT_TRUE(EqualP(0, e->EndPoint, e->NextElement()->StartPoint, 1e-9));
}

// The golden 840D text of a 200 x 100 rectangle with an arc lead-in and the
// control's radius correction, milled in three passes.
TEST(Contour, RectangleWithArcLeadInInThreePasses) {
    test::PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    TNC_KN* kn = Contour(TVektor{50, 50, 0}, 10, Rectangle(50, 50, 200, 100, 10));
    std::unique_ptr<TNC_KN> owner(kn);
    kn->Diameter = 10;
    kn->CorrectionSide = 1;
    kn->LeadInKind = 3;
    kn->LeadInLength = 20;
    kn->PassCount = 3;
    TRefList loose;
    kn->Prepare(loose);
    test::ChooseAt(kn, 1);
    kn->PreselectTool(*m);
    const std::string text = test::Joined(test::Written(*m, [&] { kn->WriteTo(*m); }));
    size_t at = 0;
    // 10 mm in three passes gives steps of 3.333. Each search starts at the G40 of the pass
    // before, so the three depths must come in this order, each with its own correction on and
    // off.
    for (const char* depth : {"Z-3.333 ", "Z-6.667 ", "Z-10 "}) {
        SCOPED_TRACE(depth);
        const size_t g41 = text.find("G0 G41 X30 Y70", at);
        ASSERT_NE(g41, std::string::npos) << text;
        const size_t z = text.find(std::string("G1 ") + depth, g41);
        ASSERT_NE(z, std::string::npos) << text;
        // The contour leaves (50, 50) along +X with its left side towards +Y. A quarter arc of
        // radius 20 that arrives tangentially therefore starts at (30, 70), and its centre (50,
        // 70) is I20 J0 from there.
        EXPECT_NE(text.find("G3 X50 Y50 I20 J0", z), std::string::npos);
        const size_t g40 = text.find("G0 G40 Z10", z);
        ASSERT_NE(g40, std::string::npos) << text;
        at = g40;
    }
    // No correction is engaged after the third G40, which rules out a fourth pass.
    EXPECT_EQ(text.find("G41", at), std::string::npos);
}

// Elements in any order and any direction chain from the contour's start.
TEST(Contour, ChainsElementsGivenInAnyOrder) {
    test::TSeededUniform rng{14};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<TK_Element*> els = Rectangle(10, 20, 80, 40, 6, 15);
        rng.Shuffle(els);
        for (TK_Element* e : els)
            if (rng.Chance(0.5)) e->Reverse();
        // Half of them come as loose elements of the program.
        TRefList loose;
        // Elements not put in the loose list are given to the contour directly; Prepare has to
        // draw on both sources to close the outline.
        std::vector<TK_Element*> own;
        for (TK_Element* e : els) {
            if (rng.Chance(0.5))
                loose.Append(e);
            else
                own.push_back(e);
        }
        std::unique_ptr<TNC_KN> kn(Contour(TVektor{10, 20, 0}, 6, own));
        kn->Prepare(loose);
        // Three full or shortened sides, the arc and the closing side make five, and the loose
        // list must be empty because every element belongs to this outline.
        ASSERT_EQ(kn->Count(), 5);
        EXPECT_EQ(loose.Size(), 0);
        EXPECT_TRUE(kn->Closed);
        EXPECT_TRUE(EqualP(0, kn->StartPoint, TVektor{10, 20, 0}, 1e-9));
        ExpectChained(*kn);
        // The rounding removes the corner square less its quarter disc: 3200 - 0.2146 * 225 =
        // about 3151.7. The sign is dropped because the sense of travel depends on the random
        // reversals; the next check ties that sign to the flag.
        EXPECT_NEAR(std::fabs(kn->Area), 80 * 40 - (1 - kPi / 4) * 225, 1e-6);
        EXPECT_EQ(kn->CounterClockwise != 0, kn->Area > 0);
        EXPECT_FALSE(kn->Discard);
    }
}

TEST(Contour, ElementsThatDoNotConnectFormTheNextContour) {
    TNC_WP wp;
    std::vector<TK_Element*> els = Rectangle(0, 0, 50, 50, 5);
    auto* stray = new TK_Gerade(0, TVektor{200, 0, 0}, TVektor{300, 0, 0}, 5, 5, 0, 0);
    // The stray line goes in the middle of the list, so chaining has to skip it and still find the
    // sides that follow.
    els.insert(els.begin() + 2, stray);
    auto* kn = Contour(TVektor{0, 0, 0}, 5, els);
    wp.AddOp(kn);
    // A loose element of another workpiece stays loose.
    auto* other = new TK_Gerade(0, TVektor{50, 50, 0}, TVektor{60, 70, 0}, 5, 5, 0, 0);
    // Its start (50, 50) is a corner of the rectangle, so geometry alone would let it connect;
    // only the different workpiece index keeps it out.
    other->WorkpieceIndex = 3;
    wp.AddElement(other);
    kn->Prepare(wp.LooseElements);
    EXPECT_EQ(kn->Count(), 4);
    // Prepare has put the leftover element into a new contour linked directly behind this one.
    // That contour is not yet prepared, so it gets its own Prepare call below.
    auto* next = dynamic_cast<TNC_KN*>(kn->Next());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Count(), 1);
    next->Prepare(wp.LooseElements);
    EXPECT_EQ(next->Count(), 1);
    EXPECT_FALSE(next->Discard);
    // Neither Prepare call took the element with index 3, so it is the one left in the list.
    EXPECT_EQ(wp.LooseElements.Size(), 1);
}

TEST(Contour, APointElementGivesStartFeedAndLeadIn) {
    std::vector<TK_Element*> els = Rectangle(0, 0, 50, 50, 5);
    // The contour is given the start (25, 25), which lies on no side. The point element overrides
    // it with the corner (50, 50) and is then used up, which is why four elements remain.
    els.push_back(new TK_Punkt(0, TVektor{50, 50, 0}, 5, 7, 2));
    std::unique_ptr<TNC_KN> kn(Contour(TVektor{25, 25, 0}, 5, els));
    TRefList loose;
    kn->Prepare(loose);
    EXPECT_EQ(kn->Count(), 4);
    EXPECT_TRUE(EqualP(0, kn->StartPoint, TVektor{50, 50, 0}, 1e-9));
    EXPECT_EQ(kn->FeedCode, 7);
    EXPECT_EQ(kn->LeadInKind, 2);
}

TEST(Contour, OffsetsOutwardWithArcsAndInwardSharp) {
    std::unique_ptr<TNC_KN> out(Contour(TVektor{0, 0, 0}, 5, Rectangle(0, 0, 100, 100, 5)));
    std::unique_ptr<TNC_KN> in(Contour(TVektor{0, 0, 0}, 5, Rectangle(0, 0, 100, 100, 5)));
    TRefList loose;
    out->Prepare(loose);
    in->Prepare(loose);
    out->OffsetBy(-10);  // right of a counter-clockwise contour: outside
    in->OffsetBy(10);
    // Going outward, the four shifted sides no longer meet, so an arc joins each pair: 4 + 4 = 8.
    EXPECT_EQ(out->Count(), 8);
    EXPECT_TRUE(out->Closed);
    ExpectChained(*out);
    // The outer square is 120 * 120 = 14400, less four corners that are round with radius 10: (4 -
    // pi) * 100 = 85.8.
    EXPECT_NEAR(out->Area, 120 * 120 - (4 - kPi) * 100, 1e-6);
    // Going inward, the shifted sides cross and are cut at the crossing, so no arcs are added and
    // an 80 by 80 square remains.
    EXPECT_EQ(in->Count(), 4);
    EXPECT_TRUE(in->Closed);
    EXPECT_NEAR(in->Area, 80 * 80, 1e-6);
    ExpectChained(*in);
    // An inward offset that swallows the rounded corner's arc.
    std::unique_ptr<TNC_KN> r(Contour(TVektor{0, 0, 0}, 5, Rectangle(0, 0, 100, 60, 5, 10)));
    r->Prepare(loose);
    r->OffsetBy(12);
    EXPECT_TRUE(r->Closed);
    ExpectChained(*r);
    // The corner radius 10 is less than the offset 12, so no arc can remain and its neighbours
    // meet in a sharp corner: 100 - 24 = 76 by 60 - 24 = 36.
    EXPECT_NEAR(r->Area, 76 * 36, 1e-6);
}

// Field n (from 0) of a recorded call.
std::string Field(const std::string& call, int n) {
    // Fields are split at white space. If n lies beyond the last field, the failed read leaves f
    // unchanged and the last field is returned again.
    std::istringstream in(call);
    std::string f;
    for (int i = 0; i <= n; ++i) in >> f;
    return f;
}

// Each pass opens with one "S" record, whose field 7 is the cutting depth. Searching from position
// 0 with rfind makes the comparison a plain prefix test.
std::vector<std::string> PassDepths(const std::vector<std::string>& calls) {
    std::vector<std::string> d;
    for (const auto& c : calls)
        if (c.rfind("S ", 0) == 0) d.push_back(Field(c, 7));
    return d;
}

TEST(Contour, PassesByCountByInfeedAndInOne) {
    // A count divides the depth that remains below the start depth: from 4 to 10 in two passes is
    // 3 each, giving 7 and 10. Without a count the smaller of pass depth and tool infeed is the
    // step, and the last pass is cut short at the full depth: 3, 6, 9, 10. With neither there is a
    // single pass.
    const struct {
        const char* what;
        int passCount;
        Extended passDepth, infeed, start;
        std::vector<std::string> depths;
    } rows[] = {
        {"three passes", 3, 0, 0, 0, {"3.3333", "6.6667", "10.0000"}},
        {"tool infeed", 0, 0, 4, 0, {"4.0000", "8.0000", "10.0000"}},
        {"pass depth below the infeed", 0, 3, 4, 0, {"3.0000", "6.0000", "9.0000", "10.0000"}},
        {"from a first-pass depth", 2, 0, 0, 4, {"7.0000", "10.0000"}},
        {"no limit", 0, 0, 0, 0, {"10.0000"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TPathRecorder m;
        m.ToolRec.Zustellung = r.infeed;
        std::unique_ptr<TNC_KN> kn(Contour(TVektor{0, 0, 0}, 10, Rectangle(0, 0, 50, 50, 10)));
        kn->PassCount = r.passCount;
        kn->PassDepth = r.passDepth;
        kn->PassStartDepth = r.start;
        TRefList loose;
        kn->Prepare(loose);
        Choose(kn.get());
        kn->DoWrite(m);
        EXPECT_EQ(PassDepths(m.Calls), r.depths);
        // Each pass ends the contour; only the last one ends it for good.
        int ends = 0;
        for (const auto& c : m.Calls) ends += c.rfind("E ", 0) == 0;
        EXPECT_EQ(ends, static_cast<int>(r.depths.size()));
        EXPECT_EQ(m.Calls.back().substr(0, 5), "E 2 0");
    }
}

// The lead-in and lead-out of each kind, with the correction engaged on the
// lead (DIRECTCORRECT) or on a move of its own.
TEST(Contour, Leads) {
    // The number after the feed in an "S" or "L" record is the correction side, 0 while it is off.
    // The length 25 is the radius of the quarter arc but the diameter of the half circle, hence
    // centres at 25 and 12.5. Without direct correction the path begins 4 mm further out, at 29
    // instead of 25, and the correction engages on that short line.
    const struct {
        const char* what;
        int kind;
        bool direct;
        std::vector<std::string> head;
        std::vector<std::string> tail;
    } rows[] = {
        // Up the Y axis the right is +X; coming back down it is -X.
        {"straight from the side", 1, true,
         {"S 100.0000 0 25.0000 0.0000 0.0000 1.5708 5.0000", "L 2 100.0000 0.0000 0.0000 5.0000 u"},
         {"L 0 100.0000 -25.0000 50.0000 5.0000 u", "E 2 0 -25.0000 50.0000 0.0000"}},
        {"straight from behind", 2, true,
         {"S 100.0000 2 0.0000 -25.0000 0.0000 1.5708 5.0000", "L -1 100.0000 0.0000 0.0000 5.0000 u"},
         {"L -1 100.0000 0.0000 25.0000 5.0000 u", "E 2 0 0.0000 25.0000 0.0000"}},
        {"quarter arc", 3, true,
         {"S 100.0000 2 25.0000 -25.0000 0.0000 1.5708 5.0000",
          "A cw 0 0.0000 0.0000 5.0000 u 25.0000 0.0000 5.0000 -1 100.0000 f0"},
         {"A cw 0 -25.0000 25.0000 5.0000 u -25.0000 50.0000 5.0000 -1 100.0000 f0",
          "E 2 0 -29.0000 25.0000 0.0000"}},
        {"quarter arc, correction on its own move", 3, false,
         {"S 100.0000 0 29.0000 -25.0000 0.0000 1.5708 5.0000", "L 2 100.0000 25.0000 -25.0000 5.0000 u",
          "A cw 0 0.0000 0.0000 5.0000 u 25.0000 0.0000 5.0000 -1 100.0000 f0"},
         {"A cw 0 -25.0000 25.0000 5.0000 u -25.0000 50.0000 5.0000 -1 100.0000 f0",
          "L 0 100.0000 -29.0000 25.0000 5.0000 u", "E 2 0 -29.0000 25.0000 0.0000"}},
        {"half circle", 4, true,
         {"S 100.0000 2 25.0000 0.0000 0.0000 1.5708 5.0000",
          "A cw 0 0.0000 0.0000 5.0000 u 12.5000 0.0000 5.0000 -1 100.0000 f0"},
         {"A cw 0 -25.0000 50.0000 5.0000 u -12.5000 50.0000 5.0000 -1 100.0000 f0",
          "E 2 0 -25.0000 54.0000 0.0000"}},
        {"half circle, correction on its own move", 4, false,
         {"S 100.0000 0 25.0000 4.0000 0.0000 1.5708 5.0000", "L 2 100.0000 25.0000 0.0000 5.0000 u",
          "A cw 0 0.0000 0.0000 5.0000 u 12.5000 0.0000 5.0000 -1 100.0000 f0"},
         {"A cw 0 -25.0000 50.0000 5.0000 u -12.5000 50.0000 5.0000 -1 100.0000 f0",
          "L 0 100.0000 -25.0000 54.0000 5.0000 u", "E 2 0 -25.0000 54.0000 0.0000"}},
        {"none", 0, true, {"S 100.0000 2 0.0000 0.0000 0.0000 1.5708 5.0000"},
         {"E 2 0 0.0000 50.0000 0.0000"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TPathRecorder m;
        m.DirectCorrect = r.direct;
        // An open contour up the Y axis and back down, cut on the right (G42).
        std::vector<TK_Element*> els = {new TK_Gerade(0, TVektor{0, 0, 0}, TVektor{0, 100, 0}, 5, 5, 0, 0),
                                        new TK_Gerade(0, TVektor{0, 100, 0}, TVektor{0, 50, 0}, 5, 5, 0, 0)};
        std::unique_ptr<TNC_KN> kn(Contour(TVektor{0, 0, 0}, 5, els));
        kn->CorrectionSide = 2;
        kn->LeadInKind = kn->LeadOutKind = r.kind;
        kn->LeadInLength = kn->LeadOutLength = 25;
        TRefList loose;
        kn->Prepare(loose);
        Choose(kn.get());
        kn->DoWrite(m);
        // Guards the iterator arithmetic below and keeps head and tail from overlapping. Only the
        // two ends are compared; the records between them are the contour itself.
        ASSERT_GE(m.Calls.size(), r.head.size() + r.tail.size());
        EXPECT_EQ(std::vector<std::string>(m.Calls.begin(), m.Calls.begin() + r.head.size()), r.head);
        EXPECT_EQ(std::vector<std::string>(m.Calls.end() - r.tail.size(), m.Calls.end()), r.tail);
    }
}

int CountPaths(const std::vector<std::string>& calls) {
    int n = 0;
    for (const auto& c : calls) n += c.rfind("S ", 0) == 0;
    return n;
}

// The inside is cleared first, ring by ring, in either sense of the contour.
TEST(Contour, PocketFlagClearsTheInsideFirst) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise);
        TPathRecorder m;
        m.ToolRec.Diameter = 10;
        m.ToolRec.Raeumbreite = 6;
        std::unique_ptr<TNC_KN> kn(Contour(TVektor{0, 0, 0}, 5, Rectangle(0, 0, 100, 60, 5)));
        if (clockwise) kn->Reverse();
        kn->SetFlags(0x02);
        // The inside lies left of the counter-clockwise outline and right of the clockwise one, so
        // the side has to change with the sense to keep the tool in the pocket.
        kn->CorrectionSide = clockwise ? 2 : 1;
        TRefList loose;
        kn->Prepare(loose);
        Choose(kn.get());
        kn->DoWrite(m);
        ASSERT_EQ(CountPaths(m.Calls), 2);  // clearing, then the outline
        // h = 30, rings = trunc((30 - 10) / 6 + 0.5) + 1 = 4: three moves between
        // rings (the only moves without a C turn before them).
        int between = 0;
        // The loop stops at the first "E" record, so it sees the clearing path only and not the
        // outline that follows.
        for (size_t i = 1; i < m.Calls.size() && m.Calls[i][0] != 'E'; ++i)
            between += m.Calls[i][0] == 'L' && m.Calls[i - 1][0] != 'C';
        EXPECT_EQ(between, 3);
        // The first ring lies one step inside the outline.
        EXPECT_EQ(m.Calls[0], clockwise ? "S 100.0000 2 6.0000 6.0000 0.0000 1.5708 5.0000"
                                        : "S 100.0000 1 6.0000 6.0000 0.0000 0.0000 5.0000");
    }
}

// Reversing must keep the depth at every point. The contour's own EndDepth is the depth at its
// start and each element's EndDepth the depth at its end, so the sequence 4, 1, 2, 3 has to become
// 3, 2, 1, 4.
TEST(Contour, ReversalSwapsLeadsSidesAndShiftsDepths) {
    std::vector<TK_Element*> els = {new TK_Gerade(0, TVektor{0, 0, 0}, TVektor{10, 0, 0}, 0, 1, 0, 0),
                                    new TK_Gerade(0, TVektor{10, 0, 0}, TVektor{20, 0, 0}, 1, 2, 0, 0),
                                    new TK_Gerade(0, TVektor{20, 0, 0}, TVektor{30, 0, 0}, 2, 3, 0, 0)};
    std::unique_ptr<TNC_KN> kn(Contour(TVektor{0, 0, 0}, 4, els));
    TRefList loose;
    kn->Prepare(loose);
    kn->CorrectionSide = 1;
    // The sign stays with the lead-in while the kinds change ends: -3 in and 1 out become -1 in
    // and 3 out. The lengths 7 and 9 change ends too.
    kn->LeadInKind = -3;
    kn->LeadInLength = 7;
    kn->LeadOutKind = 1;
    kn->LeadOutLength = 9;
    kn->Reverse();
    EXPECT_EQ(kn->CorrectionSide, 2);
    EXPECT_EQ(kn->LeadInKind, -1);
    EXPECT_EQ(kn->LeadOutKind, 3);
    EXPECT_EQ(kn->LeadInLength, 9);
    EXPECT_EQ(kn->LeadOutLength, 7);
    EXPECT_TRUE(EqualP(0, kn->First()->StartPoint, TVektor{30, 0, 0}, 1e-9));
    std::vector<Extended> ends;
    for (TK_Element* e = kn->First(); e; e = e->NextElement()) ends.push_back(e->EndDepth);
    EXPECT_EQ(ends, (std::vector<Extended>{2, 1, 4}));
    EXPECT_EQ(kn->EndDepth, 3);
}

TEST(Contour, ToolChecks) {
    TPathRecorder m;
    TNC_KN kn;
    kn.SetSide(0);
    kn.Diameter = 10;
    int32_t score = 0;
    EXPECT_TRUE(kn.MatchToolType(1, score));
    EXPECT_TRUE(kn.MatchToolType(3, score));
    EXPECT_EQ(score, 0);
    // Tool type 2 is accepted here with a negative lead-in kind and refused with the positive kind
    // 3; accepting it adds 1 to the score, while types 1 and 3 fit without adding any.
    kn.LeadInKind = -2;
    EXPECT_TRUE(kn.MatchToolType(2, score));
    EXPECT_EQ(score, 1);
    kn.LeadInKind = 3;
    EXPECT_FALSE(kn.MatchToolType(2, score));
    EXPECT_FALSE(kn.MatchToolType(0, score));

    m.ToolRec.Diameter = 10;
    // The record is changed first and the tool then selected again before the check; keep this
    // order when adding cases.
    m.SelectTool(1, 0);
    score = 0;
    EXPECT_TRUE(kn.MatchDiameter(m, score));
    m.ToolRec.Diameter = 12;
    m.SelectTool(1, 0);
    EXPECT_FALSE(kn.MatchDiameter(m, score));
    // The score was reset before the first diameter check, so this is the sum of both calls, the
    // match and the miss.
    EXPECT_EQ(score, 1);
    // With a tool number given, the 12 mm tool passes for the 10 mm contour: the number decides
    // and the diameter no longer counts.
    kn.ToolNumber = 4;
    EXPECT_TRUE(kn.MatchDiameter(m, score));

    // Direction -1 fits the contour on side 0. On side 2 the direction has to match the side, so 2
    // passes and 1 fails.
    m.ToolRec.Direction = -1;
    m.SelectTool(1, 0);
    EXPECT_TRUE(kn.MatchDirection(m, score));
    kn.SetSide(2);
    m.ToolRec.Direction = 2;
    m.SelectTool(1, 2);
    EXPECT_TRUE(kn.MatchDirection(m, score));
    m.ToolRec.Direction = 1;
    m.SelectTool(1, 2);
    EXPECT_FALSE(kn.MatchDirection(m, score));

    // With the option set, the turning sense follows the correction side, 1 or 2. Without it, the
    // value stored by SetRotation comes back unchanged.
    kn.ContourOption = 1;
    kn.CorrectionSide = 1;
    EXPECT_EQ(kn.GetRotation(), 1);
    kn.CorrectionSide = 2;
    EXPECT_EQ(kn.GetRotation(), 2);
    kn.ContourOption = 0;
    kn.SetRotation(7);
    EXPECT_EQ(kn.GetRotation(), 7);
}

TEST(Contour, MultiToolEntry) {
    std::unique_ptr<TNC_KN> kn(Contour(TVektor{0, 0, 0}, 5, Rectangle(0, 0, 20, 20, 5)));
    TRefList loose;
    kn->Prepare(loose);
    // Starts on side 1 so that the entry's correction visibly replaces it: -2 ends up as side 2.
    kn->CorrectionSide = 1;
    TMultiTool t;
    t.Tooltype = 8;
    t.Stop0 = 1;
    t.ZOverride = 2;
    t.FixedZ = 3;
    t.Feed = 4;
    t.Correction = -2;
    kn->ApplyMultiTool(t);
    EXPECT_EQ(kn->ToolNumber, 8);
    EXPECT_TRUE(kn->StopBefore);
    EXPECT_TRUE(kn->ZOverride);
    EXPECT_EQ(kn->EndDepth, 3);
    EXPECT_EQ(kn->CorrectionSide, 2);
    // Feed code 4 is turned into 40 percent and written to every element, because the feed is held
    // per element and not just on the contour.
    for (TK_Element* e = kn->First(); e; e = e->NextElement()) EXPECT_EQ(e->FeedPercent, 40);
}

// ---------------------------------------------------------------- grooves

struct GrooveEnv {
    TPathRecorder m;
    TWorkPieceData panel;
    GrooveEnv() {
        // The run-out test relies on this length: X 0 and X 600 are the panel's borders, and a
        // groove ending elsewhere in X ends inside.
        panel.Length = 600;
        panel.Width = 400;
        panel.Thickness = 19;
        m.Panel().BindWorkpiece(&panel);
        m.ToolRec.Tooltype = 1;
        m.ToolRec.Diameter = 10;
        m.ToolRec.UseLength = 30;
    }
};

TEST(Groove, SideBySideCuts) {
    // The rows with a groove wider than the 10 mm cut need one cut more than the whole widths that
    // fit: 30 and 39 both hold three, so four cuts, and 10.5 holds one, so two. An exact fit is
    // the exception and takes one.
    const struct {
        const char* what;
        Extended width;
        int cuts;
    } rows[] = {{"as wide as the cut", 10, 1}, {"three times", 30, 4}, {"3.9 times", 39, 4}, {"a hair wider", 10.5L, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GrooveEnv g;
        TNC_NT nt;
        nt.Init(TVektor{100, 100, 8}, TVektor{300, 100, 8}, 0, 0, 0, r.width);
        nt.SetSide(0);
        Choose(&nt);
        nt.DoWrite(g.m);
        ASSERT_EQ(static_cast<int>(g.m.Calls.size()), r.cuts);
        // The cuts cover the groove: first and last at the two edges of the width.
        EXPECT_NEAR(std::stold(Field(g.m.Calls.front(), 2)), 100 - (r.width - 10) / 2, 1e-4);
        // The outer cuts run half a tool diameter inside the groove's edges. For width 30 their
        // centre lines are at Y 90 and Y 110, so a 10 mm cutter covers 85 to 115.
        EXPECT_NEAR(std::stold(Field(g.m.Calls.back(), 2)), 100 + (r.width - 10) / 2, 1e-4);
        // Without a turning-sense requirement consecutive cuts run in turn.
        if (r.cuts > 1) {
            // The second cut starts at the X where the first one ended, which saves the way back.
            EXPECT_EQ(Field(g.m.Calls[1], 1), "300.0000");
        }
    }
}

TEST(Groove, RunOutAtTheBorderAndInside) {
    GrooveEnv g;
    g.m.ToolRec.Tooltype = 2;
    g.m.ToolRec.Length = 100;  // blade radius
    g.m.ToolRec.ToolSecurityX = 5;
    g.m.SelectTool(1, 0);
    // Across the whole panel at depth 8: both ends run out by the half chord plus 5.
    TNC_NT across;
    across.Init(TVektor{0, 50, 8}, TVektor{600, 50, 8}, 0, 0, 0, 0);
    across.SetSide(0);
    Choose(&across);
    int32_t score = 0;
    EXPECT_TRUE(across.MatchLength(g.m, score));
    across.PreselectTool(g.m);
    // Half the chord that a blade of radius 100 cuts in the surface at depth 8: sqrt(1600 - 64) =
    // 39.19. With the 5 mm allowance the groove runs from -44.19 to 644.19.
    const Extended chord = std::sqrt(2 * 100 * 8 - 64);
    EXPECT_NEAR(across.StartPoint.x, -(chord + 5), 1e-9);
    EXPECT_NEAR(across.EndPoint.x, 600 + chord + 5, 1e-9);
    // Ending inside the panel: shortened there by the half chord.
    TNC_NT inside;
    inside.Init(TVektor{0, 50, 8}, TVektor{300, 50, 8}, 0, 0, 0, 0);
    inside.SetSide(0);
    Choose(&inside);
    inside.PreselectTool(g.m);
    // At an end inside the panel the blade's centre stops at 300 - 39.19 = 260.81, so that its cut
    // at the surface ends at 300; the 5 mm allowance is not applied there.
    EXPECT_NEAR(inside.EndPoint.x, 300 - chord, 1e-9);
    // Too short for the blade's run-out: length code.
    TNC_NT shortOne;
    shortOne.Init(TVektor{200, 50, 8}, TVektor{250, 50, 8}, 0, 0, 0, 0);
    shortOne.SetSide(0);
    // Both ends lie inside, so the blade would need two half chords, 78.4 mm, but the groove is
    // only 50 mm long.
    EXPECT_FALSE(shortOne.MatchLength(g.m, score));
}

TEST(Groove, BladesBeforeCutters) {
    GrooveEnv g;
    TNC_NT nt;
    nt.Init(TVektor{0, 50, 8}, TVektor{600, 50, 8}, 0, 0, 0, 0);
    int32_t score = 0;
    // The stage works as a filter on the tool type: stage 0 admits type 2 and refuses type 1, and
    // stage 1 does the opposite, so the two kinds do not compete in one search.
    nt.ToolStage = 0;
    EXPECT_TRUE(nt.MatchToolType(2, score));
    EXPECT_FALSE(nt.MatchToolType(1, score));
    nt.ToolStage = 1;
    EXPECT_TRUE(nt.MatchToolType(1, score));
    EXPECT_FALSE(nt.MatchToolType(2, score));
}

// ---------------------------------------------------------------- edges

TEST(Edge, FourSidesSplitIntoStripsCopiesAndCompanions) {
    TNC_WP wp;
    auto* edge = new TNC_Kante;
    edge->Init(TVektor{0, 0, 0}, 0, 0, 50, 0);
    edge->SetSide(0);
    edge->EdgeData[3] = 45;
    edge->SubOrder = 0;
    for (TK_Element* e : Rectangle(0, 0, 400, 300, 0)) edge->AddElement(e);
    wp.AddOp(edge);
    edge->Prepare(wp.LooseElements);
    // The split works on the chained contour, so the edge is added to the program and prepared
    // before this call. The new operations are then found by walking the program's list.
    wp.SplitOperations();
    std::map<int32_t, int> byTool;
    int strips = 0;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) {
        // A tool number seen for the first time starts from 0, and a number that is absent reads
        // as 0 in the checks below, so a missing operation shows up as a wrong count.
        ++byTool[op->ToolNumber];
        if (auto* k = dynamic_cast<TNC_Kante*>(op)) {
            ++strips;
            EXPECT_EQ(k->Role, 2);
            EXPECT_EQ(k->Count(), 1);
        }
    }
    // The expected numbers add up to 16 operations: four tool numbers used once and three used
    // four times, once for each side of the rectangle.
    EXPECT_EQ(byTool[50], 1);
    EXPECT_EQ(byTool[201], 1);
    EXPECT_EQ(byTool[202], 1);
    EXPECT_EQ(byTool[203], 1);
    EXPECT_EQ(byTool[204], 4);
    EXPECT_EQ(byTool[205], 4);
    EXPECT_EQ(byTool[206], 4);
    EXPECT_EQ(strips, 4);
}

TEST(Edge, AClosingJointWithoutAngleCannotBeGlued) {
    TNC_WP wp;
    auto* edge = new TNC_Kante;
    edge->Init(TVektor{200, 0, 0}, 0, 0, 50, 0);
    edge->SetSide(0);
    edge->EdgeData[3] = 45;
    // A rectangle that starts and ends in the middle of its bottom side.
    const TVektor p[6] = {{200, 0, 0}, {400, 0, 0}, {400, 300, 0}, {0, 300, 0}, {0, 0, 0}, {200, 0, 0}};
    // Six points give five sides, the last point repeating the first. The first and last sides
    // both run along +X, so they meet at (200, 0) without a corner, unlike the rectangle above,
    // which closes at one.
    for (int i = 0; i < 5; ++i) edge->AddElement(new TK_Gerade(0, p[i], p[i + 1], 0, 0, 0, 0));
    wp.AddOp(edge);
    edge->Prepare(wp.LooseElements);
    // The message is checked as well as the type, hence the try block. FAIL covers the case that
    // nothing is thrown, and an exception of another type is not caught here and fails the test by
    // itself.
    try {
        wp.SplitOperations();
        FAIL() << "no error";
    } catch (const ENcError& e) {
        // The comparison is byte by byte, so the umlaut and the sharp s must be encoded in this
        // source file as they are in the message.
        EXPECT_EQ(std::string(e.what()), "unzulässige Stoßverleimung");
    }
}

}  // namespace
}  // namespace kv
