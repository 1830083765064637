// Loading the demo machine from cold: MAS file, tool file, tool loading and
// work list, each read from disk (the INI image cache is emptied first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/cfgtypes.h"
#include "machine/multitool.h"

namespace {

void BM_LoadDemoMachineCold(benchmark::State& state) {
    const std::string conf = std::string(KV_SOURCE_DIR) + "/demo/conf";
    kv::ConfDir = kv::ConfDXFDir = kv::BaseDir = conf;
    for (auto _ : state) {
        kv::FastIniFreeCache();
        kv::TMaschDef def("DEMO", "DEMO");
        def.LoadToolLoading("DEMO_STD");
        kv::OpenWorkList(conf + "/WORKLIST.DAT");
        benchmark::DoNotOptimize(def.PlaceByNr(3)->Tool());
        benchmark::DoNotOptimize(kv::GetMultiTools(20));
    }
    kv::DoneWorkList();
    kv::FastIniFreeCache();
}
BENCHMARK(BM_LoadDemoMachineCold)->Unit(benchmark::kMicrosecond);

// Writing the whole description back through the key tables, in one update
// bracket (one file write per save).
void BM_SaveDemoMachine(benchmark::State& state) {
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::filesystem::copy(std::string(KV_SOURCE_DIR) + "/demo/conf", dir, std::filesystem::copy_options::recursive);
    kv::ConfDir = kv::ConfDXFDir = kv::BaseDir = dir;
    kv::FastIniFreeCache();
    kv::TMaschDef def("DEMO", "DEMO");
    for (auto _ : state) def.Save();
    kv::FastIniFreeCache();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveDemoMachine)->Unit(benchmark::kMicrosecond);

// A description with 1,000 heads saved into a file that has none of their
// sections yet: every head adds a section.
void BM_SaveThousandNewHeads(benchmark::State& state) {
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    kv::ConfDir = kv::ConfDXFDir = kv::BaseDir = dir;
    kv::WriteFileAtomic(dir + "/MANY.MAS", "[Global]\r\nHeads=1000\r\n");
    for (auto _ : state) {
        state.PauseTiming();
        kv::FastIniFreeCache();
        kv::TMaschDef def("MANY", "MANY");
        def.File().Image().SetText("[Global]\r\nHeads=1000\r\n");
        state.ResumeTiming();
        def.Save();
    }
    kv::FastIniFreeCache();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveThousandNewHeads)->Unit(benchmark::kMillisecond);

}  // namespace
