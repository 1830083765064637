// The job list's table picture: its zoom, the hit tests that find a place
// under a point, and the painting of panels, markers, the grid and the drag
// highlight.
#include "operator/joblist/joblists2.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/placement.h"
#include "document/selkdocs.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/modules/dconsolemodule.h"

namespace kv {

namespace {

// The table picture shows the table rectangle enlarged by this factor.
constexpr Extended kTableZoom = 1.25L;
// A point lies in a panel box when it is this close to it (mm).
constexpr Extended kBoxEps = 0.001L;

// Stop marker: circle radius and cross half length in pixels.
constexpr int kMarkerRadius = 5;
constexpr int kMarkerCross = 6;
// The pen that crosses out a panel its place cannot make (pixels).
constexpr int kProblemPen = 3;

// The panel's box at the stop, where the document draws it (its placement offset).
TFRect PlacedBox(const TEdgeRec& stop, TItemPanel& p) {
    TFRect box;
    box.P0 = PlacementOffset(stop.Pos, stop.EdgeX, stop.EdgeY, p.GetOX(), p.GetOY(), p.GetDX(), p.GetDY());
    box.P1 = Vektor(box.P0.x + p.GetDX(), box.P0.y + p.GetDY(), box.P0.z);
    NormalizeFRect(box);
    return box;
}

}  // namespace

void TJobListForm2::ZoomTable() {
    TFRect r = tableRect_;
    if (IsNull(r.P1.x - r.P0.x) || IsNull(r.P1.y - r.P0.y)) return;
    ScaleFRect(r, kTableZoom);
    try {
        view_->SetFullRect(r);
        view_->ZoomFull();
    } catch (const ERealWorldError&) {
        // a table too small to show keeps the previous zoom
    }
}

// --- the table picture ----------------------------------------------------------------------------

bool TJobListForm2::PanelBox(int row, TFRect& box) {
    TSelkDoc* doc = GetDocument(row);
    if (!doc || !doc->ItemPanel()) return false;
    box = PlacedBox(Row(row).Place->Edge, *doc->ItemPanel());
    return true;
}

int TJobListForm2::PlaceAtPoint(const TVektor& p) {
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TFRect box;
        if (PanelBox(row, box) && InRect(p, box.P0, box.P1, kBoxEps)) return row;
    }
    return 0;
}

int TJobListForm2::NearestPlace(const TVektor& p) {
    if (GetPlaceCount() == 0 || !InRect(p, tableRect_.P0, tableRect_.P1, kBoxEps)) return 0;
    int best = 0;
    Extended bestDist = 0;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        const Extended d = Abstand(p, Row(row).Place->Edge.Pos);
        if (best == 0 || d < bestDist) {
            best = row;
            bestDist = d;
        }
    }
    return best;
}

void TJobListForm2::SelectDocument(TSelkDoc* doc) {
    if (doc == current_) return;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(false);
    current_ = doc;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(true);
    if (current_ && current_->Tag >= 1 && current_->Tag <= GetPlaceCount())
        grid_->setCurrentCell(current_->Tag - 1, grid_->currentColumn() < 0 ? jcName : grid_->currentColumn());
    Repaint();
}

QImage TJobListForm2::RenderTable(int width, int height) {
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    img.fill(ToQColor(Colors.BackGround));
    TCanvas canvas(&img);
    PaintTable(canvas, img.width(), img.height());
    return img;
}

void TJobListForm2::PaintTable(TCanvas& canvas, int width, int height) {
    TRealWorld& v = *view_;
    v.SetCanvas(&canvas);
    TScopeExit reset([&v] { v.SetCanvas(nullptr); });
    if (v.GetWidth() != width || v.GetHeight() != height) {
        v.SetScreenSize(width, height);
        ZoomTable();
    }
    canvas.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    canvas.Brush.Style = bsClear;
    TMachine* m = CurrentMachine();
    if (m && m->Def()) {
        TMaschDef& def = *m->Def();
        if (TPicture back = def.GetBackImage()) back->Draw(v);
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            if (field.Name.empty() || !field.Visible) continue;
            v.Rectangle(TFRect{field.Min, field.Max});
        }
        for (TRow& r : rows_)
            if (r.Place->Edge.Kontur) r.Place->Edge.Kontur->Draw(v);
        PaintMarkers(canvas);
    }
    for (TRow& r : rows_) {
        if (!r.Doc) continue;
        Guarded("Draw", false, [&] {
            r.Doc->CalcScale();
            r.Doc->Draw(canvas, width, height);
        });
    }
    v.SetCanvas(&canvas);
    if (consoles_) {
        canvas.Pen = TPen{clBlack, 1, psSolid, pmCopy};
        consoles_->Draw(v, showCups_);
    }
    PaintPlaceProblems(canvas);
    if (showGrid_) PaintGrid(canvas);
    if (showToolHead_) {
        toolHead_->SetWorld(&v);
        toolHead_->Draw(false);
    }
    PaintDragHighlight(canvas);
}

void TJobListForm2::PaintMarkers(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        const TEdgeRec& e = Row(row).Place->Edge;
        if (!e.Visible) continue;
        TPoint s;
        if (!view_->WorldToScreen(e.Pos, s)) continue;
        const QColor c = row == dragHighlight_ ? Qt::white : Qt::black;
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(c, 1));
        p->setBrush(c);
        const QRect circle(s.X - kMarkerRadius, s.Y - kMarkerRadius, 2 * kMarkerRadius, 2 * kMarkerRadius);
        // Quarter pies upper right and lower left.
        p->drawPie(circle, 0 * 16, 90 * 16);
        p->drawPie(circle, 180 * 16, 90 * 16);
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(circle);
        p->drawLine(s.X - kMarkerCross, s.Y, s.X + kMarkerCross, s.Y);
        p->drawLine(s.X, s.Y - kMarkerCross, s.X, s.Y + kMarkerCross);
        p->restore();
    }
}

