/*
 * Maps a visible range start_..finish_ inside min_..max_ to a thumb a_..b_ in pixels, and turns
 * mouse input back into changes of that range. The range is the master state; Layout derives the
 * pixels, which hit testing and painting then use. A press either moves the range at once or
 * begins a drag, which MouseMove continues and MouseUp ends. Dragging fires OnZooming or
 * OnScrolling, and OnChanged reports a finished change. The widget supplies size, events and
 * repeat timer, and repaints when the logic asks for it.
 */
#include "editor/zoomler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kv {

namespace {

// Round half to even, as the layout of the thumb was defined with.
int RoundInt(double v) { return static_cast<int>(std::nearbyint(v)); }

constexpr int cArrow = 12;     // pixels of each arrow button with its gap
constexpr int cMinThumb = 30;  // the thumb never gets narrower
constexpr int cBand = 3;       // the active band starts this far in across

}  // namespace

// --- setters ----------------------------------------------------------------

void TZoomlerLogic::SetMin(double x) {
    // A value at or above max_ is pulled one minimum span below it: with max_ 100 and span_ 1, 120
    // becomes 99.
    min_ = x >= max_ ? max_ - span_ : x;
    if (!Loading) Layout();
}

void TZoomlerLogic::SetMax(double x) {
    max_ = x > min_ ? x : min_ + span_;
    if (!Loading) Layout();
}

void TZoomlerLogic::SetStart(double x) {
    // Kept below finish_ first, then not under min_: with 1..100 and finish_ 72, 80 becomes 71 and
    // -5 becomes 1.
    start_ = std::max(x >= finish_ ? finish_ - span_ : x, min_);
    if (!Loading) Layout();
}

void TZoomlerLogic::SetFinish(double x) {
    finish_ = std::min(x <= start_ ? start_ + span_ : x, max_);
    if (!Loading) Layout();
}

void TZoomlerLogic::SetLimits(double lo, double hi) {
    // Written as a negation so that NaN is refused too. start_ and finish_ are not adjusted to the
    // new limits.
    if (!(lo + span_ < hi)) return;
    min_ = lo;
    max_ = hi;
    Layout();
}

void TZoomlerLogic::SetRange(double start, double finish) {
    // Only the span is checked; the values are not clamped to min_ and max_.
    if (!(start + span_ < finish)) return;
    start_ = start;
    finish_ = finish;
    Layout();
}

void TZoomlerLogic::Reset() {
    start_ = min_;
    finish_ = max_;
    Layout();
}

void TZoomlerLogic::SetSize(int length, int extent) {
    length_ = length;
    extent_ = extent;
    Layout();
}

// --- geometry ---------------------------------------------------------------

double TZoomlerLogic::Scale() const {
    // Pixels per unit between the arrows: 200 pixels and 1..100 give 176 / 99, about 1.78. An
    // empty range gives 0, which MouseMove tests before dividing.
    const double range = max_ - min_;
    return range > 0 ? (length_ - 2 * cArrow) / range : 0;
}

// Each end is measured from its own side, so a range touching a limit meets the arrow exactly.
// With length 200, limits 1..100 and range 30..72, a is 52 + 12 = 64 and b is 200 - 50 - 12 = 138.
void TZoomlerLogic::Layout() {
    const double s = Scale();
    int a = RoundInt((start_ - min_) * s) + cArrow;
    int b = length_ - RoundInt(s * (max_ - finish_)) - cArrow;
    if (b - a < cMinThumb) {
        // The end that moved less since the last layout stays where it is.
        const int da = std::abs(a - a_), db = std::abs(b - b_);
        // Going from 30..72 to 40..42 gives a = 81 and b = 85, too narrow. a moved 17 pixels and b
        // 53, so a stays and b becomes 111. The first layout has no earlier position to compare
        // and also grows from a.
        if (!laidOut_ || da < db) {
            b = a + cMinThumb;
        } else if (db < da) {
            a = b - cMinThumb;
        } else {
            // Both ends moved equally, as in a symmetric zoom, so the previous thumb is kept.
            a = a_;
            b = b_;
        }
    }
    a_ = a;
    b_ = b;
    laidOut_ = true;
}

// With a thumb at 64..138 the start edge is 65..75, the body 76..126 and the end edge 127..137;
// pixels 64 and 138 hit nothing. Even the narrowest thumb of 30 pixels leaves 7 for the body.
TZoomlerLogic::TZone TZoomlerLogic::Zone(int x, int across) const {
    if (across < cBand || across > extent_ - cBand) return zNone;
    if (x >= 1 && x <= 11) return zArrowStart;
    if (x >= 12 && x <= a_ - 1) return zTrackBefore;
    if (x >= a_ + 1 && x <= a_ + 11) return zStartEdge;
    if (x >= a_ + 12 && x <= b_ - 12) return zBody;
    if (x >= b_ - 11 && x <= b_ - 1) return zEndEdge;
    if (x >= b_ + 1 && x <= length_ - 12) return zTrackAfter;
    if (x >= length_ - 11 && x <= length_ - 1) return zArrowEnd;
    return zNone;
}

