// Reading a large DXF drawing and offsetting a long closed contour; writing
// the document's drawing against writing the same bytes, and the picture
// reader against the document's reader on the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "document/dxf/obdxfutils.h"
#include "bench/benchutil.h"
#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/konturen.h"
#include "tools/dxf/benchdrawing.h"

using namespace kv;
using kv::dxfdatei::TDxfArc;
using kv::dxfdatei::TDxfFile;
using kv::dxfdatei::TDxfLine;
using kv::dxfdatei::TDxfPolyline;

namespace {

// A drawing of lines, arcs and bulged polylines of about `bytes` bytes, as our writer makes it.
std::string MakeDrawing(size_t bytes) {
    TDxfFile f;
    std::string text;
    for (int i = 0;; ++i) {
        auto line = std::make_unique<TDxfLine>();
        line->Layer = "0";
        line->Point = {i * 0.5L, 10, 0};
        line->Point2 = {i * 0.5L + 3, 20, 0};
        f.AddItem(std::move(line));
        auto arc = std::make_unique<TDxfArc>();
        arc->Layer = "1";
        arc->Point = {i * 0.5L, -10, 0};
        arc->Radius = 4;
        arc->StartAngle = i % 360;
        arc->EndAngle = (i * 7) % 360;
        f.AddItem(std::move(arc));
        auto pl = std::make_unique<TDxfPolyline>();
        pl->Layer = "2";
        pl->Flags[0] = 1;
        for (int k = 0; k < 8; ++k) pl->AddVertex({i + std::cos(k * 0.7L), std::sin(k * 0.7L), 0}, k % 2 ? 0.3 : 0);
        f.AddItem(std::move(pl));
        if (i % 256 == 255) {
            text = f.SaveToText();
            if (text.size() >= bytes) return text;
        }
    }
}

void BM_ReadDxf10MB(benchmark::State& state) {
    const std::string text = MakeDrawing(10u << 20);
    size_t entities = 0;
    for (auto _ : state) {
        TDxfFile f;
        f.LoadFromText(text);
        entities = f.Entities.size();
        benchmark::DoNotOptimize(entities);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["entities"] = static_cast<double>(entities);
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ReadDxf10MB)->Unit(benchmark::kMillisecond);

// A closed wavy ring of 1,000 elements: lines and arcs taking turns.
void MakeRing(TKontur& k) {
    const int n = 1000;
    std::vector<TVektor> p(n);
    for (int i = 0; i < n; ++i) {
        Extended a = 2 * kPi * i / n, r = 500 + 20 * std::sin(a * 12);
        p[i] = TVektor{r * std::cos(a), r * std::sin(a), 0};
    }
    for (int i = 0; i < n; ++i) {
        const TVektor& a = p[i];
        const TVektor& b = p[(i + 1) % n];
        if (i % 2) {
            k.AddElement(new TGerade(a, b, clNone, 0));
        } else {
            // a shallow arc over the chord, bulging outwards
            TVektor m{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
            Extended len = std::hypot(b.x - a.x, b.y - a.y);
            TVektor c{m.x - (b.y - a.y) / len * 20, m.y + (b.x - a.x) / len * 20, 0};
            k.AddElement(TBogen::InitMPP(c, a, b, false, clNone, 0));
        }
    }
    k.GetTopology();
}

void BM_OffsetRing1000(benchmark::State& state) {
    const bool check = state.range(0) != 0;
    TKontur ring;
    MakeRing(ring);
    size_t elements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TKontur k;
        k.Assign(&ring);
        state.ResumeTiming();
        k.Parallele(5, check);
        elements = k.Size();
    }
    state.counters["in"] = ring.Size();
    state.counters["out"] = static_cast<double>(elements);
}
BENCHMARK(BM_OffsetRing1000)->Arg(0)->Arg(1)->ArgName("check")->Unit(benchmark::kMillisecond);

// --- the document's writer against its floor ------------------------------------------------

// The AutoCAD 2000 benchmark drawing (13.5 MB) as a file.
const std::string& BenchDrawingPath() {
    static const std::string path = [] {
        std::string p = std::string(KV_BINARY_DIR) + "/bench_dxf_drawing.dxf";
        std::ofstream(p, std::ios::binary) << dxfbench::MakeBenchDrawing(static_cast<size_t>(13.5 * 1024 * 1024), 20240611);
        return p;
    }();
    return path;
}

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The benchmark drawing read by the document's reader and written again, against
// writing the same bytes the way the writer hands them to a file: in its 256 kB
// pieces into an atomic file (a single write of the whole text is no faster
// here). ratio = write / floor.
constexpr size_t kFloorPiece = 256 * 1024;
void BM_DxfWriteVsFloor(benchmark::State& state) {
    dxf::TDxfFile f;
    f.LoadFromFile(BenchDrawingPath());
    const std::string out = std::string(KV_BINARY_DIR) + "/bench_dxf_written.dxf";
    const std::string text = f.SaveToText();
    // The same file with every number through the C library's exact printing.
    dxf::SetDxfFloatExactOnly(true);
    auto t0 = std::chrono::steady_clock::now();
    f.SaveToFile(out);
    const double exactWrite = MsSince(t0);
    const bool identical = f.SaveToText() == text;
    dxf::SetDxfFloatExactOnly(false);
    if (!identical) state.SkipWithError("the fast numbers changed the file");
    // The least time of the runs, on the clock and in CPU time (the machine may be shared).
    double write = 1e300, floor = 1e300, writeCpu = 1e300, floorCpu = 1e300, textMs = 1e300;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.SaveToText());
        textMs = std::min(textMs, MsSince(t0));
        auto t = std::chrono::steady_clock::now();
        double c = kv::bench::CpuMs();
        f.SaveToFile(out);
        write = std::min(write, MsSince(t));
        writeCpu = std::min(writeCpu, kv::bench::CpuMs() - c);
        t = std::chrono::steady_clock::now();
        c = kv::bench::CpuMs();
        {
            TAtomicFile file(std::string(KV_BINARY_DIR) + "/bench_dxf_floor.dxf");
            for (size_t at = 0; at < text.size(); at += kFloorPiece)
                file.Write(text.data() + at, std::min<size_t>(kFloorPiece, text.size() - at));
            file.Commit();
        }
        floor = std::min(floor, MsSince(t));
        floorCpu = std::min(floorCpu, kv::bench::CpuMs() - c);
    }
    size_t entities = f.Entities.Count();
    for (size_t b = 0; b < f.Blocks().Count(); ++b)
        if (auto* block = dynamic_cast<const dxf::TDxfBlock*>(f.Blocks().Entry(b))) entities += block->Items.Count();
    state.counters["entities"] = static_cast<double>(entities);
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["write_ms"] = write;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = write / floor;
    state.counters["write_cpu_ms"] = writeCpu;
    state.counters["floor_cpu_ms"] = floorCpu;
    state.counters["cpu_ratio"] = writeCpu / floorCpu;
    state.counters["text_ms"] = textMs;
    state.counters["exact_write_ms"] = exactWrite;
    state.counters["identical"] = identical ? 1 : 0;
}
BENCHMARK(BM_DxfWriteVsFloor)->Unit(benchmark::kMillisecond)->Iterations(7);

