/*
 * Builds the small controls that item forms share and paints the icons for their buttons. A field
 * grid stacks captioned rows through one row counter, so the order of the calls is the order on
 * screen. The tool bar and the section header keep their buttons in a vector and pass a user's
 * click to a handler the form sets, while setting a state from code goes through Press or Select
 * and runs no handler. The icon functions hand a painting lambda to one helper that supplies a 20
 * by 20 canvas, and several of them share helpers that turn a position along an axis into pixels.
 */
#include "editor/forms/formparts.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>

#include "editor/forms/formbase.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/guarded.h"

namespace kv {

// --- TFieldGrid ----------------------------------------------------------------------------

TFieldGrid::TFieldGrid(QWidget* parent) {
    // The panel belongs to parent through Qt, so it does not end with this object, which merely
    // points at it.
    Panel = new QWidget(parent);
    Grid = new QGridLayout(Panel);
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->setHorizontalSpacing(4);
    Grid->setVerticalSpacing(2);
    // The field column takes the spare width; captions and unit labels stay as narrow as their
    // text.
    Grid->setColumnStretch(1, 1);
    if (parent && parent->layout()) parent->layout()->addWidget(Panel);
}

TFormelLengField* TFieldGrid::Leng(const char* name, const std::string& caption) {
    auto* f = TBaseForm::NewLengField(Panel, name);
    Add(caption, f, f->UnitLabel());
    return f;
}

TFormelField* TFieldGrid::Number(const char* name, const std::string& caption, const std::string& mask,
                                 Extended delta) {
    auto* f = TBaseForm::NewField(Panel, name, mask, delta);
    Add(caption, f);
    return f;
}

// Caption, control and unit go to columns 0, 1 and 2. With an empty caption, column 0 stays free
// and null is returned, but the control still lines up with the other rows.
QLabel* TFieldGrid::Add(const std::string& caption, QWidget* control, QWidget* unit) {
    QLabel* l = nullptr;
    if (!caption.empty()) {
        l = TBaseForm::NewLabel(Panel, caption);
        l->setBuddy(control);
        Grid->addWidget(l, Row, 0);
    }
    Grid->addWidget(control, Row, 1);
    if (unit) Grid->addWidget(unit, Row, 2);
    ++Row;
    return l;
}

// Spans all three columns and uses up one row, so a following Add lands below it.
void TFieldGrid::AddWide(QWidget* control) { Grid->addWidget(control, Row++, 0, 1, 3); }

// --- TToolBar -----------------------------------------------------------------------------

TToolBar::TToolBar(QWidget* parent, const char* name, bool exclusive) : QWidget(parent), exclusive_(exclusive) {
    setObjectName(QString::fromLatin1(name));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(1);
    // This stretch has to stay the last item: AddButton inserts in front of it, which keeps the
    // buttons packed to the left.
    lay->addStretch(1);
}

TExtSpeedButton* TToolBar::AddButton(const char* name, int tag, const std::string& hint) {
    auto* b = new TExtSpeedButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->Tag = tag;
    b->setCheckable(true);
    // A click leaves the keyboard focus in the field the user is working in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(20, 20));
    b->setMinimumSize(26, 26);
    if (!hint.empty()) b->setToolTip(QString::fromStdString(hint));
    auto* lay = static_cast<QHBoxLayout*>(layout());
    // count() includes the stretch: with two buttons it is 3, so the third goes in at index 2,
    // behind them and before the stretch.
    lay->insertWidget(lay->count() - 1, b);
    buttons_.push_back(b);
    // Qt has already toggled the button when clicked arrives. setChecked does not raise clicked,
    // so correcting the states here starts no further round.
    connect(b, &QToolButton::clicked, this, [this, b](bool down) {
        if (exclusive_) {
            // one down at a time, and a click never leaves none
            if (!down) b->setChecked(true);
            for (TExtSpeedButton* o : buttons_)
                if (o != b) o->setChecked(false);
        }
        // A copy is called, so a handler that replaces OnClick does not destroy the function it is
        // running in.
        if (auto handler = OnClick) Guarded(nullptr, true, [&] { handler(b); });
    });
    return b;
}

TExtSpeedButton* TToolBar::Add(const char* name, int tag, const QIcon& icon, const std::string& hint) {
    TExtSpeedButton* b = AddButton(name, tag, hint);
    b->setIcon(icon);
    return b;
}

TExtSpeedButton* TToolBar::Add(const char* name, int tag, const std::string& text, const std::string& hint) {
    TExtSpeedButton* b = AddButton(name, tag, hint);
    b->setText(QString::fromStdString(text));
    return b;
}

// If a tag was given twice, the button added first is found.
TExtSpeedButton* TToolBar::ByTag(int tag) const {
    for (TExtSpeedButton* b : buttons_)
        if (b->Tag == tag) return b;
    return nullptr;
}

// In an exclusive bar a tag that no button carries raises all of them; in the other kind it
// changes nothing.
void TToolBar::Press(int tag) {
    for (TExtSpeedButton* b : buttons_) {
        if (b->Tag == tag)
            b->setChecked(true);
        else if (exclusive_)
            b->setChecked(false);
    }
}

// --- THeaderSections ------------------------------------------------------------------------

THeaderSections::THeaderSections(QWidget* parent, const char* name, const std::vector<std::string>& sections)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (size_t i = 0; i < sections.size(); ++i) {
        auto* b = new QPushButton(QString::fromStdString(sections[i]), this);
        b->setObjectName(QStringLiteral("Section%1").arg(i));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(10);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        lay->addWidget(b, 1);
        sections_.push_back(b);
        const int index = static_cast<int>(i);
        connect(b, &QPushButton::clicked, this, [this, index] {
            // The click has already toggled the button, so the old state is put back first. With
            // section 0 selected, a click on section 2 shows 0 again, and 2 goes down once the
            // handler calls Select(2).
            const int before = selected_;
            Select(before);  // the header shows what the item is until the handler says otherwise
            if (auto handler = OnSectionClick) Guarded(nullptr, true, [&] { handler(index); });
        });
    }
}