TZoomlerLogic::TCursorKind TZoomlerLogic::CursorAt(int along, int across) const {
    switch (Zone(along, across)) {
        case zStartEdge:
        case zEndEdge: return TCursorKind::SizeAlong;
        case zBody: return TCursorKind::Hand;
        default: return TCursorKind::Default;
    }
}

// --- mouse ------------------------------------------------------------------

void TZoomlerLogic::Changed() {
    // The layout comes first so that a listener already reads the new thumb position.
    Layout();
    Fire(OnChanged);
}

// Answers true when the range was handled and needs painting; starting a drag moves nothing yet
// and answers false. The position is stored for MouseMove and for RepeatTick.
bool TZoomlerLogic::MouseDown(int p, int across) {
    downPos_ = p;
    downAcross_ = across;
    lastPos_ = p;
    switch (Zone(p, across)) {
        case zTrackBefore: {
            // Pages towards the click, in proportion to the room left before the thumb.
            const double d = (start_ - min_) / (a_ - 11) * (a_ - p);
            start_ -= d;
            finish_ -= d;
            Changed();
            return true;
        }
        case zTrackAfter: {
            const double d = (max_ - finish_) / (length_ - b_ - 11) * (p - b_);
            finish_ += d;
            start_ += d;
            Changed();
            return true;
        }
        case zStartEdge:
        case zEndEdge:
        case zBody: drag_ = Zone(p, across); return false;
        case zArrowStart: {
            // One minimum span per press, or less when the limit is nearer, so the width of the
            // range is kept.
            const double d = std::min(span_, start_ - min_);
            start_ -= d;
            finish_ -= d;
            arrowStartDown_ = true;
            repeat_ = true;
            Changed();
            return true;
        }
        case zArrowEnd: {
            const double d = std::min(span_, max_ - finish_);
            start_ += d;
            finish_ += d;
            arrowEndDown_ = true;
            repeat_ = true;
            Changed();
            return true;
        }
        default: return false;
    }
}

bool TZoomlerLogic::MouseMove(int p) {
    if (drag_ == zNone) return false;
    const double s = Scale();
    // Pixels moved since the last event, in units of the range: 16 pixels at about 1.78 make 9.
    const double e = s > 0 ? (p - lastPos_) / s : 0;
    if (drag_ == zStartEdge || drag_ == zEndEdge) {
        // Both ends move by the same amount in opposite directions, zooming about the centre: the
        // start edge dragged 9 units inwards turns 30..72 into 39..63.
        double ns = drag_ == zStartEdge ? start_ + e : start_ - e;
        double nf = drag_ == zStartEdge ? finish_ - e : finish_ + e;
        // Ends that would cross collapse around the old centre instead: 30..72 becomes 50..52.
        if (ns > nf) {
            const double mid = (start_ + finish_) / 2;
            ns = mid - span_;
            nf = mid + span_;
        }
        start_ = std::max(ns, min_);
        finish_ = std::min(nf, max_);
        Layout();
        Fire(OnZooming);
    } else {
        // Cut to the room left on that side, so scrolling never changes the width: at 72 of 100, a
        // pull of 40 moves by 28.
        double d = e;
        if (d >= 0)
            d = std::min(max_ - finish_, d);
        else
            d = std::max(min_ - start_, d);
        start_ += d;
        finish_ += d;
        Layout();
        Fire(OnScrolling);
    }
    lastPos_ = p;
    return true;
}

bool TZoomlerLogic::MouseUp() {
    repeat_ = false;
    arrowStartDown_ = arrowEndDown_ = false;
    const bool dragged = drag_ != zNone;
    // Cleared before the event, so a listener finds Dragging() false. Arrow and track presses have
    // already fired OnChanged and do not fire it again here.
    drag_ = zNone;
    if (dragged) Fire(OnChanged);
    return true;
}

bool TZoomlerLogic::DblClick() {
    if (!DblClkEnable) return false;
    // The same range as Reset, but this way fires OnChanged.
    start_ = min_;
    finish_ = max_;
    Changed();
    return true;
}

// Replays the stored press, which sets repeat_ again; only MouseUp ends the repetition.
bool TZoomlerLogic::RepeatTick() {
    if (!repeat_) return false;
    return MouseDown(downPos_, downAcross_);
}

// --- widget -----------------------------------------------------------------

