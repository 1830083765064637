// Contours: chaining shuffled elements into one contour, and drawing a large
// contour through the view into an offscreen image.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"

using namespace kv;

namespace {

constexpr Extended kPiL = 3.14159265358979323846264338327950288L;

// A closed wavy ring of n elements, lines and arcs alternating.
std::vector<TElement*> Ring(int n) {
    std::vector<TElement*> els;
    els.reserve(n);
    // Neighbours compute their common point from the same angle, so they meet exactly; the last
    // element meets the first only to within rounding.
    Extended step = 2 * kPiL / n;
    for (int i = 0; i < n; ++i) {
        Extended a0 = step * i, a1 = step * (i + 1);
        Extended r = 400;
        TVektor p0 = Vektor(r * std::cos(a0), r * std::sin(a0), 0);
        TVektor p1 = Vektor(r * std::cos(a1), r * std::sin(a1), 0);
        if (i % 2 == 0)
            els.push_back(new TGerade(p0, p1, clBlue, 0));
        else
            els.push_back(TBogen::InitMPP(MidPoint(p0, p1), p0, p1, false, clRed, 0));
    }
    return els;
}

void BM_ChainShuffledElements(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // A fixed seed, drawn on across passes: each pass gets another shuffle, but the sequence
    // repeats from run to run.
    std::mt19937 rng(42);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TElement*> els = Ring(n);
        // Fisher-Yates shuffle: for n = 1000 the first step swaps element 999 with one of 0 to
        // 999, the last step element 1 with 0 or 1.
        for (size_t i = els.size(); i > 1; --i) std::swap(els[i - 1], els[rng() % i]);
        for (TElement* e : els)
            if (rng() % 2) e->Reverse();
        TKontur k;
        state.ResumeTiming();
        for (TElement* e : els) k.AddElement(e);
        k.GetTopology();
        benchmark::DoNotOptimize(k.Flaeche);
        if (k.Size() != n || !k.Closed) state.SkipWithError("not chained into one closed contour");
        // Emptied while the clock stands, because the contour's destructor runs after ResumeTiming
        // and would otherwise be timed with all its elements.
        state.PauseTiming();
        k.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChainShuffledElements)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DrawContour(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TKontur k;
    for (TElement* e : Ring(n)) k.AddElement(e);
    k.GetTopology();
    QImage image(1000, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        // Canvas and view are set up anew in each pass, so their cost and the white fill are part
        // of the time.
        TCanvas canvas(&image);
        TRealWorld world;
        world.SetCanvas(&canvas);
        world.MirrorY = true;
        world.SetScreenRect({0, 0, 1000, 1000});
        // 900 units on 1000 pixels, about 1.11 pixels per unit. With 10,000 elements on radius 400
        // a chord is about 0.25 units, well under a pixel.
        world.SetWorldRect(MakeFRect(Vektor(-450, -450, 0), Vektor(450, 450, 0)));
        k.Draw(world);
        benchmark::DoNotOptimize(canvas.LineCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DrawContour)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
