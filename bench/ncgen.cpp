// NC generation on the demo machine: a panel of 1,000 drillings and 20 contours
// from its parameter records to a saved 840D program (checked to hold every
// operation before it is timed); and the point-order optimiser on runs of 10,
// 16 and 49 points, its travel against the optimum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "bench/demo_machine.h"
#include "foundation/global.h"
#include "machine/nearstart.h"
#include "machine/optimize.h"
#include "machine/txncgen.h"
#include "tests/machine/nc_count.h"
#include "tests/machine/optimizer_ref.h"
#include "tests/machine/records_env.h"

namespace {

using namespace kv;

constexpr int kDrillings = 1000;
constexpr int kContours = 20;

struct Fixture : bench::DemoMachine {
    std::vector<TxParRec> records;

    Fixture() : DemoMachine("ncgen", "DEMO840D.INI") {
        records.push_back(test::Panel(2800, 1200, 19, "AB"));
        // Drillings of two diameters, so that sequencing weighs tool changes.
        for (int i = 0; i < kDrillings; ++i) {
            TxParRec d = test::Rec(rtDrilling);
            d.ItemId = 100 + i / 10;
            d.SubIndex = i % 10;
            d.P1 = TVektor{50.0L + 32 * (i % 80), 50.0L + 32 * (i / 80), 0};
            d.Diameter = i % 3 == 0 ? 5 : 8;
            d.Depth = 12;
            records.push_back(d);
        }
        // Rectangles with the router, correction, an arc lead-in and two passes;
        // their sides given out of order.
        for (int i = 0; i < kContours; ++i)
            for (const TxParRec& r : test::Rectangle(TVektor{100.0L + 130 * i, 500, 0}, 100, 400, 10, 2, 2000 + i))
                records.push_back(r);
    }

