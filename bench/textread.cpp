// Text files read in pieces: a 15 MB DXF drawing read by the document's
// reader and the picture reader, against a plain read of the same file and
// against the parse of its bytes held in memory; and, once each in a process
// of its own, the time and the peak memory a read adds, beside the last
// release's dxftool when KV_RELEASE_DXFTOOL names one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "document/dxf/obdxfutils.h"
#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/msgtext.h"
#include "tools/dxf/benchdrawing.h"

using namespace kv;

namespace {

constexpr uint64_t kSeed = 20240611;

// The drawing of `megabytes` MB, written once per run.
const std::string& DrawingPath(int megabytes) {
    static std::string paths[64];
    std::string& p = paths[megabytes];
    if (p.empty()) {
        p = std::string(KV_BINARY_DIR) + "/bench_textread_" + std::to_string(megabytes) + "mb.dxf";
        std::ofstream(p, std::ios::binary) << dxfbench::MakeBenchDrawing(static_cast<size_t>(megabytes) << 20, kSeed);
    }
    return p;
}

std::string FileBytes(const std::string& path) {
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

// The last release's read loop without a parse: 64 KiB at a time through one buffer.
void BM_PlainChunkedRead(benchmark::State& state) {
    const std::string& path = DrawingPath(15);
    std::unique_ptr<char[]> buf(new char[64 * 1024]);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.get(), 64 * 1024)) > 0;) total += static_cast<size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PlainChunkedRead)->Unit(benchmark::kMillisecond);

// The whole text read (ReadTextFile), as every small text file is read.
void BM_ReadTextFileWhole(benchmark::State& state) {
    const std::string& path = DrawingPath(15);
    for (auto _ : state) {
        std::string bytes;
        ReadTextFile(path, bytes, int64_t(256) << 20);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadTextFileWhole)->Unit(benchmark::kMillisecond);

void BM_DocumentReaderFile(benchmark::State& state) {
    const std::string& path = DrawingPath(15);
    for (auto _ : state) {
        dxf::TDxfFile f;
        f.LoadFromFile(path);
        benchmark::DoNotOptimize(f.Entities.Count());
    }
}
BENCHMARK(BM_DocumentReaderFile)->Unit(benchmark::kMillisecond);

// The parse alone: the plain read above plus this is the last release's reader.
void BM_DocumentReaderMemory(benchmark::State& state) {
    const std::string bytes = FileBytes(DrawingPath(15));
    for (auto _ : state) {
        dxf::TDxfFile f;
        f.LoadFromText(bytes);
        benchmark::DoNotOptimize(f.Entities.Count());
    }
}
BENCHMARK(BM_DocumentReaderMemory)->Unit(benchmark::kMillisecond);

void BM_PictureReaderFile(benchmark::State& state) {
    const std::string& path = DrawingPath(15);
    for (auto _ : state) {
        dxfdatei::TDxfFile f;
        f.LoadFromFile(path);
        benchmark::DoNotOptimize(f.Entities.size());
    }
}
BENCHMARK(BM_PictureReaderFile)->Unit(benchmark::kMillisecond);

void BM_PictureReaderMemory(benchmark::State& state) {
    const std::string bytes = FileBytes(DrawingPath(15));
    for (auto _ : state) {
        dxfdatei::TDxfFile f;
        f.LoadFromText(bytes);
        benchmark::DoNotOptimize(f.Entities.size());
    }
}
BENCHMARK(BM_PictureReaderMemory)->Unit(benchmark::kMillisecond);

// "ms=.. added_kb=.." of one read by `tool` in a process of its own.
bool ReadInChild(const std::string& tool, const char* how, const std::string& path, double& ms, double& addedKb) {
    const std::string cmd = tool + " " + how + " '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256] = {};
    const bool ok = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    const std::string s(line);
    auto value = [&s](const char* key) {
        const size_t at = s.find(key);
        return at == std::string::npos ? -1.0 : std::atof(s.c_str() + at + std::strlen(key));
    };
    ms = value("ms=");
    addedKb = value("added_kb=");
    return ok && ms >= 0;
}

// A first read in a fresh process, by this build's reader and, where given,
// the last release's, taking turns: the time, the peak memory the read adds
// per byte of file, and the ratios. Args: the reader (0 document, 1 picture)
// and the drawing's size in MB (the memory added must not grow with it
// beyond the document the reader makes).
void BM_FirstReadInChild(benchmark::State& state) {
    const char* how = state.range(0) == 0 ? "read-ours" : "read-picture";
    const std::string& path = DrawingPath(static_cast<int>(state.range(1)));
    const char* release = std::getenv("KV_RELEASE_DXFTOOL");
    double ms = 0, kb = 0, releaseMs = 0, releaseKb = 0, sumMs = 0, sumReleaseMs = 0;
    for (auto _ : state) {
        if (!ReadInChild(KV_DXFTOOL, how, path, ms, kb)) state.SkipWithError("dxftool failed");
        sumMs += ms;
        if (release && *release) {
            if (!ReadInChild(release, how, path, releaseMs, releaseKb)) state.SkipWithError("release dxftool failed");
            sumReleaseMs += releaseMs;
        }
    }
    const double fileKb = static_cast<double>(state.range(1)) * 1024;
    state.SetLabel(std::string(how) + (release && *release ? " vs the release" : ""));
    state.counters["ms"] = sumMs / static_cast<double>(state.iterations());
    state.counters["added_kb"] = kb;
    state.counters["added_per_file_byte"] = kb / fileKb;
    if (release && *release) {
        state.counters["release_ms"] = sumReleaseMs / static_cast<double>(state.iterations());
        state.counters["release_added_kb"] = releaseKb;
        state.counters["time_ratio"] = sumReleaseMs > 0 ? sumMs / sumReleaseMs : 0;
    }
}
BENCHMARK(BM_FirstReadInChild)
    ->Args({0, 15})
    ->Args({0, 30})
    ->Args({1, 15})
    ->Args({1, 30})
    ->ArgNames({"picture", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
