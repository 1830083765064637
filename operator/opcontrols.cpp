/*
 * Implements a tool button with group latching, a round lamp, and small pictures painted in code
 * on a transparent 24 by 24 canvas. A click reaches the latch through nextCheckState, code reaches
 * it through SetDown, and both call ReleaseGroup before they set a button down. The lamp's setters
 * store a value and ask for a repaint, and its paintEvent draws from the stored values. The
 * picture functions keep no state and paint a new pixmap at each call.
 */
#include "operator/opcontrols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kv {

// --- TSoftKeyButton -------------------------------------------------------------------

TSoftKeyButton::TSoftKeyButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click must not take the keyboard focus away from the field the user is working in.
    setFocusPolicy(Qt::NoFocus);
}

void TSoftKeyButton::SetGroupIndex(int group) {
    groupIndex_ = group < 0 ? 0 : group;
    if (groupIndex_ == 0) {
        // Unchecked while still checkable, because Qt ignores setChecked on a button that is not
        // checkable.
        setChecked(false);
        setCheckable(false);
    } else {
        setCheckable(true);
    }
}

// AllowAllUp is not asked here: code may release the last down button of a group even where a
// click may not.
void TSoftKeyButton::SetDown(bool down) {
    if (groupIndex_ == 0) return;
    if (down) ReleaseGroup();
    setChecked(down);
}

void TSoftKeyButton::ReleaseGroup() {
    if (!parentWidget()) return;
    // our classes carry no meta-object: findChildren<T> would take any widget
    for (QWidget* w : parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* b = dynamic_cast<TSoftKeyButton*>(w);
        if (b && b != this && b->groupIndex_ == groupIndex_ && b->isChecked()) b->setChecked(false);
    }
}

// Qt calls this for a click in place of its plain toggle, before it emits clicked. Returning
// without a change therefore keeps the down state, but the click is still reported. With
// AllowAllUp false, a click on the down button leaves it down.
void TSoftKeyButton::nextCheckState() {
    if (groupIndex_ == 0 || !LatchOnClick) return;
    if (isChecked()) {
        if (AllowAllUp) setChecked(false);
        return;
    }
    ReleaseGroup();
    setChecked(true);
}

void TSoftKeyButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // Accepted even without a handler, so the press does not travel on to the parent widget;
        // the base class never sees it and no latch changes.
        e->accept();
        if (OnRightClick && isEnabled()) OnRightClick();
        return;
    }
    QToolButton::mousePressEvent(e);
}

void TSoftKeyButton::SetElliptic(bool on) {
    elliptic_ = on;
    if (on) setMask(QRegion(rect(), QRegion::Ellipse));
    else clearMask();
    update();
}

void TSoftKeyButton::resizeEvent(QResizeEvent* e) {
    QToolButton::resizeEvent(e);
    // The mask is a fixed region and does not follow the widget, so it is cut anew for each size.
    if (elliptic_) setMask(QRegion(rect(), QRegion::Ellipse));
}

// A style's square frame cut by the mask leaves stray corners: an elliptic
// button draws its own face, border and text.
void TSoftKeyButton::paintEvent(QPaintEvent* e) {
    if (!elliptic_) {
        QToolButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown() || isChecked();
    QColor face = palette().color(QPalette::Button);
    // Pressed wins over hover, so a latched button stays dark under the mouse.
    if (pressed) face = face.darker(125);
    else if (underMouse() && isEnabled()) face = face.lighter(108);
    // Half a pixel off each side keeps a one pixel border inside the widget: 40 by 20 becomes 39
    // by 19, and the pen's outer edge meets the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette().color(QPalette::Dark), pressed ? 2.0 : 1.0));
    p.setBrush(face);
    p.drawEllipse(r);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    p.drawText(rect().translated(pressed ? 1 : 0, pressed ? 1 : 0), Qt::AlignCenter, text());
}

// Qt sends this in place of the second press. The first click of the pair has already run through
// nextCheckState; with a handler set, the second press does not reach the base class and so does
// not latch again. Without one, the base handles it as an ordinary press.
void TSoftKeyButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (OnDoubleClick && e->button() == Qt::LeftButton) {
        OnDoubleClick();
        return;
    }
    QToolButton::mouseDoubleClickEvent(e);
}

// --- TLamp ----------------------------------------------------------------------------------

TLamp::TLamp(QWidget* parent) : QWidget(parent) { setMinimumSize(14, 14); }

void TLamp::SetLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

void TLamp::SetLitColor(const QColor& c) {
    litColor_ = c;
    update();
}

