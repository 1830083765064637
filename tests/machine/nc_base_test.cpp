// The NC workpiece program: the tool search (checks in order, failure codes,
// scores, reach), sort keys, the sort of the sequencing array, switching
// positions, and the drilling operations' own checks.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machx.h"
#include "machine/nc_data.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::PostEnv;

std::unique_ptr<TNC_VB> Hole(TVektor at, Extended diameter, Extended depth, int32_t toolNumber = 0) {
    auto op = std::make_unique<TNC_VB>();
    op->Init(at, 0, toolNumber, diameter, depth);
    op->SetSide(0);
    TRefList none;
    op->Prepare(none);
    return op;
}

std::vector<int> Places(const TNC_Obj& op) {
    std::vector<int> r;
    for (TToolPos* p = op.FirstToolPos(); p; p = p->Next()) r.push_back(p->Place);
    return r;
}

TEST(ToolSearch, ChecksFailureCodesAndScores) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    const struct {
        const char* what;
        Extended x, diameter, depth;
        int32_t tool;
        std::vector<int> places;
        int32_t score;
        int32_t failure;
    } kCases[] = {
        // Drills of 8 mm on the drilling head, found by diameter (+2); the
        // routers fail on the diameter, the side drill on its direction, the
        // saw on its kind: the worst code is kept.
        {"by diameter", 100, 8, 10, 0, {3, 4}, 2, 4},
        {"no tool of that diameter", 100, 7, 10, 0, {}, 0, 4},
        // A cutter drills too (+1), found by its number: no +2.
        {"by tool number", 100, 10, 10, 2, {1, 2, 8}, 1, 1},
        {"no number and no diameter", 100, 0, 10, 0, {}, 0, 1},
        {"deeper than the usable length", 100, 8, 35.001, 0, {}, 0, 11},
        {"usable length just reached", 100, 8, 35.0004, 0, {3, 4}, 2, 4},
        {"beyond the X range", 6000, 8, 10, 0, {}, 0, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto op = Hole(TVektor{c.x, 50, 0}, c.diameter, c.depth, c.tool);
        op->CollectToolPositions(m.get());
        EXPECT_EQ(Places(*op), c.places);
        EXPECT_EQ(op->FailureCode, c.failure);
        for (TToolPos* p = op->FirstToolPos(); p; p = p->Next()) {
            EXPECT_EQ(p->Score, c.score);
            EXPECT_EQ(p->Op, op.get());
            EXPECT_EQ(p->Key, op->Key);
            EXPECT_TRUE(p->PlaceSet.test(p->Place));
            EXPECT_EQ(p->PlaceSet.count(), 1u);
        }
    }
}

TEST(ToolSearch, EntryPointsAreMachinePoints) {
    // Two holes 32 mm apart drilled by two spindles 32 mm apart have one head
    // position: the tool positions' entry points are machine points.
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    auto a = Hole(TVektor{100, 50, 0}, 8, 10), b = Hole(TVektor{132, 50, 0}, 8, 10);
    a->CollectToolPositions(m.get());
    b->CollectToolPositions(m.get());
    ASSERT_EQ(Places(*a), (std::vector<int>{3, 4}));
    ASSERT_EQ(Places(*b), (std::vector<int>{3, 4}));
    const TToolPos* a3 = a->FirstToolPos();
    const TToolPos* b4 = b->FirstToolPos()->Next();
    EXPECT_NEAR(static_cast<double>(a3->Entry.x), static_cast<double>(b4->Entry.x), 1e-9);
    EXPECT_NEAR(static_cast<double>(a3->Entry.y), static_cast<double>(b4->Entry.y), 1e-9);
    EXPECT_NEAR(static_cast<double>(a3->Entry.x), 100.0 - 500.0, 1e-9);  // the head sits at X 500
}

