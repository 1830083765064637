// The generation pipeline: point-order optimiser, tool-change minimiser,
// sequencing runs and transition costs, multi-tool expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <limits>

#include "foundation/global.h"
#include "machine/minimizer.h"
#include "machine/multitool.h"
#include "machine/nc_data.h"
#include "machine/optimize.h"
#include "tests/foundation/seeded.h"
#include "tests/machine/optimizer_ref.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

// ---------------------------------------------------------------- optimiser

// Drillings at the points from a start at the origin, ordered by nearest neighbour.
TPointArr Points(std::initializer_list<TVektor> ps) {
    TPointArr a;
    a.SetStart(TVektor{0, 0, 0});
    for (const TVektor& p : ps) a.AddPoint(p, p);
    a.ComputeCosts();
    return a;
}

using test::Nearest;
using test::TSeededUniform;

TEST(Optimizer, NearestNeighbourAlongALine) {
    const TPointArr a = Points({{30, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    TPointOrder order{};
    EXPECT_NEAR(Nearest(a, order), 30, 1e-12);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
    EXPECT_EQ(order[3], 1);
}

TEST(Optimizer, TiesKeepTheEarlierEntry) {
    const TPointArr a = Points({{50, 0, 0}, {0, 10, 0}, {10, 0, 0}});
    TPointOrder order{};
    Nearest(a, order);
    // From the start, entries 2 and 3 are equally near: 2 stands earlier.
    EXPECT_EQ(order[1], 2);
}

TEST(Optimizer, BudgetAndBound) {
    const TPointArr a = Points({{10, 0, 0}, {30, 0, 0}, {20, 0, 0}, {5, 0, 0}});
    TPointOrder order{};
    Extended best = Nearest(a, order);
    const TPointOrder before = order;
    TBranchBound bb(&a, best, order);
    bb.Budget = 1;
    bb.Run();
    EXPECT_EQ(order, before) << "the first step uses the budget up";
    bb.Current = order;
    EXPECT_EQ(bb.LowerBound(4), 0);
    // The smallest forward costs among the positions from 2 on: |30-20| and |20-5|.
    bb.Current = TPointOrder{0, 1, 2, 3, 4};
    EXPECT_NEAR(bb.LowerBound(2), 25, 1e-12);
}

// With drillings (entry and exit one point) and budget enough, branch and
// bound reaches the optimum; the heuristic alone never beats it.
TEST(Optimizer, BranchAndBoundFindsTheOptimumOfSmallRuns) {
    test::TSeededUniform rng{2024};
    auto coord = [](test::TSeededUniform& g) { return g.Real(0, 1000); };
    for (int n = 3; n <= 8; ++n)
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(n * 100 + round);
            TPointArr a;
            a.SetStart(TVektor{coord(rng), coord(rng), 0});
            for (int i = 0; i < n; ++i) {
                const TVektor p{coord(rng), coord(rng), 0};
                a.AddPoint(p, p);
            }
            a.ComputeCosts();
            TPointOrder order{};
            Extended best = Nearest(a, order);
            const Extended optimum = test::HeldKarp(a);
            EXPECT_GE(best, optimum - 1e-9);
            TBranchBound bb(&a, best, order);
            bb.Budget = 10000000;
            bb.Run();
            EXPECT_NEAR(best, optimum, 1e-9);
            // The order is a permutation and costs what it claims.
            std::vector<int> seen(order.begin() + 1, order.begin() + n + 1);
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < n; ++i) EXPECT_EQ(seen[i], i + 1);
            Extended c = 0;
            for (int i = 1; i <= n; ++i) c += a.Cost(order[i - 1], order[i]);
            EXPECT_NEAR(c, best, 1e-9);
        }
}

// ---------------------------------------------------------------- pipeline on the test machine

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override { Bind(*m); }
    void Bind(TMachine& machine) {
        panel.Length = 1200;
        panel.Width = 800;
        panel.Thickness = 19;
        panel.StopNr = 1;
        machine.Panel().BindWorkpiece(&panel);
    }
    TNC_VB* Hole(TVektor at, Extended diameter = 8, int32_t feed = 0) {
        auto* op = new TNC_VB;
        op->Init(at, feed, 0, diameter, 10);
        op->SetSide(0);
        op->WorkpieceIndex = 0;
        return op;
    }
    test::PostEnv e;
    std::unique_ptr<TBase840D> m = e.Machine();
    TWorkPieceData panel;
};