// An index outside the range, such as -1, raises all sections and is still kept as the selection.
void THeaderSections::Select(int index) {
    selected_ = index;
    for (size_t i = 0; i < sections_.size(); ++i) sections_[i]->setChecked(static_cast<int>(i) == index);
}

QGroupBox* NewSenseBox(QWidget* parent, const char* caption, const char* name, QRadioButton** cw,
                       QRadioButton** ccw) {
    // Sharing this box as parent is what makes Qt treat the two radio buttons as exclusive.
    // Neither is checked here, so the sense stays open until the caller sets it.
    auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(4, 2, 4, 2);
    *cw = new QRadioButton(QStringLiteral("cw"), box);
    *ccw = new QRadioButton(QStringLiteral("ccw"), box);
    (*cw)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Cw"));
    (*ccw)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Ccw"));
    l->addWidget(*cw);
    l->addWidget(*ccw);
    if (parent && parent->layout()) parent->layout()->addWidget(box);
    return box;
}

// --- pictures -------------------------------------------------------------------------------

namespace {

const QColor kWood(222, 196, 140);
const QColor kEdge(90, 90, 90);
const QColor kMark(200, 0, 0);
const QColor kHole(40, 40, 40);

// paint runs to its end before this returns, so nothing the lambda captures has to outlive the
// call.
QIcon Picture(const std::function<void(QPainter&)>& paint) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    paint(p);
    // The painter must let go of the pixmap before the icon takes it over.
    p.end();
    return QIcon(pm);
}

// A point along the axis: t in 0..1 from the low to the high end; across at c.
QPointF Along(int axis, qreal t, qreal c = 10) {
    // Keeps a margin of 2 pixels: t = 0, 0.5 and 1 give 2, 10 and 18. Qt's y grows downwards, so
    // axis 1 is flipped and its low end lies at y = 18, near the bottom.
    const qreal a = 2 + 16 * t;
    return axis == 0 ? QPointF(a, c) : QPointF(c, 20 - a);
}

void Holes(QPainter& p, int axis, std::initializer_list<qreal> at, qreal c = 10) {
    p.setPen(Qt::NoPen);
    p.setBrush(kHole);
    // Along axis 0, t = 0.3, 0.5 and 0.7 put the centres at x = 6.8, 10 and 13.2.
    for (qreal t : at) p.drawEllipse(Along(axis, t, c), 1.8, 1.8);
}

void Bar(QPainter& p, int axis) {
    // The half-pixel corners let the 1 pixel outline fall on whole pixels and stay sharp.
    p.setPen(QPen(kEdge, 1));
    p.setBrush(kWood);
    if (axis == 0)
        p.drawRect(QRectF(1.5, 6.5, 17, 7));
    else
        p.drawRect(QRectF(6.5, 1.5, 7, 17));
}

}  // namespace

QIcon SideGlyph(int side) {
    return Picture([side](QPainter& p) {
        p.setPen(QPen(kEdge, 1));
        p.setBrush(kWood);
        p.drawRect(QRectF(3.5, 3.5, 13, 13));
        p.setPen(QPen(kMark, 3));
        switch (side) {
            case 1: p.drawLine(QPointF(2.5, 3), QPointF(2.5, 17)); break;    // left
            case 2: p.drawLine(QPointF(3, 17.5), QPointF(17, 17.5)); break;  // front
            case 3: p.drawLine(QPointF(17.5, 3), QPointF(17.5, 17)); break;  // right
            case 4: p.drawLine(QPointF(3, 2.5), QPointF(17, 2.5)); break;    // rear
            // Any other side leaves the panel without a mark.
            default: break;
        }
    });
}

