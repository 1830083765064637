/*
 * Keeps a world view zoomed to the machine's table and paints the table into it in layers, on a
 * canvas lent for one painting. FitTable works out the table rectangle and ZoomTable applies it,
 * so a new machine needs them in that order. Hit tests and drag targets use the same rectangle and
 * the places' stops, in world coordinates. Documents paint through views of their own, which the
 * hooks set in Show match to this one. Changed options and highlights only ask for a new painting
 * through OnRepaint. Rows count from 1, and 0 stands for no row.
 */
#include "operator/joblist/tablepicture.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/placement.h"
#include "document/selkdocs.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/speech.h"
#include "foundation/realwrld.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/joblist/jobplaces.h"
#include "operator/modules/dconsolemodule.h"

namespace kv {

namespace {

// The table picture shows the table rectangle enlarged by this factor.
constexpr Extended kTableZoom = 1.25L;
// A point lies in a panel box when it is this close to it (mm).
constexpr Extended kBoxEps = 0.001L;

// Stop marker: circle radius and cross half length in pixels.
constexpr int kMarkerRadius = 5;
// One more than the radius, so the arms of the cross stick out past the circle.
constexpr int kMarkerCross = 6;
// The pen that crosses out a panel its place cannot make (pixels).
constexpr int kProblemPen = 3;

// The panel's box at the stop, where the document draws it (its placement offset).
TFRect PlacedBox(const TEdgeRec& stop, TItemPanel& p) {
    TFRect box;
    box.P0 = PlacementOffset(stop.Pos, stop.EdgeX, stop.EdgeY, p.GetOX(), p.GetOY(), p.GetDX(), p.GetDY());
    // The box is flat, both corners having the z of P0. With P0 at (100, 50), a panel of 600 by
    // 400 reaches to (700, 450).
    box.P1 = Vektor(box.P0.x + p.GetDX(), box.P0.y + p.GetDY(), box.P0.z);
    NormalizeFRect(box);
    return box;
}

}  // namespace

TTablePicture::TTablePicture(TJobPlaces& places, TConsoleModule* consoles)
    : places_(places),
      consoles_(consoles),
      view_(std::make_unique<TRealWorld>()),
      toolHead_(std::make_unique<TToolDraw>()),
      labels_(std::make_unique<TLabelLayout>()) {
    view_->MirrorY = true;
    // The tool head gets a bare pointer; view_ is declared before toolHead_ in the class and so is
    // destroyed after it.
    toolHead_->SetWorld(view_.get());
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their full definitions.
TTablePicture::~TTablePicture() = default;

void TTablePicture::Repaint() {
    if (OnRepaint) OnRepaint();
}

void TTablePicture::FitTable(TMachine* m) {
    // Cleared first: without a machine the rectangle stays empty, and ZoomTable then leaves the
    // view as it is.
    tableRect_ = TFRect{};
    if (!m || !m->Def()) {
        toolHead_->SetMachine(nullptr);
        return;
    }
    toolHead_->SetMachine(m);
    TMaschDef& def = *m->Def();
    TFRect r{def.MinP, def.MaxP};
    NormalizeFRect(r);
    // Only ever widens r, and relies on P0 holding the smaller values. A range of 0 to 3000 in x
    // with a stop at -20 becomes -20 to 3000.
    auto extend = [&](const TVektor& p) {
        r.P0.x = std::min(r.P0.x, p.x);
        r.P0.y = std::min(r.P0.y, p.y);
        r.P1.x = std::max(r.P1.x, p.x);
        r.P1.y = std::max(r.P1.y, p.y);
    };
    // Hidden and unnamed fields count as well, though PaintTable skips them, so the zoom does not
    // depend on which fields are shown.
    for (int f = 1; f <= 4; ++f) {
        const TFieldRec field = def.GetField(f);
        extend(field.Min);
        extend(field.Max);
    }
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) extend(places_.GetPlace(row)->Edge.Pos);
    tableRect_ = r;
}

void TTablePicture::ZoomTable() {
    // A copy, because scaling tableRect_ itself would enlarge it again on each call: 1.25, then
    // 1.5625 times.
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

void TTablePicture::SetScreenSize(int width, int height) {
    view_->SetScreenSize(std::max(1, width), std::max(1, height));
    ZoomTable();
}

void TTablePicture::Show(TSelkDoc* doc) {
    // Both hooks hold this object by pointer, so they must not run once the picture is gone.
    doc->OnDisplayChanged = Spoken([this](TObject*) { Repaint(); });
    doc->OnCalcScale = Spoken([this](TObject*, TRealWorld& view, const TFRect&) {
        view.MirrorY = view_->MirrorY;
        view.SetScreenSize(std::max(1, view_->GetWidth()), std::max(1, view_->GetHeight()));
        view.SetFullRect(view_->FullRect);
        // The current section is copied as well as the full one, so panels line up with the table
        // at whatever zoom the view has.
        view.SetWorldRect(view_->WorldRect);
        // the document's texts take their place among the picture's labels
        view.Labels = view_->Labels;
    });
}

// --- hit tests ------------------------------------------------------------------------------------

bool TTablePicture::PanelBox(int row, TFRect& box) {
    // On false the box is left untouched, so callers must test the result before they use it.
    TSelkDoc* doc = places_.GetDocument(row);
    if (!doc || !doc->ItemPanel()) return false;
    box = PlacedBox(places_.GetPlace(row)->Edge, *doc->ItemPanel());
    return true;
}

int TTablePicture::PlaceAtPoint(const TVektor& p) {
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TFRect box;
        if (PanelBox(row, box) && InRect(p, box.P0, box.P1, kBoxEps)) return row;
    }
    return 0;
}

int TTablePicture::NearestPlace(const TVektor& p) {
    if (places_.GetPlaceCount() == 0 || !InRect(p, tableRect_.P0, tableRect_.P1, kBoxEps)) return 0;
    int best = 0;
    Extended bestDist = 0;
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        const Extended d = Abstand(p, places_.GetPlace(row)->Edge.Pos);
        // The strict comparison keeps the earlier row on a tie: distances of 40, 25 and 25 give
        // row 2.
        if (best == 0 || d < bestDist) {
            best = row;
            bestDist = d;
        }
    }
    return best;
}

