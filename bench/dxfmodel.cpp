// Reading a 13.5 MB drawing with the document's DXF reader and with dxflib
// (an adapter keeping every entity), in this process and, once each, in a
// process of its own (the first read of a program: time and memory added).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "document/dxf/obdxfutils.h"
#include "tools/dxf/benchdrawing.h"
#ifdef KV_WITH_DXFLIB
#include "tools/dxf/dxflibstore.h"
#endif

using namespace kv;
using namespace kv::dxf;

namespace {

constexpr double kMegabytes = 13.5;
constexpr uint64_t kSeed = 20240611;

const std::string& DrawingPath() {
    static const std::string path = [] {
        std::string p = std::string(KV_BINARY_DIR) + "/bench_drawing.dxf";
        std::ofstream(p, std::ios::binary) << dxfbench::MakeBenchDrawing(static_cast<size_t>(kMegabytes * 1024 * 1024), kSeed);
        return p;
    }();
    return path;
}

double FileMegabytes() {
    std::ifstream in(DrawingPath(), std::ios::binary | std::ios::ate);
    return static_cast<double>(in.tellg()) / (1024 * 1024);
}

void BM_DxfReadOurs(benchmark::State& state) {
    const std::string& path = DrawingPath();
    size_t n = 0;
    for (auto _ : state) {
        TDxfFile f;
        f.LoadFromFile(path);
        n = f.Entities.Count();
    }
    state.counters["entities"] = static_cast<double>(n);
    state.counters["MB"] = FileMegabytes();
}
BENCHMARK(BM_DxfReadOurs)->Unit(benchmark::kMillisecond);

#ifdef KV_WITH_DXFLIB
void BM_DxfReadDxflib(benchmark::State& state) {
    const std::string& path = DrawingPath();
    size_t n = 0;
    for (auto _ : state) {
        dxfbench::TDxflibStore store;
        DL_Dxf dxf;
        dxf.in(path, &store);
        n = store.entities.size();
    }
    state.counters["entities"] = static_cast<double>(n);
}
BENCHMARK(BM_DxfReadDxflib)->Unit(benchmark::kMillisecond);
#endif

// "entities=.. ms=.. added_kb=.." of one read in a fresh dxftool process.
bool ReadInChild(const char* how, double& ms, double& addedKb) {
    std::string cmd = std::string(KV_DXFTOOL) + " " + how + " '" + DrawingPath() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256] = {};
    bool ok = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    std::string s(line);
    auto value = [&s](const char* key) {
        size_t at = s.find(key);
        return at == std::string::npos ? -1.0 : std::atof(s.c_str() + at + std::strlen(key));
    };
    ms = value("ms=");
    addedKb = value("added_kb=");
    return ok && ms >= 0;
}

// The first read of a process, as the program meets it: ours and dxflib's
// time, and the peak memory each read adds (VmHWM) against the file's size.
void BM_DxfFirstReadInChild(benchmark::State& state) {
    double ours = 0, oursKb = 0, theirs = 0, theirsKb = 0;
    for (auto _ : state) {
        if (!ReadInChild("read-ours", ours, oursKb)) state.SkipWithError("dxftool read-ours failed");
#ifdef KV_WITH_DXFLIB
        if (!ReadInChild("read-dxflib", theirs, theirsKb)) state.SkipWithError("dxftool read-dxflib failed");
#endif
    }
    const double fileKb = FileMegabytes() * 1024;
    state.counters["ours_ms"] = ours;
    state.counters["ours_added_per_file_byte"] = oursKb / fileKb;
    state.counters["dxflib_ms"] = theirs;
    state.counters["dxflib_added_per_file_byte"] = theirsKb / fileKb;
    state.counters["speedup"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_DxfFirstReadInChild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