void TLamp::SetUnlitColor(const QColor& c) {
    unlitColor_ = c;
    update();
}

void TLamp::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void TLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side less 2 leaves room for the outline: at the 18 by 18 size hint the circle is
    // 16 wide and starts at (1, 1).
    const int d = std::min(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor c = lit_ ? litColor_ : unlitColor_;
    // The centre of the gradient sits up and left of the middle, which makes the lamp look domed.
    // For d = 16 the shift is 3.2 and the radius 10.
    QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d / 1.6);
    g.setColorAt(0, c.lighter(lit_ ? 160 : 120));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawEllipse(r);
    if (!glyph_.isNull()) {
        const QPixmap s = glyph_.scaled(int(d * 0.7), int(d * 0.7), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap(int(r.center().x() - s.width() / 2.0), int(r.center().y() - s.height() / 2.0), s);
    }
}

// --- pictures ----------------------------------------------------------------------------------

namespace {

QPixmap Blank(int size = 24) {
    QPixmap pm(size, size);
    // A new QPixmap has undefined content, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    return pm;
}

void DrawKey(QPainter& p, const QColor& c, bool open) {
    p.setPen(QPen(c.darker(160), 1.5));
    p.setBrush(c);
    p.drawEllipse(QRectF(3, 8, 9, 9));
    p.drawRect(QRectF(11, 11, 10, 3));
    // An open key differs in shape as well as colour: this tooth is 2 long instead of 4.
    p.drawRect(QRectF(17, 14, 2, open ? 2 : 4));
    p.drawRect(QRectF(20, 14, 1.5, 3));
    // The hole comes last because it is painted over the head.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5.5, 10.5, 4, 4));
}

}  // namespace

QPixmap ServicePicture(int index) {
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0: DrawKey(p, QColor(150, 150, 150), false); break;
    case 1: DrawKey(p, QColor(240, 160, 0), false); break;
    case 2: {
        // a wrench: the control is in service mode
        p.setPen(QPen(QColor(180, 0, 0), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 18), QPointF(15, 9));
        p.setPen(QPen(QColor(180, 0, 0), 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. From 200
        // over 260 degrees the arc ends at 100, which leaves the jaw open between 100 and 200
        // degrees.
        p.drawArc(QRectF(12, 3, 9, 9), 200 * 16, 260 * 16);
        break;
    }
    // Any index besides 0, 1 and 2 ends here, not just 3.
    default: DrawKey(p, QColor(40, 160, 40), true); break;
    }
    return pm;
}

QPixmap LaserGlyph() {
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    for (int i = 0; i < 8; ++i) {
        // Eight rays 45 degrees apart. For i = 2 the ray runs from (12, 17) to (12, 22), straight
        // down, as y grows downwards.
        const double a = i * 3.14159265 / 4;
        p.drawLine(QPointF(12 + 5 * std::cos(a), 12 + 5 * std::sin(a)),
                   QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
    }
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
    return pm;
}

QPixmap AlarmArrowPicture() {
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(220, 0, 0));
    p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(17, 3), QPointF(17, 12), QPointF(22, 12), QPointF(12, 22),
                             QPointF(2, 12), QPointF(7, 12)}));
    return pm;
}

QPixmap G0MaxPicture() {
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 160), 1.5));
    p.setBrush(QColor(200, 220, 255));
    p.drawRoundedRect(QRectF(1, 4, 22, 16), 3, 3);
    QFont f = p.font();
    f.setBold(true);
    // A size in pixels, not points, keeps the text inside the fixed picture whatever the screen's
    // resolution.
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRectF(1, 4, 22, 16), Qt::AlignCenter, "G0");
    return pm;
}

namespace {
// A yellow warning triangle; the sign inside is drawn by the caller.
QPixmap WarningTriangle(const std::function<void(QPainter&)>& sign) {
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 210, 0));
    p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(23, 22), QPointF(1, 22)}));
    // The sign starts with the black pen and the yellow brush set above, and has to change
    // whichever it does not want.
    sign(p);
    return pm;
}
}  // namespace

QPixmap EndPositionWarningPicture() {
    return WarningTriangle([](QPainter& p) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(7, 17), QPointF(16, 17));
        p.drawLine(QPointF(16, 13), QPointF(16, 20));
    });
}

QPixmap VacuumWarningPicture() {
    return WarningTriangle([](QPainter& p) {
        // Without this the ellipse would be filled yellow; the pen is the triangle's own.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 16), 4, 3);
        p.drawLine(QPointF(12, 8), QPointF(12, 13));
    });
}

}  // namespace kv
