// NC generation on the demo machine: a panel of 1,000 drillings and 20 contours
// from its parameter records to a saved 840D program; and the point-order
// optimiser on runs of 10, 16 and 49 points, its travel against the optimum.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/m_master.h"
#include "machine/optimize.h"
#include "machine/txncgen.h"
#include "tests/machine/heldkarp.h"

namespace {

using namespace kv;

TxParRec Record(int32_t type, int32_t item) {
    TxParRec r;
    r.RecType = type;
    r.ItemId = item;
    r.Normal = GetSideVektor(0);
    return r;
}

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<TMyIniFile> main;
    std::unique_ptr<TMachine> machine;
    std::vector<TxParRec> records;

    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("kv_bench_ncgen_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_DIR) / "demo/conf", dir);
        BaseDir = ConfDir = ConfDXFDir = dir.string();
        SystemRec.WorkList = (dir / "WORKLIST.DAT").string();
        main = std::make_unique<TMyIniFile>((dir / "KORVANE.INI").string(), true);
        Ini = main.get();
        for (auto [k, v] : {std::pair{"POSTPROCESSOR", "15"}, {"Kennung", "DEMO"}, {"NC-PATH", "nc"},
                            {"EXT", "MPF"}, {"CONFIG", "DEMO_STD"}, {"INI", "DEMO840D.INI"}, {"TOOLS", "DEMO"}})
            main->WriteString("DEMO840D", k, v);
        machine = TMachine::InitFromSection(*main, "DEMO840D", [] { return std::make_unique<TMaster>(); });

        TxParRec panel = Record(rtWorkpiece, 1);
        panel.SizeX = 2800;
        panel.SizeY = 1200;
        panel.SizeZ = 19;
        panel.Anschlag = 1;
        panel.Felder = "AB";
        records.push_back(panel);
        // Drillings of two diameters, so that sequencing weighs tool changes.
        for (int i = 0; i < 1000; ++i) {
            TxParRec d = Record(rtDrilling, 100 + i / 10);
            d.SubIndex = i % 10;
            d.P1 = TVektor{50.0L + 32 * (i % 80), 50.0L + 32 * (i / 80), 0};
            d.Diameter = i % 3 == 0 ? 5 : 8;
            d.Depth = 12;
            records.push_back(d);
        }
        // Rectangles with the router, correction, an arc lead-in and two passes;
        // their sides given out of order.
        for (int i = 0; i < 20; ++i) {
            const Extended x = 100.0L + 130 * i, y = 500, w = 100, h = 400;
            TxParRec k = Record(rtContourBegin, 2000 + i);
            k.P1 = TVektor{x, y, 0};
            k.ToolNumber = 2;
            k.Diameter = 10;
            k.Correct = 1;
            k.LeadIn = 3;
            k.LeadInLength = 20;
            k.Depth = 10;
            k.DeltaCount = 2;
            records.push_back(k);
            const TVektor c[4] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
            for (int s : {2, 0, 3, 1}) {
                TxParRec l = Record(rtLine, 2000 + i);
                l.P1 = c[s];
                l.P2 = c[(s + 1) % 4];
                l.Depth = l.DepthEnd = 10;
                records.push_back(l);
            }
            records.push_back(Record(rtContourEnd, 2000 + i));
        }
    }
    ~Fixture() {
        machine.reset();
        Ini = nullptr;
        main.reset();
        FastIniFreeCache();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Records in, saved program out: what the worker does for one panel.
void BM_GeneratePanel(benchmark::State& state) {
    Fixture f;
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
Extended Optimise(const TPointArr& a, TPointOrder& order) {
    Extended best = 0;
    TNextPoint np(&a, best, order);
    np.Initialize();
    np.Run();
    if (a.Count() < MaxOptBranch) {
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
    }
}
BENCHMARK(BM_PointOrder)->Arg(10)->Arg(16)->Arg(49)->Unit(benchmark::kMicrosecond);

}  // namespace
