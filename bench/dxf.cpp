// Reading a large DXF drawing and offsetting a long closed contour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "foundation/dxfdatei.h"
#include "foundation/konturen.h"

using namespace kv;
using namespace kv::dxfdatei;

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

}  // namespace