// A panel that cannot be made on its place is crossed out there.
void TJobListForm2::PaintPlaceProblems(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TFRect box;
        if (!PanelBox(row, box) || PlaceProblem(row).empty()) continue;
        TPoint a, b;
        if (!view_->WorldToScreen(box.P0, a) || !view_->WorldToScreen(box.P1, b)) continue;
        const QRect r = QRect(QPoint(a.X, a.Y), QPoint(b.X, b.Y)).normalized();
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(Qt::red, kProblemPen));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r);
        p->drawLine(r.topLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomLeft());
        p->restore();
    }
}

void TJobListForm2::PaintGrid(TCanvas& canvas) {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return;
    TMaschDef& def = *m->Def();
    const TGridRec& g = def.Grid();
    if (g.RefEdge < 1 || g.RefEdge > def.EdgeCount() || g.DistX == 0 || g.DistY == 0) return;
    const TVektor ref = def.GetEdge(g.RefEdge).Pos;
    const Extended x0 = ref.x + std::min(g.P1.x, g.P2.x), x1 = ref.x + std::max(g.P1.x, g.P2.x);
    const Extended y0 = ref.y + std::min(g.P1.y, g.P2.y), y1 = ref.y + std::max(g.P1.y, g.P2.y);
    const TPen saved = canvas.Pen;
    auto colour = [](int k, int mod) { return mod >= 1 && k % mod == 0 ? Colors.Grid2 : Colors.Grid1; };
    const Extended dx = std::fabs(g.DistX), dy = std::fabs(g.DistY);
    // The lines of one direction: from the reference both ways, every step, within lo..hi.
    auto lines = [&](Extended from, Extended step, Extended lo, Extended hi, int mod, auto&& line) {
        for (int dir : {1, -1})
            for (int k = dir == 1 ? 0 : 1;; ++k) {
                const Extended v = from + dir * k * step;
                if (v < lo - kBoxEps || v > hi + kBoxEps) {
                    if ((dir == 1 && v > hi) || (dir == -1 && v < lo)) break;
                    continue;
                }
                canvas.Pen = TPen{colour(k, mod), 1, psSolid, pmCopy};
                line(v);
            }
    };
    lines(ref.x, dx, x0, x1, g.ModX, [&](Extended x) { view_->Line(TVektor{x, y0, 0}, TVektor{x, y1, 0}); });
    lines(ref.y, dy, y0, y1, g.ModY, [&](Extended y) { view_->Line(TVektor{x0, y, 0}, TVektor{x1, y, 0}); });
    canvas.Pen = saved;
}

void TJobListForm2::PaintDragHighlight(TCanvas& canvas) {
    if (!dragDoc_ || dragHighlight_ < 1 || dragHighlight_ > GetPlaceCount() || !dragDoc_->ItemPanel()) return;
    TFRect box = PlacedBox(Row(dragHighlight_).Place->Edge, *dragDoc_->ItemPanel());
    TKontur k;
    const TVektor a = box.P0, c = box.P1, b{c.x, a.y, 0}, d{a.x, c.y, 0};
    k.AddElement(new TGerade(a, b, clNone, psSolid));
    k.AddElement(new TGerade(b, c, clNone, psSolid));
    k.AddElement(new TGerade(c, d, clNone, psSolid));
    k.AddElement(new TGerade(d, a, clNone, psSolid));
    const TPen saved = canvas.Pen;
    canvas.Pen = TPen{clBlack, 1, psSolid, pmNotXor};
    DrawKonturReversible(*view_, k);
    canvas.Pen = saved;
}

// The projector follows the picture; a burst of repaints sends it once.
void TJobListForm2::Repaint() {
    if (pbMain_) pbMain_->update();
    if (laserQueued_ || destroying_ || !CurrentZLaserModul()->GetConnected()) return;
    laserQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        laserQueued_ = false;
        Guarded("RefreshLaser", false, [this] { RefreshLaser(); });
    });
}

void TJobListForm2::RepaintPreview() {
    if (pbPreview_) pbPreview_->update();
}

// The table picture: a press selects the panel under it and may start its
// drag, a double click edits it; drags over it go to PictureDragEvent.
bool TJobListForm2::PictureEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        TVektor w;
        view_->ScreenToWorld(TPoint{int(me->position().x()), int(me->position().y())}, w);
        const int row = PlaceAtPoint(w);
        SelectDocument(row ? GetDocument(row) : nullptr);
        pressOn_ = pbMain_;
        pressPos_ = me->position().toPoint();
        if (current_) BeginDragPlaced(current_);
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        // the drag begins after the usual threshold
        if (dragDoc_ && pressOn_ == pbMain_ && (me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            pressOn_ = nullptr;
            StartDrag(pbMain_, Qt::MoveAction | Qt::LinkAction);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressOn_ = nullptr;
        return false;
    case QEvent::MouseButtonDblClick:
        EditDocument(current_);
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return PictureDragEvent(event);
    case QEvent::Resize:
        view_->SetScreenSize(std::max(1, pbMain_->width()), std::max(1, pbMain_->height()));
        ZoomTable();
        if (shown_ && (pendingSizes_[0] >= 0 || pendingSizes_[1] >= 0 || pendingSizes_[2] >= 0))
            ApplyPanelSizes();
        return false;
    default:
        return false;
    }
}

// The preview: a double click edits the file shown.
bool TJobListForm2::PreviewEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) EditDocument(preview_.get());
    return false;
}

}  // namespace kv