// --- options ----------------------------------------------------------------------------------------

void TTablePicture::SetShowCupPositions(bool on) {
    showCups_ = on;
    Repaint();
}

void TTablePicture::SetShowGrid(bool on) {
    showGrid_ = on;
    Repaint();
}

bool TTablePicture::GridDefined() const {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return false;
    const TGridRec& g = m->Def()->Grid();
    // Steps may be negative, since PaintGrid takes their absolute value, but a zero step or an
    // area without width or height is no grid.
    return g.RefEdge > 0 && g.DistX != 0 && g.DistY != 0 && g.P1.x != g.P2.x && g.P1.y != g.P2.y;
}

void TTablePicture::SetShowToolHead(bool on) {
    // A repeated call must stop here, or BeginUpdate and EndUpdate would no longer alternate and
    // the tool head's counter would drift.
    if (on == showToolHead_) return;
    showToolHead_ = on;
    // The head is drawn with the picture; its own counter only says whether.
    if (on)
        toolHead_->EndUpdate();
    else
        toolHead_->BeginUpdate();
    Repaint();
}

// --- painting ---------------------------------------------------------------------------------------

QImage TTablePicture::RenderTable(int width, int height) {
    // At least one pixel each way, as a QImage without area is null and cannot be painted on.
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    img.fill(ToQColor(Colors.BackGround));
    TCanvas canvas(&img);
    PaintTable(canvas, img.width(), img.height());
    return img;
}

