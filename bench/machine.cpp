// Loading the demo machine from cold: MAS file, tool file, tool loading and
// work list, each read from disk (the INI image cache is emptied first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
