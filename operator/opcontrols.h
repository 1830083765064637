// Small controls of the operator forms: the speed button with group latching
// and a right click (soft keys, table keys), the status lamp, and the pictures
// the forms draw for themselves (service key, laser glyph, warnings).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace kv {

// A speed button: with a group index above 0 it latches (shows down); a click
// on a down button releases it only when AllowAllUp is set; buttons of one
// group under one parent release each other. A right click is reported apart.
class TSoftKeyButton : public QToolButton {
public:
    explicit TSoftKeyButton(QWidget* parent = nullptr);

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int group);
    bool AllowAllUp = true;
    // False: a click never changes the down state (the state comes from elsewhere).
    bool LatchOnClick = true;
    bool Down() const { return isChecked(); }
    void SetDown(bool down);
    int Tag = 0;

    std::function<void()> OnRightClick;
    std::function<void()> OnDoubleClick;
    // Drawn as an ellipse that fills the button (the place buttons of the
    // machine pictures); clicks outside it are masked off.
    void SetElliptic(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void nextCheckState() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void ReleaseGroup();
    int groupIndex_ = 0;
    bool elliptic_ = false;
};

// A round status lamp: the lit colour when lit, else the unlit colour, with an
// optional glyph drawn over it.
class TLamp : public QWidget {
public:
    explicit TLamp(QWidget* parent = nullptr);
    bool Lit() const { return lit_; }
    void SetLit(bool lit);
    QColor LitColor() const { return litColor_; }
    QColor UnlitColor() const { return unlitColor_; }
    void SetLitColor(const QColor& c);
    void SetUnlitColor(const QColor& c);
    const QPixmap& Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap& glyph);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lit_ = false;
    QColor litColor_{Qt::yellow}, unlitColor_{Qt::gray};
    QPixmap glyph_;
};

// The pictures of the service button: 0 locked, 1 the PLC's service bit set,
// 2 the control's service mode, 3 open (enough rights).
QPixmap ServicePicture(int index);
QPixmap LaserGlyph();       // the table lamp in laser mode
QPixmap AlarmArrowPicture();  // more than one alarm
QPixmap G0MaxPicture();
QPixmap EndPositionWarningPicture();
QPixmap VacuumWarningPicture();

}  // namespace kv