// Later layers cover earlier ones: background, fields, stop contours and markers, then panels,
// consoles, crossed-out places, grid and tool head. The drag highlight comes last because it
// inverts what is already there.
void TTablePicture::PaintTable(TCanvas& canvas, int width, int height) {
    TRealWorld& v = *view_;
    v.SetCanvas(&canvas);
    labels_->Clear();
    v.Labels = labels_.get();
    // Runs on every way out, exceptions included. The canvas is the caller's, and the documents'
    // views may have picked up the labels pointer through the hook from Show. The texts themselves
    // stay in labels_ for Labels().
    TScopeExit reset([this, &v] {
        v.SetCanvas(nullptr);
        v.Labels = nullptr;
        for (int row = 1; row <= places_.GetPlaceCount(); ++row)
            if (TSelkDoc* doc = places_.GetDocument(row); doc && doc->RealWorld()) doc->RealWorld()->Labels = nullptr;
    });
    // Zooms anew only when the size has changed, so an ordinary repaint keeps the zoom the view
    // has.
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
        for (int row = 1; row <= places_.GetPlaceCount(); ++row)
            if (const TEdgeRec& e = places_.GetPlace(row)->Edge; e.Kontur) e.Kontur->Draw(v);
        PaintMarkers(canvas);
    }
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TSelkDoc* doc = places_.GetDocument(row);
        if (!doc) continue;
        // Each document has a guard of its own, so trouble with one panel is kept apart from the
        // others. The scale is worked out before drawing, to bring the document's view in line
        // with this one.
        Guarded("Draw", false, [&] {
            doc->CalcScale();
            doc->Draw(canvas, width, height);
        });
    }
    // Set again after the documents have drawn, so the layers that follow do not depend on what
    // they left behind.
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

void TTablePicture::PaintMarkers(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        const TEdgeRec& e = places_.GetPlace(row)->Edge;
        if (!e.Visible) continue;
        TPoint s;
        if (!view_->WorldToScreen(e.Pos, s)) continue;
        const QColor c = row == dragHighlight_ ? Qt::white : Qt::black;
        p->save();
        // Set explicitly, so the marker's colours do not depend on the mode the canvas last drew
        // in.
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(c, 1));
        p->setBrush(c);
        const QRect circle(s.X - kMarkerRadius, s.Y - kMarkerRadius, 2 * kMarkerRadius, 2 * kMarkerRadius);
        // Quarter pies upper right and lower left.
        p->drawPie(circle, 0 * 16, 90 * 16);
        // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock,
        // so this pie runs from 180 to 270 degrees.
        p->drawPie(circle, 180 * 16, 90 * 16);
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(circle);
        p->drawLine(s.X - kMarkerCross, s.Y, s.X + kMarkerCross, s.Y);
        p->drawLine(s.X, s.Y - kMarkerCross, s.X, s.Y + kMarkerCross);
        p->restore();
    }
}