// Two holes 32 mm apart under spindles 32 mm apart: one stroke.
TEST_F(Pipeline, MinimiserDrillsTwoHolesInOneStroke) {
    TNC_WP wp;
    wp.AddOp(Hole(TVektor{100, 100, 0}));
    wp.AddOp(Hole(TVektor{132, 100, 0}));
    wp.CheckErrors(*m, -1);
    EXPECT_EQ(wp.ErrorCount, 0);
    wp.MinimizeToolChanges(*m);
    ASSERT_EQ(wp.Operations.Size(), 1);
    TNC_Obj* op = wp.FirstOp();
    EXPECT_EQ(op->Position.x, 100);
    EXPECT_EQ(op->ToolPlace(), 3);
    TPlaceSet want;
    want.set(3);
    want.set(4);
    EXPECT_EQ(op->PlaceSet(), want);
}

// Holes share a stroke only where one head's output drills the place set:
// places of two heads, or of a head that changes one tool at a time, never do.
TEST_F(Pipeline, MinimiserSharesStrokesOnlyOnOneMultiSpindleHead) {
    struct Case {
        const char* name;
        int headA, placeA, headB, placeB;
        int strokes;
    };
    const Case cases[] = {
        {"multi-spindle head, places 3 and 4", 2, 3, 2, 4, 1},
        {"places 3 and 4 said to be on two heads", 2, 3, 5, 4, 2},
        {"router head, places 1 and 2", 1, 1, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both positions need the head at the same point.
        const TVektor head{100, 100, 0};
        TNC_VB a, b;
        for (TNC_VB* op : {&a, &b}) op->Init(head, 0, 0, 8, 10);
        TToolPos* pa = a.NewToolPos(c.headA, c.placeA, head, head, 0, 0);
        TToolPos* pb = b.NewToolPos(c.headB, c.placeB, head, head, 0, 0);
        a.AddToolPos(pa);
        b.AddToolPos(pb);
        {
            TRealMinimizer minimizer(m.get());
            minimizer.Add(pa);
            minimizer.Add(pb);
            minimizer.Run();
        }
        EXPECT_EQ(a.Chosen, pa);
        EXPECT_EQ(b.Chosen != nullptr, c.strokes == 2);
        EXPECT_EQ(a.PlaceSet().count(), c.strokes == 1 ? 2u : 1u);
        ASSERT_EQ(pa->Companions.size(), c.strokes == 1 ? 1u : 0u);
        if (c.strokes == 1) {
            EXPECT_EQ(pa->Companions[0].Op, &b);
            EXPECT_EQ(pa->Companions[0].Place, c.placeB);
        }
    }
}

TEST_F(Pipeline, MinimiserKeepsDifferentFeedsApart) {
    TNC_WP wp;
    wp.AddOp(Hole(TVektor{100, 100, 0}));
    wp.AddOp(Hole(TVektor{132, 100, 0}, 8, 5));
    wp.CheckErrors(*m, -1);
    wp.MinimizeToolChanges(*m);
    ASSERT_EQ(wp.Operations.Size(), 2);
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) EXPECT_EQ(op->PlaceSet().count(), 1u);
}

TEST_F(Pipeline, OperationsWithoutAToolAreReportedAndDropped) {
    TNC_WP wp;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    wp.OnError = [&](int32_t r, int32_t s, int32_t c) { reports.emplace_back(r, s, c); };
    TNC_VB* odd = Hole(TVektor{100, 100, 0}, 7);
    odd->ItemRef = 44;
    wp.AddOp(odd);
    wp.AddOp(Hole(TVektor{200, 100, 0}));
    wp.CheckErrors(*m, -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_tuple(44, 0, kFailDiameter));
    wp.MinimizeToolChanges(*m);
    EXPECT_EQ(wp.Operations.Size(), 1);
}

// A drilling whose tool position is set by hand: its entry and exit point.
TNC_VB* At(TVektor p, int place = 3) {
    auto* op = new TNC_VB;
    op->Init(p, 0, 0, 8, 10);
    auto* pos = op->NewToolPos(2, place, p, p, 0, 0);
    op->AddToolPos(pos);
    op->ChooseToolPos(pos);
    return op;
}

std::vector<Extended> OrderX(TNC_WP& wp) {
    std::vector<Extended> xs;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) xs.push_back(op->EntryPoint().x);
    return xs;
}

