// Reference selectors: a 3 x 3 panel that picks the X and Y reference of a point
// (left/centre/right, bottom/centre/top), a 1 x 3 panel for the Z reference, and
// the speed button that also reports a right click.
#pragma once

#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;

namespace kv {

// A flat tool button that also reports the right mouse button released over it.
class TExtSpeedButton : public QToolButton {
public:
    explicit TExtSpeedButton(QWidget* parent = nullptr);
    std::function<void(QObject* sender)> OnRightClick;
    int Tag = 0;  // what the button means to a handler that serves several

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class TCustomRegionPanel;

// One button of a region panel, at its column and row (rows from the top).
class TRegButton : public TExtSpeedButton {
public:
    TRegButton(TCustomRegionPanel* panel, int col, int row, const std::string& name);
    int Col() const { return col_; }
    int Row() const { return row_; }
    const std::string& GlyphName() const { return name_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    TCustomRegionPanel* panel_;
    int col_, row_;
    std::string name_;
};

// Sender, column, row counted from the top.
using TRegionClickEvent = std::function<void(QObject* sender, int x, int y)>;

class TCustomRegionPanel : public QWidget {
public:
    TRegionClickEvent OnClick;
    TRegionClickEvent OnRightClick;

    // Line k is the hint of the k-th button, row by row from the top left; empty
    // lines leave a button's hint alone.
    void SetHints(const std::vector<std::string>& hints);
    const std::vector<std::string>& Hints() const { return hints_; }

    TRegButton* Button(int col, int row) const;  // none outside the panel's cells
    int CurrentCol() const { return curCol_; }
    int CurrentRow() const { return curRow_; }
    // The button's cell becomes the current one; focuses the panel when it is a tab stop.
    void ButtonPressed(TRegButton* b);
    void ButtonClicked(TRegButton* b);
    void ButtonRightClicked(TRegButton* b);

protected:
    TCustomRegionPanel(QWidget* parent, int cols, int firstCol);
    void PressCell(int col, int row);
    int DownCol() const;
    int DownRow() const;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Tile();
    std::array<std::array<TRegButton*, 3>, 3> cells_{};  // [col][row]
    std::vector<std::string> hints_;
    QButtonGroup* group_;
    int cols_, firstCol_;
    int curCol_ = 0, curRow_ = 0;
};

// X reference = column (0 left, 1 centre, 2 right); Y reference = row counted
// from the bottom (0 bottom, 1 centre, 2 top).
class TRegionPanel : public TCustomRegionPanel {
public:
    explicit TRegionPanel(QWidget* parent = nullptr);
    int RegionX() const { return DownCol(); }
    int RegionY() const { return 2 - DownRow(); }
    void SetRegionX(int x);
    void SetRegionY(int y);
};

// Z reference = row from the top (0 top, 1 centre, 2 bottom).
class TRefZPanel : public TCustomRegionPanel {
public:
    explicit TRefZPanel(QWidget* parent = nullptr);
    int RefZ() const { return DownRow(); }
    void SetRefZ(int z);
};

}  // namespace kv