// A panel that cannot be made on its place is crossed out there.
void TTablePicture::PaintPlaceProblems(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TFRect box;
        // most places have no problem: that is asked before the panel's box is reckoned
        if (places_.PlaceProblem(row).empty() || !PanelBox(row, box)) continue;
        TPoint a, b;
        if (!view_->WorldToScreen(box.P0, a) || !view_->WorldToScreen(box.P1, b)) continue;
        // The view mirrors y, so P0 may land below P1 on the screen; the corners are put in order
        // before the diagonals are taken from them.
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

void TTablePicture::PaintGrid(TCanvas& canvas) {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return;
    TMaschDef& def = *m->Def();
    const TGridRec& g = def.Grid();
    if (g.RefEdge < 1 || g.RefEdge > def.EdgeCount() || g.DistX == 0 || g.DistY == 0) return;
    const TVektor ref = def.GetEdge(g.RefEdge).Pos;
    // The grid's corners are relative to the reference edge and may come in either order. An edge
    // at x = 100 with corners at 400 and -50 gives a range of 50 to 500.
    const Extended x0 = ref.x + std::min(g.P1.x, g.P2.x), x1 = ref.x + std::max(g.P1.x, g.P2.x);
    const Extended y0 = ref.y + std::min(g.P1.y, g.P2.y), y1 = ref.y + std::max(g.P1.y, g.P2.y);
    const TPen saved = canvas.Pen;
    auto colour = [](int k, int mod) { return mod >= 1 && k % mod == 0 ? Colors.Grid2 : Colors.Grid1; };
    // The loop below needs positive steps, as dir alone sets the direction. A zero step, refused
    // above, would never leave the range.
    const Extended dx = std::fabs(g.DistX), dy = std::fabs(g.DistY);
    // The lines of one direction: from the reference both ways, every step, within lo..hi.
    auto lines = [&](Extended from, Extended step, Extended lo, Extended hi, int mod, auto&& line) {
        // The way back starts at 1, so the reference line is not drawn twice.
        for (int dir : {1, -1})
            for (int k = dir == 1 ? 0 : 1;; ++k) {
                // Reckoned from k each time rather than summed up, so rounding errors do not grow
                // with the number of lines.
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

void TTablePicture::PaintDragHighlight(TCanvas& canvas) {
    if (!dragDoc_ || dragHighlight_ < 1 || dragHighlight_ > places_.GetPlaceCount() || !dragDoc_->ItemPanel()) return;
    // The outline has the size of the dragged panel, placed at the target's stop, whatever panel
    // lies there now.
    TFRect box = PlacedBox(places_.GetPlace(dragHighlight_)->Edge, *dragDoc_->ItemPanel());
    TKontur k;
    const TVektor a = box.P0, c = box.P1, b{c.x, a.y, 0}, d{a.x, c.y, 0};
    k.AddElement(new TGerade(a, b, clNone, psSolid));
    k.AddElement(new TGerade(b, c, clNone, psSolid));
    k.AddElement(new TGerade(c, d, clNone, psSolid));
    k.AddElement(new TGerade(d, a, clNone, psSolid));
    const TPen saved = canvas.Pen;
    // With pmNotXor a black pen inverts the pixels beneath it, so the outline shows on light and
    // dark ground alike.
    canvas.Pen = TPen{clBlack, 1, psSolid, pmNotXor};
    DrawKonturReversible(*view_, k);
    canvas.Pen = saved;
}

// --- a panel dragged onto the table -----------------------------------------------------------

void TTablePicture::BeginDragPreview(TSelkDoc* preview) {
    dragDoc_ = preview && !preview->Files().AktFile().empty() ? preview : nullptr;
    // Decides what a drop off the table means: DragTarget refuses it for a preview and returns 0,
    // removal, for a placed panel.
    fromPreview_ = dragDoc_ != nullptr;
}

void TTablePicture::BeginDragPlaced(TSelkDoc* doc) {
    dragDoc_ = nullptr;
    fromPreview_ = false;
    // Tag is taken as the document's row, but only believed when that row really holds this
    // document.
    if (!doc || doc->Tag < 1 || doc->Tag > places_.GetPlaceCount() || places_.GetDocument(doc->Tag) != doc) return;
    if (places_.CanEditPlace(doc->Tag)) dragDoc_ = doc;
}

void TTablePicture::SetDragHighlight(int row) {
    if (row == dragHighlight_) return;
    dragHighlight_ = row;
    Repaint();
}

int TTablePicture::DragTarget(const TVektor& p) {
    if (!dragDoc_) return -1;
    // The nearest stop counts, not the panel under the point, so empty places can be targets too.
    const int row = NearestPlace(p);
    if (row == 0) return fromPreview_ ? -1 : 0;
    return places_.CanEditPlace(row) ? row : -1;
}

// For a target already known as a row. Removal is no answer here: row 0 is refused like one out of
// range.
int TTablePicture::DragTargetRow(int row) {
    if (!dragDoc_ || row <= 0 || row > places_.GetPlaceCount()) return -1;
    return places_.CanEditPlace(row) ? row : -1;
}

bool TTablePicture::DragCanLand(Qt::DropActions actions) {
    if (!dragDoc_) return false;
    if (!fromPreview_ && (actions & Qt::LinkAction)) return true;
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if (DragTargetRow(row) > 0) return true;
    return false;
}

void TTablePicture::EndDrag() {
    dragDoc_ = nullptr;
    fromPreview_ = false;
    // Set directly rather than through SetDragHighlight, which would return without a repaint when
    // nothing was highlighted.
    dragHighlight_ = 0;
    Repaint();
}

void TTablePicture::Forget(TSelkDoc* doc) {
    // Clearing the pointer is enough to refuse further targets and leave out the outline; the
    // highlighted row stays set until it is changed or EndDrag clears it.
    if (doc && dragDoc_ == doc) dragDoc_ = nullptr;
}

}  // namespace kv
