/*
 * Builds a grid of checkable buttons in which the checked cell is the chosen reference and a
 * separate current cell serves as the keyboard cursor. A button holds no selection logic: it
 * passes presses, clicks and right clicks to its panel, which moves the current cell and calls its
 * own OnClick or OnRightClick. The value is read back from the exclusive button group, so the
 * group is the one place the choice is stored. The two concrete panels only translate between
 * their reference numbers and the grid's columns and rows.
 */
#include "formkit/regbtn.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace kv {

namespace {

// The names also end up in the buttons' object names, such as RGBN_TOPLEFT. A single-column panel
// starting at column 1 takes the middle line: TOP, CENTER, BOT.
const char* const kGlyphNames[3][3] = {  // [col][row from the top]
    {"TOPLEFT", "LEFT", "BOTLEFT"},
    {"TOP", "CENTER", "BOT"},
    {"TOPRIGHT", "RIGHT", "BOTRIGHT"},
};

// The picture of a reference: a panel seen from above with the reference
// point marked, or (single column) a panel seen from the side with the
// reference height marked.
QIcon RegionGlyph(int col, int row, bool zPanel) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (zPanel) {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(222, 196, 140));
        p.drawRect(1, 4, 13, 7);
        // The rectangle runs from y 4 to 11, so the line lies on its top edge, near its middle or
        // on its bottom edge.
        int y = row == 0 ? 4 : row == 1 ? 7 : 11;
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(0, y, 15, y);
    } else {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(222, 196, 140));
        p.drawRect(1, 1, 13, 13);
        int x = col == 0 ? 1 : col == 1 ? 7 : 13;
        int y = row == 0 ? 1 : row == 1 ? 7 : 13;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QPoint(x, y), 3, 3);
    }
    return QIcon(pm);
}

// Distance between the left or top edges of neighbouring cells; a cell itself is one pixel larger,
// so that it overlaps the next one's border.
constexpr int kCellPitch = 24;

}  // namespace

// --- TExtSpeedButton ---------------------------------------------------------------------

TExtSpeedButton::TExtSpeedButton(QWidget* parent) : QToolButton(parent) { setAutoRaise(true); }

// A right release ends here and never reaches QToolButton; one outside the button is swallowed
// without a report, so dragging off cancels it.
void TExtSpeedButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (rect().contains(e->position().toPoint()) && OnRightClick) OnRightClick(this);
        e->accept();
        return;
    }
    QToolButton::mouseReleaseEvent(e);
}

// --- TRegButton --------------------------------------------------------------------------

TRegButton::TRegButton(TCustomRegionPanel* panel, int col, int row, const std::string& name)
    : TExtSpeedButton(panel), panel_(panel), col_(col), row_(row), name_(name) {
    setCheckable(true);
    // The keyboard focus belongs to the panel; the buttons only draw its cursor.
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QString::fromStdString("RGBN_" + name));
    setIconSize(QSize(16, 16));
    OnRightClick = [this](QObject*) { panel_->ButtonRightClicked(this); };
    // Mouse clicks and the panel's Space key both arrive through this signal, so the two report
    // alike.
    connect(this, &QToolButton::clicked, this, [this] { panel_->ButtonClicked(this); });
}

void TRegButton::mousePressEvent(QMouseEvent* e) {
    // The panel hears of the press first, whichever mouse button it is, so the current cell has
    // moved before the button reacts.
    panel_->ButtonPressed(this);
    TExtSpeedButton::mousePressEvent(e);
}

void TRegButton::paintEvent(QPaintEvent* e) {
    TExtSpeedButton::paintEvent(e);
    // Only the current cell of a focused panel gets the frame, so whatever changes the focus or
    // the current cell must also repaint the buttons concerned.
    if (!panel_->hasFocus() || panel_->CurrentCol() != col_ || panel_->CurrentRow() != row_) return;
    QPainter p(this);
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = rect().adjusted(3, 3, -3, -3);
    if (isDown() || isChecked()) o.rect.translate(1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
}

// --- TCustomRegionPanel ------------------------------------------------------------------

TCustomRegionPanel::TCustomRegionPanel(QWidget* parent, int cols, int firstCol)
    : QWidget(parent), cols_(cols), firstCol_(firstCol) {
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int c = firstCol; c < firstCol + cols; ++c)
        for (int r = 0; r < 3; ++r) {
            auto* b = new TRegButton(this, c, r, kGlyphNames[c][r]);
            b->setIcon(RegionGlyph(c, r, cols == 1));
            group_->addButton(b);
            cells_[static_cast<size_t>(c)][static_cast<size_t>(r)] = b;
        }
    setFocusPolicy(Qt::StrongFocus);
    // Three columns give 3 * 24 + 1 = 73 pixels; the extra one is the last cell's closing border.
    setFixedSize(cols * kCellPitch + 1, 3 * kCellPitch + 1);
    // The cursor has to start on an existing button: a panel whose only column is 1 has none in
    // column 0.
    curCol_ = firstCol;
    // Qt holds back the resize event of a hidden widget until it is shown, so the cells are placed
    // here at once.
    Tile();
}

