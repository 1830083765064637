// Text files read in pieces: a 15 MB DXF drawing read by the document's
// reader and the picture reader, against a plain read of the same file and
// against the parse of its bytes held in memory; and, once each in a process
// of its own, the time and the peak memory a read adds, beside the last
// release's dxftool when KV_RELEASE_DXFTOOL names one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/dxf/obdxfutils.h"
#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/textread.h"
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
    ReadExistingFile(path, bytes, -1);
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

// One read by `tool` in a process of its own: the time it reports for the
// read, the peak memory the read adds, and the process's processor time.
struct TChildRead {
    double ms = -1, addedKb = -1, cpuMs = -1;
};

double ChildrenCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

bool ReadInChild(const std::string& tool, const char* how, const std::string& path, TChildRead& read) {
    const std::string cmd = tool + " " + how + " '" + path + "'";
    const double cpuBefore = ChildrenCpuMs();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256] = {};
    const bool ok = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    read.cpuMs = ChildrenCpuMs() - cpuBefore;
    const std::string s(line);
    auto value = [&s](const char* key) {
        const size_t at = s.find(key);
        return at == std::string::npos ? -1.0 : std::atof(s.c_str() + at + std::strlen(key));
    };
    read.ms = value("ms=");
    read.addedKb = value("added_kb=");
    return ok && read.ms >= 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A first read in a fresh process, by this build's reader and, where given,
// the last release's, taking turns: the median time of the read and of the
// whole process, the peak memory the read adds per byte of file, and the
// ratios. Args: the reader (0 document, 1 picture) and the drawing's size in
// MB (the memory added must not grow with it beyond the document the reader makes).
void BM_FirstReadInChild(benchmark::State& state) {
    const char* how = state.range(0) == 0 ? "read-ours" : "read-picture";
    const std::string& path = DrawingPath(static_cast<int>(state.range(1)));
    const char* release = std::getenv("KV_RELEASE_DXFTOOL");
    const bool compare = release && *release;
    std::vector<double> ms, cpu, releaseMs, releaseCpu;
    TChildRead ours, theirs;
    bool releaseFirst = false;
    for (auto _ : state) {
        // in turns, so that a busy moment of the machine falls on either
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) != releaseFirst) {
                if (!ReadInChild(KV_DXFTOOL, how, path, ours)) state.SkipWithError("dxftool failed");
                ms.push_back(ours.ms);
                cpu.push_back(ours.cpuMs);
            } else if (compare) {
                if (!ReadInChild(release, how, path, theirs)) state.SkipWithError("release dxftool failed");
                releaseMs.push_back(theirs.ms);
                releaseCpu.push_back(theirs.cpuMs);
            }
        }
        releaseFirst = !releaseFirst;
    }
    const double fileKb = static_cast<double>(state.range(1)) * 1024;
    state.SetLabel(std::string(how) + (compare ? " vs the release" : ""));
    state.counters["read_ms"] = Median(ms);
    state.counters["process_cpu_ms"] = Median(cpu);
    state.counters["added_kb"] = ours.addedKb;
    state.counters["added_per_file_byte"] = ours.addedKb / fileKb;
    if (compare) {
        state.counters["release_read_ms"] = Median(releaseMs);
        state.counters["release_process_cpu_ms"] = Median(releaseCpu);
        state.counters["release_added_kb"] = theirs.addedKb;
        state.counters["read_ratio"] = Median(ms) / Median(releaseMs);
        state.counters["cpu_ratio"] = Median(cpu) / Median(releaseCpu);
    }
}
BENCHMARK(BM_FirstReadInChild)
    ->Args({0, 15})
    ->Args({0, 30})
    ->Args({1, 15})
    ->Args({1, 30})
    ->ArgNames({"picture", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

}  // namespace
