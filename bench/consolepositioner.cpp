// Positioning consoles and cups on the demo machine: two tables (stops S1 and
// S2) with four 400 x 500 panels each, cup positions generated from the margins.
#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/uconsolecups.h"
#include "machine/cfgtypes.h"

namespace {

// The panels of both tables, their generated positions, and the answer lines.
int PositionTwoTables(kv::TConsolePositioner& pos, kv::TStringList& lines) {
    pos.Clear();
    kv::TTableEdge* s1 = pos.AddTableEdge(std::make_unique<kv::TTableEdge>(false, 0, 0, false));
    kv::TTableEdge* s2 = pos.AddTableEdge(std::make_unique<kv::TTableEdge>(true, 3000, 0, false));
    int id = 0;
    for (kv::TTableEdge* e : {s1, s2})
        for (double ox : {50.0, 500.0})
            for (double oy : {0.0, 650.0}) {
                kv::TWorkPanel* p = pos.AddWorkPanel(std::make_unique<kv::TWorkPanel>(++id, ox, oy, 400, 500));
                p->Edge = e;
                pos.CalcCupPositions(p);
            }
    return pos.GetResult(true, &lines);
}

void BM_PositionTwoTablesOfFourPanels(benchmark::State& state) {
    const std::string conf = std::string(KV_SOURCE_DIR) + "/demo/conf";
    kv::ConfDir = kv::ConfDXFDir = kv::BaseDir = conf;
    kv::TMaschDef def("DEMO", "DEMO");
    kv::TConsolePositioner pos;
    pos.LoadConfig(conf + "/Traversen.ini", &def);
    kv::TStringList lines;
    for (auto _ : state) {
        if (PositionTwoTables(pos, lines) != 0) state.SkipWithError("no solution");
        benchmark::DoNotOptimize(lines.Count());
    }
    kv::FastIniFreeCache();
}
BENCHMARK(BM_PositionTwoTablesOfFourPanels)->Unit(benchmark::kMicrosecond);

// The same with the console file read first, as after a machine change.
void BM_LoadConsoleFileAndPosition(benchmark::State& state) {
    const std::string conf = std::string(KV_SOURCE_DIR) + "/demo/conf";
    kv::ConfDir = kv::ConfDXFDir = kv::BaseDir = conf;
    kv::TMaschDef def("DEMO", "DEMO");
    kv::TStringList lines;
    for (auto _ : state) {
        kv::TConsolePositioner pos;
        pos.LoadConfig(conf + "/Traversen.ini", &def);
        if (PositionTwoTables(pos, lines) != 0) state.SkipWithError("no solution");
        benchmark::DoNotOptimize(lines.Count());
    }
    kv::FastIniFreeCache();
}
BENCHMARK(BM_LoadConsoleFileAndPosition)->Unit(benchmark::kMicrosecond);

}  // namespace