TZoomler::TZoomler(QWidget* parent, TZoomlerLogic::TOrientation o) : QWidget(parent), timer_(new QTimer(this)) {
    logic_.Orientation = o;
    // Tells Qt not to erase the background first, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Delivers moves without a pressed button, which the cursor shape depends on.
    setMouseTracking(true);
    if (o == TZoomlerLogic::TOrientation::Horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The first tick comes after the 500 ms set in AfterDown; from then on they follow every
        // 50 ms.
        timer_->setInterval(50);
        if (logic_.RepeatTick()) update();
        if (!logic_.RepeatWanted()) timer_->stop();
    });
}

QSize TZoomler::sizeHint() const {
    return logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal ? QSize(200, 14) : QSize(14, 200);
}

int TZoomler::Along(const QPoint& p) const {
    return logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal ? p.x() : p.y();
}

int TZoomler::Across(const QPoint& p) const {
    return logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal ? p.y() : p.x();
}

// Passes the size on to the logic, with width and height swapped for a vertical ruler.
void TZoomler::resizeEvent(QResizeEvent*) {
    const bool h = logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal;
    logic_.SetSize(h ? width() : height(), h ? height() : width());
}

void TZoomler::AfterDown() {
    if (logic_.RepeatWanted() && !timer_->isActive()) timer_->start(500);
}

void TZoomler::mousePressEvent(QMouseEvent* e) {
    if (logic_.MouseDown(Along(e->position().toPoint()), Across(e->position().toPoint()))) update();
    AfterDown();
}

void TZoomler::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    switch (logic_.CursorAt(Along(p), Across(p))) {
        case TZoomlerLogic::TCursorKind::SizeAlong:
            setCursor(logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal ? Qt::SizeHorCursor
                                                                                      : Qt::SizeVerCursor);
            break;
        case TZoomlerLogic::TCursorKind::Hand: setCursor(Qt::PointingHandCursor); break;
        default: unsetCursor();
    }
    if (logic_.MouseMove(Along(p))) update();
}

void TZoomler::mouseReleaseEvent(QMouseEvent*) {
    // Stopped before the logic is released, and repainted in any case so that a pressed arrow
    // shows raised again.
    timer_->stop();
    logic_.MouseUp();
    update();
}

void TZoomler::mouseDoubleClickEvent(QMouseEvent*) {
    if (logic_.DblClick()) update();
}

void TZoomler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool h = logic_.Orientation == TZoomlerLogic::TOrientation::Horizontal;
    // Paint in the horizontal frame; a vertical ruler swaps the axes.
    if (!h) {
        p.translate(0, 0);
        // Maps (x, y) to (y, x), so the arrow corner (9, 3) is painted at (3, 9) on a vertical
        // ruler.
        p.setTransform(QTransform(0, 1, 1, 0, 0, 0));
    }
    const int len = logic_.Length(), ext = logic_.Extent();
    const QColor silver(192, 192, 192), white(255, 255, 255), dark(64, 64, 64), grey(128, 128, 128);
    // Corners are inclusive. A raised frame is light at the top and left and dark at the bottom
    // and right; a sunken one is the reverse.
    auto frame3d = [&](int x0, int y0, int x1, int y1, bool raised, bool fill) {
        if (fill) p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), silver);
        p.setPen(raised ? white : dark);
        p.drawLine(x0, y0, x1, y0);
        p.drawLine(x0, y0, x0, y1);
        p.setPen(raised ? dark : white);
        p.drawLine(x0, y1, x1, y1);
        p.drawLine(x1, y0, x1, y1);
    };
    p.fillRect(QRect(0, 0, len, ext), QColor(0xE0, 0xE0, 0xE0));  // 14737632
    frame3d(0, 0, len - 1, ext - 1, false, false);
    const int a = logic_.A(), b = logic_.B();
    frame3d(a, 2, b, ext - 3, true, true);
    // Needs more than 20 pixels between a and b; before the first layout both are 0 and the inner
    // frame is left out.
    if (b - 10 > a + 10) frame3d(a + 10, 3, b - 10, ext - 4, false, false);
    frame3d(1, 2, 11, ext - 3, !logic_.ArrowStartDown(), true);
    frame3d(len - 11, 2, len - 2, ext - 3, !logic_.ArrowEndDown(), true);
    p.setPen(grey);
    p.drawLine(a + 5, 3, a + 5, ext - 4);
    p.drawLine(b - 5, 3, b - 5, ext - 4);
    p.setBrush(grey);
    const int mid = ext / 2;
    const QPoint left[3] = {{9, 3}, {9, ext - 4}, {2, mid}};
    const QPoint right[3] = {{len - 10, 3}, {len - 10, ext - 4}, {len - 3, mid}};
    p.drawPolygon(left, 3);
    p.drawPolygon(right, 3);
}

}  // namespace kv
