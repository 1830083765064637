// The machining items in the editor's view: building the display list of a
// panel with 5,000 items of every kind (target: 16 ms, one frame), painting it;
// and the demo panel with every kind of item to NC records and to a saved part
// program of the demo machine (checked to drill every hole before it is timed).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typetext.h"
#include "machine/maschine.h"
#include "machine/ncrecord.h"
#include "machine/txncgen.h"
#include "bench/panel5000.h"
#include "bench/shaperecorder.h"
#include "tests/items/demo_start.h"
#include "tests/machine/nc_count.h"

namespace {

using namespace kv;

using bench::EnsureGui;
using bench::Panel5000;
using namespace bench::kinds;

// One display list built and freed. Kept out of line so that a profiler can
// count one build alone: valgrind --tool=callgrind --toggle-collect='*BuildDisplayList*'.
[[gnu::noinline]] int32_t BuildDisplayList(TItemPlatte& root) {
    TDispList list;
    root.Draw(TDrawTarget(&list));
    return list.Count();
}

// The whole panel (argument 63), or the items of one kind alone.
void BM_DisplayList5000(benchmark::State& state) {
    auto root = Panel5000(static_cast<int>(state.range(0)));
    {
        TDispList warm;  // the texts' glyph outlines are read once and kept
        root->Draw(TDrawTarget(&warm));
    }
    int32_t count = 0;
    for (auto _ : state) {
        count = BuildDisplayList(*root);
        benchmark::DoNotOptimize(count);
    }
    state.counters["primitives"] = count;
}
BENCHMARK(BM_DisplayList5000)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kAll)
    ->Arg(kContours)
    ->Arg(kDrillings)
    ->Arg(kRows)
    ->Arg(kPockets)
    ->Arg(kTexts);

// Painting the list into a 1,600 x 1,000 view of the whole panel.
void BM_PaintDisplayList5000(benchmark::State& state) {
    auto root = Panel5000();
    TDispList list;
    root->Draw(TDrawTarget(&list));
    QImage image(1600, 1000, QImage::Format_RGB32);
    TCanvas canvas(&image);
    TRealWorld world;
    world.SetCanvas(&canvas);
    world.MirrorY = true;
    world.SetScreenRect({0, 0, 1600, 1000});
    world.SetWorldRect(MakeFRect(Vektor(-50, -50, 0), Vektor(2850, 2120, 0)));
    for (auto _ : state) {
        image.fill(Qt::white);
        list.Draw(world);
    }
}
BENCHMARK(BM_PaintDisplayList5000)->Unit(benchmark::kMillisecond);

// 5k and 20k items: the panel drawn once and four times into one list, and
// that list painted into the view.
void BuildTimes(TItemPlatte& root, TDispList& list, int times) {
    for (int t = 0; t < times; ++t) root.Draw(TDrawTarget(&list));
}

struct View {
    explicit View(QPaintDevice* device) : canvas(device) {
        world.SetCanvas(&canvas);
        world.MirrorY = true;
        world.SetScreenRect({0, 0, 1600, 1000});
        world.SetWorldRect(MakeFRect(Vektor(-50, -50, 0), Vektor(2850, 2120, 0)));
    }
    TCanvas canvas;
    TRealWorld world;
};

