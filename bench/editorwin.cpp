// The editor's drawing area on a panel of 5,000 items (drillings, hole rows,
// contours of lines and arcs, pockets, grooves, texts) in a 1,920 x 1,080
// area: a full redraw of the document picture (target 16 ms, one frame), and
// an overlay update (a rubber band moved) that paints the cached picture
// without drawing the document again; and the full redraw of 5,000 and 20,000
// items against plain QPainter drawing the same shapes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>

#include "bench/panel5000.h"
#include "bench/shaperecorder.h"
#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/drawctl.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "items/typeitem.h"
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

// One program of `items` items: the benchmark panel's items, as often as needed.
std::unique_ptr<TSelkDoc> DocumentOf(int items) {
    auto doc = std::make_unique<TSelkDoc>();
    auto root = bench::Panel5000();
    for (int i = 1; i < items / 5000; ++i) {
        auto more = bench::Panel5000();
        root->TakeElements(more.get(), {}, {});
    }
    doc->SetItemPlatte(std::move(root));
    doc->PanelChanged();
    return doc;
}

// Each round draws the document as the editor does, then replays with plain
// QPainter the shapes that drawing made: ratio is the editor's time over
// QPainter's (the goal is at most 1.2).
void BM_EditorRedrawOverQPainter(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    EnsureWidgets();
    DemoFolder demo;
    auto doc = DocumentOf(static_cast<int>(state.range(0)));
    QImage picture(1920, 1080, QImage::Format_RGB32);
    RenderDocument(*doc, picture, Colors.BackGround);  // glyph outlines read once
    bench::TShapeRecorder recorder(1920, 1080);
    {
        TCanvas canvas(&recorder);
        doc->Draw(canvas, 1920, 1080);
    }
    QImage plain(1920, 1080, QImage::Format_RGB32);
    Clock::duration editor{}, qpainter{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RenderDocument(*doc, picture, Colors.BackGround);
        const auto t1 = Clock::now();
        plain.fill(ToQColor(Colors.BackGround));
        {
            QPainter p(&plain);
            recorder.Replay(p);
        }
        const auto t2 = Clock::now();
        editor += t1 - t0;
        qpainter += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double e = std::chrono::duration<double, std::milli>(editor).count() / n;
    const double q = std::chrono::duration<double, std::milli>(qpainter).count() / n;
    state.counters["editor_ms"] = e;
    state.counters["qpainter_ms"] = q;
    state.counters["ratio"] = q > 0 ? e / q : 0;
    state.counters["shapes"] = static_cast<double>(recorder.shapes.size());
}
BENCHMARK(BM_EditorRedrawOverQPainter)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
