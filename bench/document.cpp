// The document on the demo data folder: a parametric panel of 200 items whose
// positions and sizes are formulas over parameter lines, globals, the functions
// script and unit names, rebuilt (globals and parameters evaluated, every item
// drawn into the display list with its formulas evaluated).
#include <benchmark/benchmark.h>

#include <string>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/global.h"
#include "foundation/expvalues.h"
#include "items/displist.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "machine/jobthread.h"
#include "machine/txncgen.h"
#include "tests/items/demo_start.h"
#include "tests/machine/nc_count.h"

namespace {

using namespace kv;

// The demo start-up with the document unit.
class DemoFolder : public test::TDemoStart {
public:
    DemoFolder() : TDemoStart("bench_doc") { InitDocumentUnit(); }
    ~DemoFolder() { DoneDocumentUnit(); }
    std::string Demo(const std::string& name) const { return Path(name); }
};

// 160 drillings on the System 32 grid, 20 hole rows and 20 cups; every item
// has at least three formulas.
void FillParametric(TSelkDoc& doc) {
    TStringList& params = *doc.Params();
    params.Add("Sockel=100");
    params.Add("Reihe=8");
    params.Add("Tiefe=12");
    doc.RecalcDisplay();
    for (int i = 0; i < 160; ++i) {
        auto* h = new TItemBohrung();
        doc.AddItem(h);
        const std::string n = IntToStr(i % 16 + 1);
        h->Pos()->PosX()->SetExpression("Sockel + Raster(" + n + ")");
        h->Pos()->PosY()->SetExpression(i % 2 ? "DY - Randabstand" : "Randabstand + " + IntToStr(i / 16) + " cm");
        h->Diameter()->SetExpression("5mm");
        h->Depth()->SetExpression("Tiefe");
    }
    for (int i = 0; i < 20; ++i) {
        auto* r = new TItemLochreihe();
        doc.AddItem(r);
        r->Pos()->PosX()->SetExpression("Sockel + Lochraster");
        r->Pos()->PosY()->SetExpression("Mitte(0, DY) + " + IntToStr(i - 10));
        r->Count()->SetExpression("Reihe");
        r->Grid()->SetExpression("Lochraster");
        r->Depth()->SetExpression("Tiefe");
    }
    for (int i = 0; i < 20; ++i) {
        auto* c = new TItemSaugerKreis();
        doc.AddItem(c);
        c->Ref()->PosX()->SetExpression("DX/21*" + IntToStr(i + 1));
        c->Ref()->PosY()->SetExpression("DY/2");
        c->Diameter()->SetExpression("4 inch");
    }
}

void BM_RebuildParametricPanel(benchmark::State& state) {
    DemoFolder folder;
    {
        TSelkDoc doc;
        FillParametric(doc);
        auto* first = static_cast<TItemBohrung*>(doc.ItemPlatte()->Items()->First());
        if (doc.ItemPlatte()->Items()->Count() != 200 || first->Pos()->PosX()->GetValue() != 137 ||
            first->Pos()->PosX()->Expression().empty())
            state.SkipWithError("panel not built as meant");
        for (auto _ : state) {
            doc.RecalcDisplay();
            benchmark::DoNotOptimize(doc.DispList()->Count());
        }
        state.counters["primitives"] = doc.DispList()->Count();
    }
}
BENCHMARK(BM_RebuildParametricPanel)->Unit(benchmark::kMillisecond);

// The whole panel change: placement, globals, display list, consoles and cups.
void BM_PanelChangedParametricPanel(benchmark::State& state) {
    DemoFolder folder;
    {
        TSelkDoc doc;
        FillParametric(doc);
        for (auto _ : state) doc.PanelChanged();
    }
}
BENCHMARK(BM_PanelChangedParametricPanel)->Unit(benchmark::kMillisecond);

void BM_LoadDemoPanel(benchmark::State& state) {
    DemoFolder folder;
    {
        TSelkDoc doc;
        const std::string file = folder.Demo("ldf/SEITE.LDF");
        for (auto _ : state) doc.Files().LoadFromFile(file);
    }
}
BENCHMARK(BM_LoadDemoPanel)->Unit(benchmark::kMillisecond);

// From the file to the announced NC code: load, rebuild, generate (on the
// worker with argument 1, at once with 0) and the announcement on the main thread.
void BM_LoadDemoPanelToNcCode(benchmark::State& state) {
    DemoFolder folder;
    auto pump = std::make_shared<TPumpExecutor>();
    std::shared_ptr<IMainExecutor> previous = SetMainExecutor(pump);
    UseNcThreads = state.range(0) != 0;
    {
        TSelkDoc doc;
        int announced = 0;
        doc.OnNCCodeChanged = [&](TObject*) { ++announced; };
        doc.Nc().SetAutoGenerate(true);
        const std::string file = folder.Demo("ldf/SEITE.LDF");
        // The program timed holds every hole the panel's items drill.
        doc.Files().LoadFromFile(file);
        if (!pump->PumpUntil([&] { return announced > 0; }, 20000)) state.SkipWithError("no NC code");
        TxNcGen records;
        doc.ItemPlatte()->Draw(TDrawTarget(&records));
        int holes = 0;
        records.Reset();
        for (TxParRec r; records.GetNext(r);) holes += r.RecType == rtDrilling;
        std::string program;
        ReadExistingFile(doc.Nc().LastNcTextName(), program, -1);
        if (const int drilled = test::CountDrillings(program); drilled != holes || holes == 0 || doc.Nc().HasErrors())
            state.SkipWithError(("incomplete program: " + std::to_string(drilled) + " of " + std::to_string(holes) +
                                 " drillings")
                                    .c_str());
        for (auto _ : state) {
            const int before = announced;
            doc.Files().LoadFromFile(file);
            if (!pump->PumpUntil([&] { return announced > before; }, 20000)) state.SkipWithError("no NC code");
        }
    }
    DoneGlobalJobThread();
    SetMainExecutor(previous);
}
BENCHMARK(BM_LoadDemoPanelToNcCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
