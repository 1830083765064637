// NC generation on the demo machine: a panel of 1,000 drillings and 20 contours
// from its parameter records to a saved 840D program (checked to hold every
// operation before it is timed); and the point-order optimiser on runs of 10,
// 16 and 49 points, its travel against the optimum.
#include <benchmark/benchmark.h>
#include <random>
#include <string>

#include "bench/demo_machine.h"
#include "foundation/global.h"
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
    const std::vector<TPointArr> runs = Runs(n, 20);
    size_t i = 0;
    for (auto _ : state) {
        TPointOrder order{};
        benchmark::DoNotOptimize(Optimise(runs[i++ % runs.size()], order));
    }
    // Travel against the optimum (Held-Karp, up to 16 points), over the 20 runs.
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
BENCHMARK(BM_PointOrder)->Arg(10)->Arg(16)->Arg(49)->Unit(benchmark::kMicrosecond);

}  // namespace
