/*
 * Connects Qt's paint and input events to the drawing controller. The document is drawn into
 * picture_ and kept there, so most overlay changes need only a copy of that image with the
 * simulation and feedback painted on top. Clearing valid_ or changing the widget size forces a new
 * document draw in paintEvent. Mouse events are reduced to pixel coordinates, a button and a shift
 * state before the controller sees them, and doubleClick_ links press, double click and release so
 * that one gesture does not count as two clicks.
 */
#include "editor/drawarea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "document/selkdocs.h"
#include "editor/drawctl.h"
#include "foundation/guarded.h"
#include "foundation/realwrld.h"

namespace kv {

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Returns false for buttons other than these three and leaves out unset, so callers must return
// before using it.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
    switch (b) {
        case Qt::LeftButton: out = TMouseButton::Left; return true;
        case Qt::RightButton: out = TMouseButton::Right; return true;
        case Qt::MiddleButton: out = TMouseButton::Middle; return true;
        default: return false;
    }
}

}  // namespace

void RenderDocument(TSelkDoc& doc, QImage& picture, TColor background) {
    picture.fill(ToQColor(background));
    TCanvas canvas(&picture);
    doc.Draw(canvas, picture.width(), picture.height());
}

TDrawArea::TDrawArea(TDrawController& controller, QWidget* parent) : QWidget(parent), ctl_(controller) {
    // Qt does not erase the widget before painting, so both paths of paintEvent must cover the
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt sends moves only while a button is held, and previews, hints and the
    // position display would stop following the free mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(50, 50);
}

void TDrawArea::InvalidateDocument() {
    valid_ = false;
    update();
}

void TDrawArea::SetBackground(TColor c) {
    background_ = c;
    InvalidateDocument();
}

void TDrawArea::resizeEvent(QResizeEvent*) { valid_ = false; }

void TDrawArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    TSelkDoc* doc = ctl_.Document();
    if (!doc || width() <= 0 || height() <= 0) {
        p.fillRect(rect(), ToQColor(background_));
        return;
    }
    Guarded(nullptr, true, [&] {
        // The size is compared as well, so the picture never gets stretched or leaves an edge
        // unpainted.
        if (!valid_ || picture_.size() != size()) {
            if (picture_.size() != size()) picture_ = QImage(size(), QImage::Format_RGB32);
            valid_ = true;  // a failing draw is not repeated at every paint
            ++documentDraws_;
            RenderDocument(*doc, picture_, background_);
        }
        p.drawImage(0, 0, picture_);
        // This canvas paints on the widget, not into picture_, so what is drawn through it
        // vanishes at the next paint and leaves the cached document untouched.
        TCanvas canvas(&p);
        if (DrawOver) DrawOver(canvas);
        ctl_.DrawFeedback(canvas);
    });
    // The painter is finished before the callback runs, so AfterPaint does not work under an open
    // painter on this widget.
    p.end();
    if (AfterPaint) Guarded(nullptr, true, [&] { AfterPaint(); });
}

void TDrawArea::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    doubleClick_ = false;
    const QPoint pt = e->position().toPoint();
    Guarded(nullptr, true, [&] { ctl_.MouseDown(b, pt.x(), pt.y(), ShiftOf(e->modifiers(), e->buttons())); });
}

void TDrawArea::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    Guarded(nullptr, true, [&] { ctl_.MouseMove(pt.x(), pt.y(), ShiftOf(e->modifiers(), e->buttons())); });
}

void TDrawArea::mouseReleaseEvent(QMouseEvent* e) {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint pt = e->position().toPoint();
    Guarded(nullptr, true, [&] {
        // On a release Qt's buttons() no longer contains the released button, so it is added back
        // for the controller.
        ctl_.MouseUp(b, pt.x(), pt.y(), ShiftOf(e->modifiers(), e->buttons() | e->button()));
        // A click is a left release inside the area (the second release of a
        // double click is not a second click).
        if (b == TMouseButton::Left && rect().contains(pt) && !doubleClick_) ctl_.Click();
    });
    doubleClick_ = false;
}

void TDrawArea::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Qt sends press, release, double click, release. The flag set here lasts until that last
    // release, which clears it after skipping Click.
    doubleClick_ = true;
    Guarded(nullptr, true, [&] { ctl_.DblClick(); });
}

void TDrawArea::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    Guarded(nullptr, true, [&] { ctl_.Wheel(delta, (e->modifiers() & Qt::ControlModifier) != 0); });
    e->accept();
}

}  // namespace kv