TEST(ToolSearch, CarriersOfTheHeadChain) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    // Carrier 1 (50 mm up) and 2 (20 mm up) belong to the router head; the
    // preferred carrier is tried first, and only on its own head.
    m->Def()->ToolCarrierDef = 1;
    auto routed = Hole(TVektor{100, 50, 0}, 10, 10, 2);
    routed->CollectToolPositions(m.get());
    ASSERT_EQ(Places(*routed), (std::vector<int>{1, 2, 8}));
    for (TToolPos* p = routed->FirstToolPos(); p; p = p->Next()) {
        EXPECT_EQ(p->Carrier, 1);
        EXPECT_EQ(p->ReachCarrier, 1);
    }
    auto drilled = Hole(TVektor{100, 50, 0}, 8, 10);
    drilled->CollectToolPositions(m.get());
    ASSERT_EQ(Places(*drilled), (std::vector<int>{3, 4}));
    EXPECT_EQ(drilled->FirstToolPos()->Carrier, 0);  // the drilling head has no carrier
    EXPECT_EQ(m->Def()->HighestCarrier(), 1);
    // The search leaves the machine's carrier as it was.
    EXPECT_EQ(m->Def()->ActiveCarrier(), m->Tools().CurrentCarrier());
}

TEST(ToolSearch, PositionsOrderedByScore) {
    TNC_Obj op;
    const int scores[] = {2, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) {
        auto* p = op.NewToolPos(1, i + 1, TVektor{}, TVektor{}, 0, 0);
        p->Score = scores[i];
        op.AddToolPos(p);
    }
    op.AddToolPos(nullptr);
    // By rising score; equal scores keep their arrival order.
    EXPECT_EQ(Places(op), (std::vector<int>{4, 2, 5, 1, 3}));
}

TEST(ToolSearch, SortKeyAndItsOverflow) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    auto op = Hole(TVektor{100, 50, 0}, 8, 10);
    op->Priority = 7;
    op->Level = 1;
    EXPECT_EQ(op->SortKey(*m), 2 + 10 * (0 + 10 * (7 + 10000 * 1)));
    // An item priority whose hundredfold leaves 32 bits: the operation cannot
    // be sorted; it gets no tool and is reported as bad data.
    op->Priority = 30000000;
    op->Level = 0;
    EXPECT_THROW(op->SortKey(*m), EOverflow);
    op->CollectToolPositions(m.get());
    EXPECT_EQ(op->FirstToolPos(), nullptr);
    EXPECT_EQ(op->FailureCode, kFailBadData);
}

TEST(ToolSearch, SortOfTheSequencingArray) {
    struct Spec {
        int32_t key;
        int place;
        Extended depth;
    };
    const Spec specs[] = {{5, 2, 1}, {3, 9, 0}, {5, 1, 2}, {5, 1, 1}, {3, 2, 7}, {5, 2, 0}};
    std::vector<std::unique_ptr<TNC_Obj>> ops;
    TNC_Obj_Arr arr;
    arr.SetCount(7);
    for (int i = 0; i < 6; ++i) {
        auto op = std::make_unique<TNC_Obj>();
        op->Key = specs[i].key;
        op->EndDepth = specs[i].depth;
        auto* p = op->NewToolPos(1, specs[i].place, TVektor{}, TVektor{}, 0, 0);
        op->AddToolPos(p);
        op->ChooseToolPos(p);
        arr.Put(i + 1, op.get());
        ops.push_back(std::move(op));
    }
    arr.Sort();
    EXPECT_EQ(arr.Get(0), nullptr);
    const int expected[] = {4, 1, 3, 2, 5, 0};  // key, then place, then end depth
    for (int i = 0; i < 6; ++i) EXPECT_EQ(arr.Get(i + 1), ops[expected[i]].get()) << i;
    EXPECT_THROW(arr.Get(7), ERangeError);
}

TEST(ToolSearch, SwitchingThePlace) {
    TNC_Obj op;
    TToolPos* a = op.NewToolPos(1, 3, TVektor{}, TVektor{}, 0, 0);
    TToolPos* b = op.NewToolPos(2, 7, TVektor{}, TVektor{}, 0, 0);
    op.AddToolPos(a);
    op.AddToolPos(b);
    op.ChooseToolPos(a);
    EXPECT_TRUE(op.SwitchToPlace(TPlaceSet().set(3)));
    EXPECT_FALSE(op.SwitchToPlace(TPlaceSet().set(7)));  // b was never used
    b->Used = 1;
    EXPECT_TRUE(op.SwitchToPlace(TPlaceSet().set(7)));
    EXPECT_EQ(op.ToolPlace(), 7);
    EXPECT_TRUE(op.SwitchToHead(TPlaceSet().set(1)));
    EXPECT_EQ(op.ToolPlace(), 3);
    EXPECT_FALSE(op.SwitchToHead(TPlaceSet().set(9)));
}