void BM_DisplayListItems(benchmark::State& state) {
    const int times = static_cast<int>(state.range(0)) / 5000;
    auto root = Panel5000();
    {
        TDispList warm;
        root->Draw(TDrawTarget(&warm));
    }
    int32_t count = 0;
    for (auto _ : state) {
        TDispList list;
        BuildTimes(*root, list, times);
        count = list.Count();
    }
    state.counters["primitives"] = count;
}
BENCHMARK(BM_DisplayListItems)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PaintListItems(benchmark::State& state) {
    auto root = Panel5000();
    TDispList list;
    BuildTimes(*root, list, static_cast<int>(state.range(0)) / 5000);
    QImage image(1600, 1000, QImage::Format_RGB32);
    View view(&image);
    for (auto _ : state) {
        image.fill(Qt::white);
        list.Draw(view.world);
    }
}
BENCHMARK(BM_PaintListItems)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 5k, 10k and 20k distinct items alive at once (one, two or four panels, all
// drawn into one list): the id table and the list at their real sizes.
struct Panels {
    explicit Panels(int items) {
        for (int i = 0; i < items / 5000; ++i) roots.push_back(Panel5000());
        TDispList warm;
        Draw(warm);
    }
    void Draw(TDispList& list) {
        for (auto& r : roots) r->Draw(TDrawTarget(&list));
    }
    std::vector<std::unique_ptr<TItemPlatte>> roots;
};

void BM_DisplayListPanels(benchmark::State& state) {
    Panels panels(static_cast<int>(state.range(0)));
    int32_t count = 0;
    for (auto _ : state) {
        TDispList list;
        panels.Draw(list);
        count = list.Count();
    }
    state.counters["primitives"] = count;
}
BENCHMARK(BM_DisplayListPanels)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PaintListPanels(benchmark::State& state) {
    Panels panels(static_cast<int>(state.range(0)));
    TDispList list;
    panels.Draw(list);
    QImage image(1600, 1000, QImage::Format_RGB32);
    View view(&image);
    for (auto _ : state) {
        image.fill(Qt::white);
        list.Draw(view.world);
    }
}
BENCHMARK(BM_PaintListPanels)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The floor: the shapes the list paints (lines, arcs, circles, paths and
// polygons, with their pens, brushes and transforms), collected once by a
// recording paint engine and drawn with plain QPainter onto the same image.
void BM_PaintQPainterFloor(benchmark::State& state) {
    Panels panels(static_cast<int>(state.range(0)));
    TDispList list;
    panels.Draw(list);
    bench::TShapeRecorder recorder;
    {
        View view(&recorder);
        list.Draw(view.world);
    }
    QImage image(1600, 1000, QImage::Format_RGB32);
    QImage direct(1600, 1000, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        View view(&direct);
        list.Draw(view.world);
    }
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        recorder.Replay(painter);
    }
    // How far the floor's picture is from the list's (0: the same pixels).
    int64_t differ = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) differ += image.pixel(x, y) != direct.pixel(x, y);
    state.counters["shapes"] = static_cast<double>(recorder.shapes.size());
    state.counters["pixels_differ"] = static_cast<double>(differ);
}
BENCHMARK(BM_PaintQPainterFloor)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);


class TCounter : public INcDrawTarget {
public:
    int64_t count = 0;
    bool Put(const TxParRec&) override {
        ++count;
        return true;
    }
};

// The demo panel with every kind of item, drawn into an NC target: the
// records the generator works from.
void BM_DemoPanelRecords(benchmark::State& state) {
    EnsureGui();
    InitItemUnits();
    TStreamer s;
    s.OpenFile(std::string(KV_SOURCE_DIR) + "/demo/ldf/ALLITEMS.LDF");
    auto root = s.ReadItem(nullptr);
    TCounter counter;
    for (auto _ : state) {
        counter.count = 0;
        root->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&counter)));
    }
    state.counters["records"] = static_cast<double>(counter.count);
}
BENCHMARK(BM_DemoPanelRecords)->Unit(benchmark::kMicrosecond);

// The demo panel generated on the demo machine (as the program starts it, in a
// copy of the demo folder) and saved: records, operations, tool search,
// sequencing, 840D text and the file.
void BM_DemoPanelGenerate(benchmark::State& state) {
    EnsureGui();
    test::TDemoStart demo("bench_items");
    TStreamer s;
    s.OpenFile(demo.Path("ldf/ALLITEMS.LDF"));
    auto root = s.ReadItem(nullptr);
    TMachine* m = CurrentMachine();
    {
        // The program timed drills every hole of the panel and reports nothing.
        TxNcGen gen;
        int reports = 0, holes = 0;
        gen.OnError = [&](int32_t, int32_t, int32_t) { ++reports; };
        root->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&gen)));
        gen.Reset();
        for (TxParRec r; gen.GetNext(r);) holes += r.RecType == rtDrilling;
        gen.SetProgramName("ALLITEMS");
        if (!m || !gen.Generate(m)) {
            state.SkipWithError("the demo panel did not generate");
            return;
        }
        const int drilled = test::CountDrillings(m->Lines().Text());
        if (reports != 0 || holes == 0 || drilled != holes) {
            state.SkipWithError(("incomplete program: " + std::to_string(drilled) + " of " + std::to_string(holes) +
                                 " drillings, " + std::to_string(reports) + " reported")
                                    .c_str());
            return;
        }
    }
    for (auto _ : state) {
        TxNcGen gen;
        root->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&gen)));
        gen.SetProgramName("ALLITEMS");
        if (!m || !gen.Generate(m)) {
            state.SkipWithError("the demo panel did not generate");
            break;
        }
    }
}
BENCHMARK(BM_DemoPanelGenerate)->Unit(benchmark::kMillisecond);

}  // namespace
