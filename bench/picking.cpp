// The snap queries of one mouse move on the 5,000-item benchmark panel: the
// primitive under the mouse and its end point, the intersection of a contour
// line with the arc that follows it, a tangent point and a perpendicular foot
// (target: at most 1 ms each). Argument 0 asks the display list's PickOne,
// 1 the snapping pick of the construction tools, 2 a plain walk over every
// primitive (what a pick cost before the list filed its primitives).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/panel5000.h"
#include "editor/pickobj.h"
#include "foundation/realwrld.h"
#include "items/displist.h"

namespace {

using namespace kv;

struct SnapPanel {
    std::unique_ptr<TItemPlatte> root;
    TDispList list;
    Extended tolerance = 0;  // 5 pixels of a 1,600-pixel view of the panel
    int32_t primitives = 0;

    SnapPanel() : root(bench::Panel5000()) {
        root->Draw(TDrawTarget(&list));
        primitives = list.Count();
        tolerance = SystemRec.Fang * 2900.0 / 1600;
    }
};

SnapPanel& Panel() {
    static SnapPanel panel;
    return panel;
}

// Every primitive asked, last first.
TDispBase* WalkAll(TDispList& list, const TVektor& at, Extended tolerance) {
    Extended best = tolerance;
    TDispBase* result = nullptr;
    for (int32_t i = list.Count() - 1; i >= 0; --i)
        if (list.Items(i)->PickDisp(at, best)) result = list.Items(i);
    return result;
}

TDispBase* Pick(benchmark::State& state, const TVektor& at) {
    SnapPanel& p = Panel();
    switch (state.range(0)) {
        case 0: return p.list.PickOne(at, p.tolerance);
        case 1: return SnapPickOne(p.list, at, p.tolerance);
        default: return WalkAll(p.list, at, p.tolerance);
    }
}

// The contours' elements as the view shows them (their depth of 5 shifts them
// by 2.5 in x and -2.5 in y): a line from (x, y) to (x + 20, y), then the
// lower half circle about (x + 30, y).
constexpr Extended kX = 100 + 2.5, kY = 100 - 2.5;
TVektor OnLine(int i) { return Vektor(kX + 5 + i % 7, kY + 0.5 * (i % 3), 0); }
TVektor OnArc(int i) { return Vektor(kX + 30 + (i % 3), kY - 10 - 0.3 * (i % 2), 0); }

void BM_SnapEndPoint(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = Pick(state, OnLine(i++));
        if (d) benchmark::DoNotOptimize(d->GetEndPoint());
    }
    state.counters["primitives"] = Panel().primitives;
}
BENCHMARK(BM_SnapEndPoint)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2);

void BM_SnapIntersection(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        TDispBase* a = Pick(state, OnLine(i));
        TDispBase* b = Pick(state, OnArc(i++));
        if (a && b) {
            try {
                benchmark::DoNotOptimize(a->GetIntersect(b));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapIntersection)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2);

void BM_SnapTangent(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = Pick(state, OnArc(i++));
        if (d) {
            try {
                benchmark::DoNotOptimize(d->GetTangent(Vektor(kX, kY - 40, 0)));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapTangent)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2);

void BM_SnapPerpendicular(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = Pick(state, OnLine(i++));
        if (d) {
            try {
                benchmark::DoNotOptimize(d->GetLot(Vektor(kX + 8, kY + 30, 0)));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapPerpendicular)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Arg(2);

// Filing the list's primitives anew (after a change of geometry) and the one
// pick that does it; compare with building the list (bench_itemdisplay).
void BM_SnapIndexBuild(benchmark::State& state) {
    SnapPanel& p = Panel();
    for (auto _ : state) {
        DispGeometryChanged();
        benchmark::DoNotOptimize(p.list.PickOne(OnLine(0), p.tolerance));
    }
}
BENCHMARK(BM_SnapIndexBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
