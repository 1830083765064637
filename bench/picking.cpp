// The snap queries of one mouse move on a panel of 5,000 items (contour
// lines and arcs, drillings, grooves): the primitive under the mouse and its
// end point, an intersection of two elements, a tangent point and a
// perpendicular foot (target: at most 1 ms each).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"

namespace {

using namespace kv;

struct SnapPanel {
    std::unique_ptr<TItemPlatte> root;
    TDispList list;
    Extended tolerance = 0;  // 5 pixels of a 1,600-pixel view of the panel

    SnapPanel() {
        if (!QCoreApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "bench_picking";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        InitItemUnits();
        root = std::make_unique<TItemPlatte>();
        root->SetSize(2800, 2070, 19);
        int n = 0;
        // 125 contours of 8 lines and 8 arcs (2,125 items) in a grid
        for (int c = 0; c < 125; ++c, ++n) {
            const Extended x0 = 50 + (c % 25) * 110, y0 = 60 + (c / 25) * 200;
            auto* k = new TItemKontur();
            for (int e = 0; e < 8; ++e, n += 2) {
                const Extended y = y0 + e * 20;
                auto* l = new TItemLine();
                l->P0()->SetRef(Vektor(x0, y, 0));
                l->P1()->SetRef(Vektor(x0 + 80, y + 10, 0));
                k->AddElement(l);
                auto* a = new TItemArc();
                k->AddElement(a);
                a->SetData1(Vektor(x0 + 80, y + 10, 0), Vektor(x0 + 80, y + 15, 0), 180, false);
            }
            root->AddElement(k);
        }
        // drillings and grooves up to 5,000 items
        for (int i = 0; n < 5000; ++i, ++n) {
            const Extended x = 30 + (i % 110) * 25, y = 1100 + (i / 110) * 35;
            if (i % 4 == 3) {
                auto* g = new TItemNut();
                g->P0()->SetRef(Vektor(x, y, 0));
                g->P1()->SetRef(Vektor(x + 20, y + 5, 0));
                g->Width()->SetValue(4);
                root->AddElement(g);
            } else {
                auto* d = new TItemBohrung();
                d->Pos()->SetRef(Vektor(x, y, 0));
                d->Diameter()->SetValue(8);
                d->Depth()->SetValue(12);
                root->AddElement(d);
            }
        }
        root->Draw(TDrawTarget(&list));
        tolerance = SystemRec.Fang * 2900.0 / 1600;
    }
};

SnapPanel& Panel() {
    static SnapPanel panel;
    return panel;
}

// Mouse points over the contours, moving a little at each step.
TVektor MousePoint(int i) { return Vektor(50 + 40 + (i % 7), 60 + 5 + 20 * (i % 8) + (i % 3), 0); }

void BM_SnapEndPoint(benchmark::State& state) {
    SnapPanel& p = Panel();
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = p.list.PickOne(MousePoint(i++), p.tolerance);
        if (d) benchmark::DoNotOptimize(d->GetEndPoint());
    }
}
BENCHMARK(BM_SnapEndPoint)->Unit(benchmark::kMicrosecond);

void BM_SnapIntersection(benchmark::State& state) {
    SnapPanel& p = Panel();
    int i = 0;
    for (auto _ : state) {
        // a line and the arc that follows it, picked one after the other
        TDispBase* a = p.list.PickOne(Vektor(50 + 40, 60 + 5, 0), p.tolerance);
        TDispBase* b = p.list.PickOne(Vektor(50 + 80 + 5 + (i++ % 2), 60 + 15, 0), p.tolerance);
        if (a && b) {
            try {
                benchmark::DoNotOptimize(a->GetIntersect(b));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapIntersection)->Unit(benchmark::kMicrosecond);

void BM_SnapTangent(benchmark::State& state) {
    SnapPanel& p = Panel();
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = p.list.PickOne(Vektor(50 + 80 + 5 + (i++ % 2), 60 + 15, 0), p.tolerance);
        if (d) {
            try {
                benchmark::DoNotOptimize(d->GetTangent(Vektor(0, 0, 0)));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapTangent)->Unit(benchmark::kMicrosecond);

void BM_SnapPerpendicular(benchmark::State& state) {
    SnapPanel& p = Panel();
    int i = 0;
    for (auto _ : state) {
        TDispBase* d = p.list.PickOne(MousePoint(i++), p.tolerance);
        if (d) {
            try {
                benchmark::DoNotOptimize(d->GetLot(Vektor(0, 0, 0)));
            } catch (const Exception&) {
            }
        }
    }
}
BENCHMARK(BM_SnapPerpendicular)->Unit(benchmark::kMicrosecond);

}  // namespace