    // One generation: false with the reason when it failed or its program
    // does not hold every drilling and contour, or an operation was reported.
    bool Generate(std::string& why) {
        TxNcGen g;
        int reports = 0;
        g.OnError = [&](int32_t, int32_t, int32_t) { ++reports; };
        for (const TxParRec& r : records) g.Put(r);
        g.SetProgramName("BENCH");
        if (!g.Generate(machine.get())) {
            why = "generation failed";
            return false;
        }
        const int written = g.Program().Operations.Size();
        const int drilled = test::CountDrillings(machine->Lines().Text());
        if (reports != 0 || written != kDrillings + kContours || drilled != kDrillings) {
            why = "incomplete program: " + std::to_string(written) + " operations, " + std::to_string(drilled) +
                  " drillings, " + std::to_string(reports) + " reported";
            return false;
        }
        return true;
    }
};

// Records in, saved program out: what the worker does for one panel.
void BM_GeneratePanel(benchmark::State& state) {
    Fixture f;
    std::string why;
    if (!f.Generate(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int lines = 0;
    for (auto _ : state) {
        TxNcGen g;
        for (const TxParRec& r : f.records) g.Put(r);
        g.SetProgramName("BENCH");
        if (!g.Generate(f.machine.get())) state.SkipWithError("generation failed");
        lines = f.machine->Lines().Count();
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_GeneratePanel)->Unit(benchmark::kMillisecond);

// A grid of drillings in two diameters through the whole generator, at 1k,
// 10k and 50k holes: the pitch halves as the count grows (32, 16, 8 mm), so
// every grid fits the panel and the head's 32 mm spacing still meets holes.
struct Grid : bench::DemoMachine {
    std::vector<TxParRec> records;
    int count;

    explicit Grid(int n) : DemoMachine("ncgrid", "DEMO840D.INI"), count(n) {
        const int pitch = n <= 1000 ? 32 : n <= 10000 ? 16 : 8;
        const int cols = 2700 / pitch, rows = (n + cols - 1) / cols;
        records.push_back(test::Panel(2800, std::max(1200, rows * pitch + 100), 19, "AB"));
        for (int i = 0; i < n; ++i) {
            TxParRec d = test::Rec(rtDrilling);
            d.ItemId = 100 + i / 10;
            d.SubIndex = i % 10;
            d.P1 = TVektor{50.0L + pitch * (i % cols), 50.0L + pitch * (i / cols), 0};
            d.Diameter = i % 3 == 0 ? 5 : 8;
            d.Depth = 12;
            records.push_back(d);
        }
    }

    // Answers the number of drillings the program holds.
    int Run() {
        TxNcGen g;
        for (const TxParRec& r : records) g.Put(r);
        g.SetProgramName("BENCH");
        if (!g.Generate(machine.get())) return -1;
        return test::CountDrillings(machine->Lines().Text());
    }
};

void BM_GenerateGrid(benchmark::State& state) {
    Grid f(static_cast<int>(state.range(0)));
    const int drilled = f.Run();
    if (drilled != f.count) {
        state.SkipWithError(("program holds " + std::to_string(drilled) + " drillings").c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(f.Run());
    state.counters["holes"] = f.count;
}
BENCHMARK(BM_GenerateGrid)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Random drillings within a 2,800 x 1,200 panel, the start among them.
std::vector<TPointArr> Runs(int n, int count) {
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> x(0, 2800), y(0, 1200);
    std::vector<TPointArr> runs(count);
    for (TPointArr& a : runs) {
        a.SetStart(TVektor{x(rng), y(rng), 0});
        for (int i = 0; i < n; ++i) {
            const TVektor p{x(rng), y(rng), 0};
            a.AddPoint(p, p);
        }
        a.ComputeCosts();
    }
    return runs;
}

// As sequencing optimises a run: nearest neighbour, then branch and bound with
// the default budget when the run is shorter than MaxOptBranch.
Extended Optimise(const TPointArr& a, TPointOrder& order, int maxOptBranch = MaxOptBranch) {
    Extended best = test::Nearest(a, order);
    if (a.Count() < maxOptBranch) {
        TBranchBound bb(&a, best, order);
        bb.Budget = 10000;
        bb.Run();
    }
    return best;
}

void BM_PointOrder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<TPointArr> runs = Runs(n, n <= 16 ? 100 : 20);
    size_t i = 0;
    for (auto _ : state) {
        TPointOrder order{};
        benchmark::DoNotOptimize(Optimise(runs[i++ % runs.size()], order));
    }
    // Travel against the optimum (Held-Karp, up to 16 points), over the 100 runs.
    if (n <= 16) {
        double sum = 0, worst = 0;
        for (const TPointArr& a : runs) {
            TPointOrder order{};
            const double ratio = static_cast<double>(Optimise(a, order) / test::HeldKarp(a));
            sum += ratio;
            worst = std::max(worst, ratio);
        }
        state.counters["travel/optimum"] = sum / runs.size();
        state.counters["worst"] = worst;
        // What branch and bound with its default budget would add at this length.
        double bb = 0;
        for (const TPointArr& a : runs) {
            TPointOrder order{};
            bb += static_cast<double>(Optimise(a, order, n + 1) / test::HeldKarp(a));
        }
        state.counters["with_bb"] = bb / runs.size();
    }
}
BENCHMARK(BM_PointOrder)->Arg(8)->Arg(10)->Arg(12)->Arg(16)->Arg(49)->Unit(benchmark::kMicrosecond);

// The exact optimum's own cost at the lengths branch and bound serves.
void BM_HeldKarp(benchmark::State& state) {
    const std::vector<TPointArr> runs = Runs(static_cast<int>(state.range(0)), 20);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(test::HeldKarp(runs[i++ % runs.size()]));
}
BENCHMARK(BM_HeldKarp)->Arg(8)->Arg(12)->Arg(14)->Arg(16)->Unit(benchmark::kMicrosecond);

Extended Travel(const std::vector<TVektor>& p, const TVektor& start, const std::vector<int>& order) {
    Extended t = 0;
    TVektor at = start;
    for (int i : order) {
        t += Abstand(at, p[i]);
        at = p[i];
    }
    return t;
}

// Nearest neighbour from the start, then 2-opt on the open path until no
// exchange of two edges shortens it.
std::vector<int> NearestTwoOpt(const std::vector<TVektor>& p, const TVektor& start) {
    const int n = static_cast<int>(p.size());
    std::vector<int> order;
    std::vector<char> used(n, 0);
    TVektor at = start;
    for (int k = 0; k < n; ++k) {
        int pick = -1;
        Extended best = 0;
        for (int i = 0; i < n; ++i)
            if (!used[i] && (pick < 0 || Abstand(at, p[i]) < best)) best = Abstand(at, p[i]), pick = i;
        used[pick] = 1;
        order.push_back(pick);
        at = p[pick];
    }
    auto pt = [&](int k) { return k < 0 ? start : p[order[k]]; };
    for (bool better = true; better;) {
        better = false;
        for (int i = 0; i < n - 1; ++i)
            for (int j = i + 1; j < n; ++j) {
                // Reversing order[i..j]: edges (i-1, i) and (j, j+1) become (i-1, j) and (i, j+1).
                Extended before = Abstand(pt(i - 1), pt(i)), after = Abstand(pt(i - 1), pt(j));
                if (j + 1 < n) before += Abstand(pt(j), pt(j + 1)), after += Abstand(pt(i), pt(j + 1));
                if (after < before - 1e-9L) {
                    std::reverse(order.begin() + i, order.begin() + j + 1);
                    better = true;
                }
            }
    }
    return order;
}

// 1,000 random holes in one run: sequencing orders them by the greedy nearest
// start (timed), against nearest neighbour plus 2-opt (the counter).
void BM_Travel1000(benchmark::State& state) {
    std::mt19937 rng(39);
    std::uniform_real_distribution<double> x(0, 2800), y(0, 1200);
    std::vector<TVektor> holes;
    for (int i = 0; i < 1000; ++i) holes.push_back({x(rng), y(rng), 0});
    const TVektor start{0, 0, 0};
    std::vector<int> order;
    for (auto _ : state) {
        order.clear();
        TNearestStart near(holes);
        TVektor at = start;
        for (int i; (i = near.Take(at)) >= 0; at = holes[i]) order.push_back(i);
    }
    const Extended greedy = Travel(holes, start, order);
    const Extended twoOpt = Travel(holes, start, NearestTwoOpt(holes, start));
    state.counters["travel_mm"] = static_cast<double>(greedy);
    state.counters["nn2opt_mm"] = static_cast<double>(twoOpt);
    state.counters["travel/nn2opt"] = static_cast<double>(greedy / twoOpt);
}
BENCHMARK(BM_Travel1000)->Unit(benchmark::kMicrosecond);

}  // namespace
