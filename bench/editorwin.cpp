// The editor's drawing area on a panel of 5,000 items (drillings, hole rows,
// contours of lines and arcs, pockets, grooves, texts) in a 1,920 x 1,080
// area: a full redraw of the document picture (target 16 ms, one frame), and
// an overlay update (a rubber band moved) that paints the cached picture
// without drawing the document again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "bench/panel5000.h"
#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/drawctl.h"
#include "foundation/global.h"
#include "tests/items/demo_start.h"

namespace {

using namespace kv;

class DemoFolder : public test::TDemoStart {
public:
    DemoFolder() : TDemoStart("bench_editorwin") { InitDocumentUnit(); }
    ~DemoFolder() { DoneDocumentUnit(); }
};

void EnsureWidgets() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_editorwin";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

std::unique_ptr<TSelkDoc> Document5000() {
    auto doc = std::make_unique<TSelkDoc>();
    doc->SetItemPlatte(bench::Panel5000());
    doc->PanelChanged();
    return doc;
}

void BM_EditorFullRedraw5000(benchmark::State& state) {
    EnsureWidgets();
    DemoFolder demo;
    auto doc = Document5000();
    QImage picture(1920, 1080, QImage::Format_RGB32);
    RenderDocument(*doc, picture, Colors.BackGround);  // glyph outlines read once
    for (auto _ : state) RenderDocument(*doc, picture, Colors.BackGround);
    state.counters["items"] = 5000;
}
BENCHMARK(BM_EditorFullRedraw5000)->Unit(benchmark::kMillisecond);

void BM_EditorOverlayUpdate(benchmark::State& state) {
    EnsureWidgets();
    DemoFolder demo;
    auto doc = Document5000();
    TDrawController ctl;
    ctl.SetDocument(doc.get());
    TDrawArea area(ctl);
    ctl.Hooks.Repaint = [&](bool document) {
        if (document) area.InvalidateDocument();
    };
    area.resize(1920, 1080);
    area.show();
    QCoreApplication::processEvents();
    area.repaint();
    ctl.SetZoomMode(true);
    ctl.MouseDown(TMouseButton::Left, 100, 100, ssLeft);
    const int64_t draws = area.DocumentDraws();
    int i = 0;
    for (auto _ : state) {
        ctl.MouseMove(300 + i % 500, 200 + i % 300, ssLeft);
        area.repaint();
        ++i;
    }
    state.counters["document_draws"] = double(area.DocumentDraws() - draws);
}
BENCHMARK(BM_EditorOverlayUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