std::unique_ptr<TNC_HB> SideHole(int face, Extended turn, Extended slope, Extended depth) {
    auto op = std::make_unique<TNC_HB>();
    op->Init(TVektor{0, 100, 9.5}, 0, 0, 0, depth, slope, GradFromFace(face) + turn, 8, 9.5);
    op->SetSide(face);
    TRefList none;
    op->Prepare(none);
    return op;
}

TEST(ToolSearch, HorizontalDrillings) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    const struct {
        const char* what;
        int face;
        Extended turn, slope, depth;
        std::vector<int> places;
        int32_t failure;
    } kCases[] = {
        // The vertical tools fail on the direction, the saw on its kind.
        {"square to face 1", 1, 0, 0, 20, {6}, 2},
        {"on face 3 there is no spindle", 3, 0, 0, 20, {}, 2},
        {"turned away: only a turnable tool", 1, 30, 0, 20, {}, 2},
        {"tilted: the spindle is not", 1, 0, 10, 20, {}, 2},
        {"deeper than the usable length", 1, 0, 0, 30.001, {}, 11},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto op = SideHole(c.face, c.turn, c.slope, c.depth);
        op->CollectToolPositions(m.get());
        EXPECT_EQ(Places(*op), c.places);
        EXPECT_EQ(op->FailureCode, c.failure);
    }
    // A turnable spindle fits any side face and any turn (score +1 when square).
    m->Def()->PlaceByNr(6)->Direction = -1;
    for (Extended turn : {0.0L, 30.0L}) {
        auto op = SideHole(3, turn, 0, 20);
        op->CollectToolPositions(m.get());
        EXPECT_EQ(Places(*op), std::vector<int>{6});
        EXPECT_EQ(op->FirstToolPos()->Score, 2 + (turn == 0 ? 1 : 0));
    }
}

TEST(ToolSearch, HorizontalDrillingsSortWithVerticalOnLargePanels) {
    PostEnv e;
    auto m = e.Machine();
    auto op = SideHole(1, 0, 0, 20);
    e.Open(*m, "LARGE", 700, 400);  // above MinX 600 and MinY 300
    EXPECT_EQ(op->SortKey(*m), m->Priority(kKindVertical));
    m->Panel().BindWorkpiece(nullptr);
    e.Open(*m, "SMALL", 500, 400);
    EXPECT_EQ(op->SortKey(*m), m->Priority(kKindHorizontal));
}

TEST(Dispatch, DrillingsAreVerticalDrills) {
    PostEnv e;
    auto m = e.Machine();
    TNC_VB vb;
    TNC_DB db;
    TNC_HB hb;
    TNC_Txt txt;
    TNC_Sauger cup;
    TNC_Tast probe;
    EXPECT_TRUE(m->IsVerticalDrill(vb));
    EXPECT_TRUE(m->IsVerticalDrill(db));
    EXPECT_TRUE(m->IsVerticalDrill(hb));
    EXPECT_FALSE(m->IsVerticalDrill(txt));
    EXPECT_FALSE(m->IsVerticalDrill(cup));
    EXPECT_FALSE(m->IsVerticalDrill(probe));
    EXPECT_TRUE(hb.IsDrillingOp(*m));
    EXPECT_FALSE(cup.IsDrillingOp(*m));
    EXPECT_EQ(probe.ToolNumber, 0);
    probe.Init(TVektor{});
    EXPECT_EQ(probe.ToolNumber, TNC_Tast::kProbeTool);
}

TEST(FeedCodes, BecomePercentages) {
    EXPECT_EQ(static_cast<double>(FeedPercentOfCode(0)), 100.0);
    EXPECT_EQ(static_cast<double>(FeedPercentOfCode(5)), 50.0);
    EXPECT_EQ(static_cast<double>(FeedPercentOfCode(9)), 90.0);
    EXPECT_EQ(static_cast<double>(FeedPercentOfCode(10)), 10.0);
    EXPECT_EQ(static_cast<double>(FeedPercentOfCode(120)), 120.0);
}

}  // namespace
}  // namespace kv
