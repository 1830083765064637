// The machining items in the editor's view: building the display list of a
// panel with 5,000 items of every kind (target: 16 ms, one frame), painting it;
// and the demo panel with every kind of item to NC records and to a saved part
// program of the demo machine.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemregistry.h"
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
#include "tests/items/demo_start.h"

namespace {

using namespace kv;

// The glyph outlines of the text items need a GUI application.
void EnsureGui() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_itemdisplay";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Kinds of items of the benchmark panel, as bits of a mask.
enum : int { kContours = 1, kDrillings = 2, kRows = 4, kPockets = 8, kTexts = 16, kDin = 32, kAll = 63 };

// 100 contours of 12 lines and arcs (1,300 items), 2,500 drillings, 200 hole
// rows, 300 each of circular pockets, rectangular pockets and grooves, 20 texts
// and 80 DIN blocks: 5,000 items on a 2,800 x 2,070 panel. A mask without the
// DIN blocks leaves out the items of the kinds it does not name.
std::unique_ptr<TItemPlatte> Panel5000(int mask = kAll) {
    EnsureGui();
    InitItemUnits();
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(2800, 2070, 19);
    int n = 0;
    for (int c = 0; c < (mask & kContours ? 100 : 0); ++c, ++n) {
        const Extended x0 = 100 + (c % 10) * 260, y0 = 100 + (c / 10) * 190;
        auto* k = new TItemKontur();
        k->Diameter()->SetValue(10);
        k->Tooltype()->SetValue(3);
        for (int e = 0; e < 6; ++e, n += 2) {
            const Extended x = x0 + e * 30;
            auto* l = new TItemLine();
            l->P0()->SetRef(Vektor(x, y0, 5));
            l->P1()->SetRef(Vektor(x + 20, y0, 5));
            k->AddElement(l);
            auto* a = new TItemArc();
            k->AddElement(a);
            a->SetData1(Vektor(x + 20, y0, 5), Vektor(x + 30, y0, 5), 180, false);
        }
        root->AddElement(k);
    }
    for (int i = 0; i < (mask & kDrillings ? 2500 : 0); ++i, ++n) {
        auto* d = new TItemBohrung();
        d->Pos()->SetRef(Vektor(20 + (i % 100) * 27.5, 30 + (i / 100) * 80, 0));
        d->Diameter()->SetValue(i % 3 ? 5 : 8);
        d->Depth()->SetValue(12);
        root->AddElement(d);
    }
    for (int i = 0; i < (mask & kRows ? 200 : 0); ++i, ++n) {
        auto* row = new TItemLochreihe();
        row->Pos()->SetRef(Vektor(50, 0, 0));
        row->PosA(1)->SetPosRef(0, 37 + i * 10, "");
        row->Diameter()->SetValue(5);
        row->Depth()->SetValue(12);
        row->Margin()->SetValue(50);
        row->Grid()->SetValue(32 * (1 + i % 8));
        root->AddElement(row);
    }
    for (int i = 0; i < (mask & kPockets ? 300 : 0); ++i, n += 3) {
        const Extended x = 40 + (i % 30) * 90, y = 1100 + (i / 30) * 95;
        auto* kt = new TItemKT();
        kt->Ref()->SetRef(Vektor(x, y, 0));
        kt->Diameter()->SetValue(35);
        kt->Depth()->SetValue(8);
        kt->ToolDiam()->SetValue(10);
        kt->Pocket()->SetValue(i % 2 == 0);
        root->AddElement(kt);
        auto* rt = new TItemRT();
        rt->Ref()->SetRef(Vektor(x + 40, y + 40, 0));
        rt->Width()->SetValue(40);
        rt->Height()->SetValue(20);
        rt->Angle()->SetValue(i % 90);
        rt->Depth()->SetValue(6);
        rt->Pocket()->SetValue(i % 2 == 1);
        root->AddElement(rt);
        auto* groove = new TItemNut();
        groove->P0()->SetRef(Vektor(x, y + 70, 4));
        groove->P1()->SetRef(Vektor(x + 80, y + 70, 4));
        groove->Width()->SetValue(4);
        root->AddElement(groove);
    }
    TFontData font;
    font.Name = "DejaVu Sans";
    for (int i = 0; i < (mask & kTexts ? 20 : 0); ++i, ++n) {
        auto* text = new TItemText();
        text->Text()->SetValue("Panel " + std::to_string(i));
        text->Height()->SetValue(25);
        text->Ref()->SetRef(Vektor(100 + (i % 5) * 500, 2000 - (i / 5) * 40, 2));
        text->SetFont(font);
        root->AddElement(text);
    }
    for (; (mask & kDin) && n < 5000; ++n) {
        auto* din = new TItemDIN();
        din->Lines.Add("G4 F1");
        din->Ref()->SetRef(Vektor(2700, 20 + n % 80 * 25, 0));
        root->AddElement(din);
    }
    return root;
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
        TDispList list;
        root->Draw(TDrawTarget(&list));
        count = list.Count();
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