// A run from the origin: +2, -3, then +10, +11, ... (k operations).
void AddRun(TNC_WP& wp, int k) {
    wp.AddOp(At(TVektor{2, 0, 0}));
    wp.AddOp(At(TVektor{-3, 0, 0}));
    for (int i = 0; i < k - 2; ++i) wp.AddOp(At(TVektor{10.0L + i, 0, 0}));
}

// On a machine whose moves take their length in time (no rapid speed), every
// pair weighs as its distance: nearest start takes +2 first; the optimiser
// starts at -3 (4 shorter).
TEST_F(Pipeline, RunsOfThreeTo49AreOptimisedLongerOnesGreedy) {
    test::PostSettings s;
    s.Global = "SafeZ=100\r\nRapidSpeed=0\r\n";
    auto machine = e.Machine(s);
    Bind(*machine);
    for (int k : {3, 15, 16, 49, 50, 2}) {
        SCOPED_TRACE(k);
        TNC_WP wp;
        AddRun(wp, k);
        wp.Sequence(*machine);
        ASSERT_EQ(wp.Operations.Size(), k);
        const std::vector<Extended> xs = OrderX(wp);
        EXPECT_EQ(xs.front(), k >= 3 && k <= 49 ? -3 : 2);
        if (k > 2) {
            EXPECT_EQ(xs.back(), 10 + k - 3);
        }
    }
}

// The moves within a run cost their time, a pair with the run's start its plain
// distance: the nearest start +2 goes first although the run from -3 takes
// less time.
TEST_F(Pipeline, TheRunsStartPairsCostThePlainDistance) {
    for (int k : {3, 15, 16}) {
        SCOPED_TRACE(k);
        TNC_WP wp;
        AddRun(wp, k);
        wp.Sequence(*m);
        const std::vector<Extended> xs = OrderX(wp);
        ASSERT_EQ(xs.size(), size_t(k));
        EXPECT_EQ(xs[0], 2);
        EXPECT_EQ(xs[1], -3);
        EXPECT_EQ(xs.back(), 10 + k - 3);
    }
}

// Contours run by place: a change of place ends a run; drillings run by key only.
TEST_F(Pipeline, RunsEndWherePlaceOrKeyChanges) {
    TNC_WP wp;
    for (int place : {2, 1, 2, 1}) {
        auto* op = new TNC_Obj;
        op->Kind = 5;
        op->Discard = 0;
        const TVektor p{10.0L * place, 0, 0};
        auto* pos = op->NewToolPos(1, place, p, p, 0, 0);
        op->AddToolPos(pos);
        op->ChooseToolPos(pos);
        wp.AddOp(op);
    }
    wp.Sequence(*m);
    std::vector<int> places;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) places.push_back(op->ToolPlace());
    EXPECT_EQ(places, (std::vector<int>{1, 1, 2, 2}));
}

TEST_F(Pipeline, TransitionCosts) {
    test::PostSettings s;
    s.Global = "SafeZ=100\r\nRapidSpeed=1\r\nToolChangeTime=3\r\nDrillChangeTime=-0.5\r\nHeadChangeTime=-2\r\n";
    auto machine = e.Machine(s);
    Bind(*machine);
    TNC_WP wp;
    TNC_Obj_Arr run;
    run.SetCount(5);
    run.Put(1, At(TVektor{0, 0, 0}, 1));     // router head, place 1
    run.Put(2, At(TVektor{100, 0, 0}, 2));   // router head, another place
    run.Put(3, At(TVektor{200, 0, 0}, 3));   // drilling head
    run.Put(4, At(TVektor{300, 0, 0}, 4));   // drilling head, another spindle
    for (int i = 1; i <= 4; ++i)
        static_cast<TToolPos*>(run.Get(i)->FirstToolPos())->Head = machine->Tools().PlaceHeadNumber(
            run.Get(i)->ToolPlace());
    auto cost = [&](int i, int j, Extended d) {
        wp.TransitionCost(i, j, run, 1, *machine, d);
        return d;
    };
    EXPECT_NEAR(cost(0, 2, 100), 100, 1e-12) << "from the run's start: the plain distance";
    EXPECT_NEAR(cost(3, 0, 250), 250, 1e-12) << "back to the run's start: the plain distance";
    EXPECT_NEAR(cost(1, 1, 500), 0.5, 1e-12) << "same place: the move time";
    EXPECT_NEAR(cost(1, 2, 500), 3.5, 1e-12) << "tool change on a router head";
    EXPECT_NEAR(cost(3, 4, 100), 0.5 + 0.001, 1e-12) << "a drill change while moving, longer than the move";
    EXPECT_NEAR(cost(3, 4, 1000), 1, 1e-12) << "a drill change within the move";
    EXPECT_NEAR(cost(2, 3, 500), 2 + 0.005, 1e-12) << "a head change while moving";
    for (int i = 1; i <= 4; ++i) delete run.Get(i);
}