// The writer's number printing alone: coordinates as a drawing holds them
// (doubles read from text, printed with 15 decimals). Time per value.
void BM_DxfFloatFast(benchmark::State& state) {
    std::vector<Extended> values;
    uint64_t x = 20261214;
    for (int i = 0; i < 1 << 16; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        values.push_back(static_cast<double>((x >> 11) % 300000000) / 100000.0 - 500.0);
    }
    char buf[dxf::kDxfFloatFastChars];
    size_t total = 0;
    for (auto _ : state) {
        for (Extended v : values) {
            size_t len = 0;
            dxf::DxfFloatFast(v, buf, len);
            total += len;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_DxfFloatFast);

// --- the picture reader against the document's reader ---------------------------------------

// A drawing written by ezdxf (tools/dxf/make_bench_ezdxf.py) of about `megabytes`
// in the given DXF version, made once into the build folder.
std::string EzdxfDrawingPath(const char* megabytes, const char* version) {
    const std::string path = std::string(KV_BINARY_DIR) + "/bench_dxf_ezdxf_" + version + "_" + megabytes + ".dxf";
    if (std::ifstream(path).good()) return path;
    const std::string cmd = std::string("/usr/bin/python3 '") + KV_SOURCE_DIR + "/tools/dxf/make_bench_ezdxf.py' '" +
                            path + "' " + megabytes + " 20240611 " + version;
    if (std::system(cmd.c_str()) != 0) return std::string();
    return path;
}

// The drawings the picture reader is compared on: ours, and two as ezdxf writes them.
std::string ReadDrawingPath(int64_t which) {
    switch (which) {
        case 1: return EzdxfDrawingPath("13.5", "R2000");
        case 2: return EzdxfDrawingPath("40.7", "R12");
        default: return BenchDrawingPath();
    }
}

// Five runs on each of the drawings of ReadDrawingPath.
void OnEachDrawing(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Arg(2)->ArgName("drawing")->Unit(benchmark::kMillisecond)->Iterations(5);
}

// ratio = picture reader / document reader, both reading the same file (the least time of the runs).
// Drawing 0 is the benchmark drawing, 1 ezdxf's R2000 of 13.5 MB, 2 ezdxf's R12 of 40.7 MB.
void BM_DxfPictureReadVsDocument(benchmark::State& state) {
    const std::string path = ReadDrawingPath(state.range(0));
    if (path.empty()) {
        state.SkipWithError("cannot write the ezdxf drawing (python3-ezdxf missing?)");
        return;
    }
    double picture = 1e300, document = 1e300;
    size_t pictureEntities = 0, documentEntities = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        {
            dxfdatei::TDxfFile p;
            p.LoadFromFile(path);
            pictureEntities = p.Entities.size();
        }
        picture = std::min(picture, MsSince(t));
        t = std::chrono::steady_clock::now();
        {
            dxf::TDxfFile d;
            d.LoadFromFile(path);
            documentEntities = d.Entities.Count();
        }
        document = std::min(document, MsSince(t));
    }
    state.counters["picture_ms"] = picture;
    state.counters["document_ms"] = document;
    state.counters["ratio"] = picture / document;
    state.counters["entities"] = static_cast<double>(pictureEntities);
    state.counters["document_entities"] = static_cast<double>(documentEntities);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.counters["MB"] = static_cast<double>(in.tellg()) / (1 << 20);
}
BENCHMARK(BM_DxfPictureReadVsDocument)->Apply(OnEachDrawing);

// The peak memory one read adds in a fresh dxftool process (VmHWM), per byte of the
// file, and the time of that first read (ratio = picture / document, the least of the runs).
void BM_DxfPictureReadMemory(benchmark::State& state) {
    const std::string path = ReadDrawingPath(state.range(0));
    if (path.empty()) {
        state.SkipWithError("cannot write the ezdxf drawing (python3-ezdxf missing?)");
        return;
    }
    double pictureKb = 0, documentKb = 0, pictureMs = 0, documentMs = 0;
    double pictureLeast = 1e300, documentLeast = 1e300;
    auto child = [&path](const char* how, double& ms, double& kb) {
        const std::string cmd = std::string(KV_DXFTOOL) + " " + how + " '" + path + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char line[256] = {};
        const bool ok = p && std::fgets(line, sizeof line, p) != nullptr;
        if (p) ::pclose(p);
        const std::string s(line);
        auto value = [&s](const char* key) {
            const size_t at = s.find(key);
            return at == std::string::npos ? -1.0 : std::atof(s.c_str() + at + std::strlen(key));
        };
        ms = value("ms=");
        kb = value("added_kb=");
        return ok && kb >= 0;
    };
    for (auto _ : state) {
        if (!child("read-picture", pictureMs, pictureKb)) state.SkipWithError("dxftool read-picture failed");
        if (!child("read-ours", documentMs, documentKb)) state.SkipWithError("dxftool read-ours failed");
        pictureLeast = std::min(pictureLeast, pictureMs);
        documentLeast = std::min(documentLeast, documentMs);
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const double fileKb = static_cast<double>(in.tellg()) / 1024;
    state.counters["picture_ms"] = pictureLeast;
    state.counters["picture_added_per_file_byte"] = pictureKb / fileKb;
    state.counters["document_ms"] = documentLeast;
    state.counters["document_added_per_file_byte"] = documentKb / fileKb;
    state.counters["ratio"] = pictureLeast / documentLeast;
}
BENCHMARK(BM_DxfPictureReadMemory)->Apply(OnEachDrawing);

}  // namespace