QIcon RowRefGlyph(int ref, int axis) {
    return Picture([ref, axis](QPainter& p) {
        Bar(p, axis);
        Holes(p, axis, {0.3, 0.5, 0.7});
        p.setPen(QPen(kMark, 2));
        // A value other than 0 or 1 marks the high end. The line runs across the bar because its
        // two points differ in c alone: for ref 0 on axis 0, from (2, 3) to (2, 17).
        const qreal t = ref == 0 ? 0.0 : ref == 1 ? 0.5 : 1.0;
        p.drawLine(Along(axis, t, 3), Along(axis, t, 17));
    });
}

QIcon RowAdjustGlyph(int adjust, int axis) {
    return Picture([adjust, axis](QPainter& p) {
        Bar(p, axis);
        // The three rows have the same spacing of 0.2 and differ in where they start; a value
        // other than 0 or 1 moves the holes to the low end.
        if (adjust == 0)
            Holes(p, axis, {0.55, 0.75, 0.95});
        else if (adjust == 1)
            Holes(p, axis, {0.3, 0.5, 0.7});
        else
            Holes(p, axis, {0.05, 0.25, 0.45});
    });
}

QIcon ParallelRefGlyph(int ref, int axis) {
    // References above 2 have no drawing of their own and show their number in a frame, whatever
    // the axis.
    if (ref > 2)
        return Picture([ref](QPainter& p) {
            p.setPen(kEdge);
            p.drawRect(QRectF(2.5, 2.5, 15, 15));
            p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QString::number(ref));
        });
    return Picture([ref, axis](QPainter& p) {
        // the panel across the row, the parallel row's place measured from an edge or the middle
        p.setPen(QPen(kEdge, 1));
        p.setBrush(kWood);
        p.drawRect(QRectF(2.5, 2.5, 15, 15));
        // The row sits a little inside the edge it is measured from, so the distance line has some
        // length: for ref 0 on axis 0 it goes from x = 2 to x = 4.4.
        const qreal t = ref == 0 ? 0.15 : ref == 1 ? 0.5 : 0.85;
        p.setPen(QPen(kHole, 2, Qt::DotLine));  // the row runs across the measured axis
        p.drawLine(Along(axis, t, 4), Along(axis, t, 16));
        p.setPen(QPen(kMark, 1.5));
        const QPointF from = Along(axis, ref == 2 ? 1.0 : ref == 1 ? 0.5 : 0.0, 10);
        p.drawLine(from, Along(axis, t, 10));
    });
}

QIcon ZRefGlyph(int ref) {
    return Picture([ref](QPainter& p) {
        p.setPen(QPen(kEdge, 1));
        p.setBrush(kWood);
        p.drawRect(QRectF(2.5, 6.5, 15, 8));
        // These are the top edge, the middle and the bottom edge of the rectangle above, which
        // reaches from 6.5 to 14.5.
        const qreal y = ref == 0 ? 6.5 : ref == 1 ? 10.5 : 14.5;
        p.setPen(QPen(kMark, 2));
        p.drawLine(QPointF(0, y), QPointF(20, y));
    });
}

QIcon CorrectionGlyph(int correction) {
    return Picture([correction](QPainter& p) {
        p.setPen(QPen(kEdge, 1.5, Qt::DashLine));
        p.drawLine(QPointF(10, 18), QPointF(10, 2));  // the path, upwards
        p.setPen(QPen(kEdge, 1));
        p.drawLine(QPointF(10, 2), QPointF(7.5, 5.5));
        p.drawLine(QPointF(10, 2), QPointF(12.5, 5.5));
        // With a radius of 4, the tool at x = 5 covers 1 to 9 and stays clear of the path at 10.
        // On the path itself, the translucent brush lets the dashes show through.
        const qreal x = correction == 1 ? 5 : correction == 2 ? 15 : 10;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 200, 200));
        p.drawEllipse(QPointF(x, 11), 4, 4);  // the tool
    });
}

QIcon RunGlyph(int option) {
    return Picture([option](QPainter& p) {
        p.setPen(QPen(kEdge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 10), 6, 6);  // the cutter
        // The return leaves the lambda alone; Picture still finishes the icon.
        if (option == 0) {
            p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
            return;
        }
        QPainterPath arrow;  // its turn against the feed
        const bool climb = option == 1;
        arrow.moveTo(climb ? 16 : 4, 10);
        // Qt counts angles counterclockwise from three o'clock. Climb starts at (16, 10) and turns
        // 120 degrees counterclockwise, the other case starts at (4, 10) and turns clockwise. The
        // path already stands at the arc's start, so arcTo adds no connecting line.
        arrow.arcTo(QRectF(4, 4, 12, 12), climb ? 0 : 180, climb ? 120 : -120);
        p.setPen(QPen(kMark, 2));
        p.drawPath(arrow);
        p.drawLine(QPointF(2, 18), QPointF(18, 18));
        // Half an arrowhead on the feed line, at its right end for climb and at its left end
        // otherwise.
        p.drawLine(QPointF(climb ? 18 : 2, 18), QPointF(climb ? 15 : 5, 16));
    });
}

}  // namespace kv