class Recipes : public Pipeline {
protected:
    void SetUp() override {
        Pipeline::SetUp();
        e.env.WriteFile("WL.DAT",
                        "[12]\r\nCount=2\r\n1=Self\r\n2=Fin\r\n[Self]\r\nTooltype=12\r\n[Fin]\r\nTooltype=13\r\nPriority=5\r\n"
                        "[30]\r\nCount=2\r\n1=A\r\n2=B\r\n[A]\r\nTooltype=7\r\n[B]\r\nTooltype=8\r\nPriority=3\r\n");
        OpenWorkList(e.env.Path("WL.DAT"));
    }
    void TearDown() override { DoneWorkList(); }
};

TEST_F(Recipes, ExpansionReplacesTheOperation) {
    TNC_WP wp;
    auto* op = new TNC_Obj;
    op->ToolNumber = 30;
    op->Priority = 1;
    wp.AddOp(op);
    wp.ExpandMultiTools();
    ASSERT_EQ(wp.Operations.Size(), 2);
    EXPECT_EQ(wp.FirstOp()->ToolNumber, 7);
    EXPECT_EQ(wp.FirstOp()->Priority, 1);
    EXPECT_EQ(wp.FirstOp()->Next()->ToolNumber, 8);
    EXPECT_EQ(wp.FirstOp()->Next()->Priority, 4);
}

// Recipe 12 names tool 12 again: its copy is kept once and reported, not expanded for ever.
TEST_F(Recipes, ARecipeThatLeadsBackIsExpandedOnce) {
    TNC_WP wp;
    std::vector<int32_t> codes;
    wp.OnError = [&](int32_t, int32_t, int32_t c) { codes.push_back(c); };
    auto* op = new TNC_Obj;
    op->ToolNumber = 12;
    op->ItemRef = 5;
    wp.AddOp(op);
    wp.ExpandMultiTools();
    std::vector<int32_t> tools;
    for (TNC_Obj* o = wp.FirstOp(); o; o = o->Next()) tools.push_back(o->ToolNumber);
    EXPECT_EQ(tools, (std::vector<int32_t>{12, 13}));
    EXPECT_EQ(codes, std::vector<int32_t>{kFailCyclicRecipe});
}


// ---------------------------------------------------------------- minimiser against its scan

namespace minimizer_ref {

using minimizer::TStep;

bool SameOps(const TStep& chosen, const TStep& s) {
    if (chosen.Proxies.Size() != s.Proxies.Size()) return false;
    for (auto* p = static_cast<const TToolPosProxy*>(chosen.Proxies.Head()); p;
         p = static_cast<const TToolPosProxy*>(p->Next())) {
        const TNC_Obj* op = p->Representative ? p->Representative->Op : nullptr;
        bool found = false;
        for (auto* q = static_cast<const TToolPosProxy*>(s.Proxies.Head()); q && !found;
             q = static_cast<const TToolPosProxy*>(q->Next()))
            found = q->Representative && q->Representative->Op == op;
        if (!found) return false;
    }
    return true;
}

// The group as walks over every step: adding a position, and each round of
// the run (the step with the most proxies, the first of equal ones, its
// equivalents, its stroke).
class TScanGroup : public minimizer::TGroup {
public:
    void Add(TToolPos* position) override { TBaseStep::Add(position); }
    void Run(const TMinimizerResult& result) override {
        SetActive(true);
        while (Children.Head()) {
            TStep* chosen = nullptr;
            for (TRefNode* n = Children.Head(); n; n = n->Next()) {
                auto* s = static_cast<TStep*>(n);
                if (!chosen || s->Proxies.Size() > chosen->Proxies.Size()) chosen = s;
            }
            for (TRefNode* n = Children.Head(); n;) {
                auto* s = static_cast<TStep*>(n);
                n = n->Next();
                if (s == chosen || !SameOps(*chosen, *s)) continue;
                s->RemoveIt();
                s->SetActive(false);
                chosen->Equivalents.Append(s);
            }
            chosen->Run(result);
            delete chosen;
        }
        SetActive(false);
    }
};

class TScanRoot : public minimizer::TInternalMinimizer {
public:
    minimizer::TBaseStep* NewChild(TToolPos* position) override { return Create<TScanGroup>(position, Minimizer); }
};

}  // namespace minimizer_ref