// Also null for a column inside the range that this panel did not fill, such as 0 or 2 in the Z
// panel.
TRegButton* TCustomRegionPanel::Button(int col, int row) const {
    if (col < 0 || col > 2 || row < 0 || row > 2) return nullptr;
    return cells_[static_cast<size_t>(col)][static_cast<size_t>(row)];
}

void TCustomRegionPanel::SetHints(const std::vector<std::string>& hints) {
    hints_ = hints;
    size_t k = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = firstCol_; c < firstCol_ + cols_; ++c, ++k)
            if (k < hints_.size() && !hints_[k].empty())
                Button(c, r)->setToolTip(QString::fromStdString(hints_[k]));
}

// setChecked does not emit clicked, so setting a value from code never calls OnClick; the
// exclusive group releases the previously checked button.
void TCustomRegionPanel::PressCell(int col, int row) {
    if (TRegButton* b = Button(col, row)) b->setChecked(true);
}

// The cast holds because the constructor puts nothing but TRegButton objects into the group.
int TCustomRegionPanel::DownCol() const {
    auto* b = static_cast<TRegButton*>(group_->checkedButton());
    return b ? b->Col() : 0;
}

int TCustomRegionPanel::DownRow() const {
    auto* b = static_cast<TRegButton*>(group_->checkedButton());
    return b ? b->Row() : 0;
}

void TCustomRegionPanel::ButtonPressed(TRegButton* b) {
    curCol_ = b->Col();
    curRow_ = b->Row();
    if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
    update();
    // All cells are repainted because the former current cell must lose its frame too; cells a
    // one-column panel lacks are null.
    for (auto& col : cells_)
        for (TRegButton* x : col)
            if (x) x->update();
}

void TCustomRegionPanel::ButtonClicked(TRegButton* b) {
    if (auto handler = OnClick) handler(this, b->Col(), b->Row());  // a copy: the binding may let go
}

// A right click selects the cell as well, but is reported through OnRightClick alone, since
// setChecked raises no click.
void TCustomRegionPanel::ButtonRightClicked(TRegButton* b) {
    b->setChecked(true);
    curCol_ = b->Col();
    curRow_ = b->Row();
    if (auto handler = OnRightClick) handler(this, b->Col(), b->Row());
}

void TCustomRegionPanel::Tile() {
    // one-pixel shared borders between the cells
    const int pw = (width() - 1) / cols_, ph = (height() - 1) / 3;
    for (int c = firstCol_; c < firstCol_ + cols_; ++c)
        for (int r = 0; r < 3; ++r)
            Button(c, r)->setGeometry((c - firstCol_) * pw, r * ph, pw + 1, ph + 1);
}

void TCustomRegionPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Tile();
}

// Arrows move only the cursor and stop at the edges; the checked cell changes when Space clicks
// the current one. Other keys go on to QWidget.
void TCustomRegionPanel::keyPressEvent(QKeyEvent* e) {
    int c = curCol_, r = curRow_;
    switch (e->key()) {
        case Qt::Key_Left: c = std::max(firstCol_, c - 1); break;
        case Qt::Key_Right: c = std::min(firstCol_ + cols_ - 1, c + 1); break;
        case Qt::Key_Up: r = std::max(0, r - 1); break;
        case Qt::Key_Down: r = std::min(2, r + 1); break;
        case Qt::Key_Space:
            if (TRegButton* b = Button(curCol_, curRow_)) b->click();
            e->accept();
            return;
        default: QWidget::keyPressEvent(e); return;
    }
    curCol_ = c;
    curRow_ = r;
    for (auto& col : cells_)
        for (TRegButton* x : col)
            if (x) x->update();
    e->accept();
}

void TCustomRegionPanel::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // paintEvent looks at the panel's focus, so the current button has to be redrawn to show its
    // frame.
    if (TRegButton* b = Button(curCol_, curRow_)) b->update();
}

void TCustomRegionPanel::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (TRegButton* b = Button(curCol_, curRow_)) b->update();
}

// --- TRegionPanel / TRefZPanel -----------------------------------------------------------

TRegionPanel::TRegionPanel(QWidget* parent) : TCustomRegionPanel(parent, 3, 0) { PressCell(0, 2); }

// Keeps the checked row and changes the column; a value outside 0 to 2 is ignored.
void TRegionPanel::SetRegionX(int x) {
    if (x >= 0 && x <= 2) PressCell(x, DownRow());
}

void TRegionPanel::SetRegionY(int y) {
    // Y counts from the bottom and rows from the top, so y 0 checks row 2 and y 2 checks row 0.
    if (y >= 0 && y <= 2) PressCell(DownCol(), 2 - y);
}

TRefZPanel::TRefZPanel(QWidget* parent) : TCustomRegionPanel(parent, 1, 1) { PressCell(1, 0); }

void TRefZPanel::SetRefZ(int z) {
    // Z counts from the top like the rows, so it needs no reversal; column 1 is the only one here.
    if (z >= 0 && z <= 2) PressCell(1, z);
}

}  // namespace kv
