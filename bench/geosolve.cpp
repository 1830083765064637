// Cost of the arc-arc intersection that contour trimming and view clipping call
// for every pair of arcs.
#include "foundation/geosolve.h"

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Two quarter arcs of radius 5 about (0,0) and (6,0) that share the point (3, 4).
void BM_Schnitt_BB_Crossing(benchmark::State& state) {
    const TVektor m1{0, 0, 0}, m2{6, 0, 0};
    const TVektor as1{5, 0, 0}, ae1{0, 5, 0}, as2{6, 5, 0}, ae2{1, 0, 0};
    TVektor x1, x2;
    int32_t n;
    for (auto _ : state) {
        int32_t r = Schnitt_BB(as1, ae1, as2, ae2, m1, m2, 5, 5, Pi05, Pi05, 1e-6L, x1, x2, n);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(x1);
    }
}
BENCHMARK(BM_Schnitt_BB_Crossing);

// Circles that miss each other: the early answer.
void BM_Schnitt_BB_Apart(benchmark::State& state) {
    const TVektor m1{0, 0, 0}, m2{20, 0, 0};
    const TVektor as1{5, 0, 0}, ae1{0, 5, 0}, as2{25, 0, 0}, ae2{20, 5, 0};
    TVektor x1, x2;
    int32_t n;
    for (auto _ : state) {
        int32_t r = Schnitt_BB(as1, ae1, as2, ae2, m1, m2, 5, 5, Pi05, Pi05, 1e-6L, x1, x2, n);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Schnitt_BB_Apart);

}  // namespace