// What the tool choice left in the program: for each operation the index of
// its chosen position, the place set, and every position's used flag and
// companions (by operation number and place).
std::vector<std::string> Choices(TNC_WP& wp) {
    std::vector<const TNC_Obj*> ops;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) ops.push_back(op);
    auto number = [&](const TNC_Obj* op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
    auto places = [](const TPlaceSet& set) {
        std::string s;
        for (size_t p = 0; p < set.size(); ++p)
            if (set.test(p)) s += " " + std::to_string(p);
        return s;
    };
    std::vector<std::string> out;
    for (const TNC_Obj* op : ops) {
        std::string s = "op" + std::to_string(number(op)) + ":";
        int i = 0;
        for (TToolPos* t = op->FirstToolPos(); t; t = t->Next(), ++i) {
            if (t == op->Chosen) s += " chosen " + std::to_string(i) + places(t->PlaceSet);
            if (t->Used) s += " used " + std::to_string(i) + places(t->PlaceSet);
            for (const auto& c : t->Companions) s += " with " + std::to_string(number(c.Op)) + "/" + std::to_string(c.Place);
        }
        out.push_back(s);
    }
    return out;
}

// The minimiser's choice with the run by size buckets equals the run that
// walks every step each round, on random holes and on grids full of ties.
TEST_F(Pipeline, MinimiserChoosesAsTheScanDid) {
    struct Layout {
        const char* name;
        std::function<std::vector<TVektor>(TSeededUniform&)> holes;
    };
    const Layout layouts[] = {
        {"random", [](TSeededUniform& r) {
             std::vector<TVektor> v;
             for (int i = 0; i < 150; ++i) v.push_back({std::floor(r.Real(20, 1100)), std::floor(r.Real(20, 700)), 0});
             return v;
         }},
        {"32 mm grid", [](TSeededUniform&) {
             std::vector<TVektor> v;
             for (int i = 0; i < 200; ++i) v.push_back({50.0L + 32 * (i % 25), 50.0L + 32 * (i / 25), 0});
             return v;
         }},
        {"16 mm grid, shuffled, doubled", [](TSeededUniform& r) {
             std::vector<TVektor> v;
             for (int i = 0; i < 120; ++i) v.push_back({50.0L + 16 * (i % 30), 50.0L + 16 * (i / 30), 0});
             v.insert(v.end(), v.begin(), v.begin() + 40);
             r.Shuffle(v);
             return v;
         }},
        // Within the tolerance but not equal: the steps are walked.
        {"32 mm grid with noise below the tolerance", [](TSeededUniform& r) {
             std::vector<TVektor> v;
             for (int i = 0; i < 150; ++i)
                 v.push_back({50.0L + 32 * (i % 25) + (i % 4 ? 0 : r.Real(-1e-4, 1e-4)), 50.0L + 32 * (i / 25), 0});
             return v;
         }},
        {"rows 32 mm apart, random columns", [](TSeededUniform& r) {
             std::vector<TVektor> v;
             for (int i = 0; i < 160; ++i) v.push_back({50.0L + 32 * r.Int(0, 30), 100.0L + 32 * r.Int(0, 6), 0});
             return v;
         }},
    };
    for (const Layout& l : layouts)
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(l.name) + " seed " + std::to_string(seed));
            TSeededUniform rng{seed};
            const std::vector<TVektor> holes = l.holes(rng);
            std::vector<std::string> got[2];
            for (int k = 0; k < 2; ++k) {
                TNC_WP wp;
                for (size_t i = 0; i < holes.size(); ++i) wp.AddOp(Hole(holes[i], i % 3 ? 8 : 5));
                wp.CheckErrors(*m, -1);
                TRealMinimizer mz(m.get());
                if (k == 1) {
                    mz.Root.reset(new minimizer_ref::TScanRoot);
                    mz.Root->Minimizer = &mz;
                }
                std::vector<TToolPos*> positions;
                for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next())
                    for (TToolPos* p = op->FirstToolPos(); p; p = p->Next()) positions.push_back(p);
                // The second time the positions come mixed, as no pipeline hands them.
                if (seed == 2) {
                    TSeededUniform shuffle{7};
                    shuffle.Shuffle(positions);
                }
                for (TToolPos* p : positions) mz.Add(p);
                mz.Run();
                got[k] = Choices(wp);
            }
            EXPECT_EQ(got[0], got[1]);
        }
}

}  // namespace
}  // namespace kv
