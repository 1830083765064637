// Controls the item forms are built of: a grid of captioned fields, a row of
// flat buttons told apart by their tags, a header of exclusive sections, and
// the pictures of the side, reference, adjustment and correction buttons.
#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "foundation/sysutils.h"

class QGridLayout;
class QGroupBox;
class QRadioButton;
class QLabel;
class QLayout;
class QPushButton;

namespace kv {

class TExtSpeedButton;
class TFormelField;
class TFormelLengField;

// A panel of rows (caption, field, unit label), added to the parent's layout.
class TFieldGrid {
public:
    explicit TFieldGrid(QWidget* parent);
    QWidget* Panel;
    QGridLayout* Grid;
    int Row = 0;

    TFormelLengField* Leng(const char* name, const std::string& caption);
    TFormelField* Number(const char* name, const std::string& caption, const std::string& mask = "#####0",
                         Extended delta = 1);
    // Any control with its caption (none for an empty one); gives the caption label.
    QLabel* Add(const std::string& caption, QWidget* control, QWidget* unit = nullptr);
    void AddWide(QWidget* control);
};

// A row of flat buttons, each with its tag. In an exclusive bar one button is
// down at a time; otherwise each button toggles on its own.
class TToolBar : public QWidget {
public:
    TToolBar(QWidget* parent, const char* name, bool exclusive = true);
    TExtSpeedButton* Add(const char* name, int tag, const QIcon& icon, const std::string& hint = {});
    TExtSpeedButton* Add(const char* name, int tag, const std::string& text, const std::string& hint = {});
    TExtSpeedButton* ByTag(int tag) const;  // none for an unknown tag
    const std::vector<TExtSpeedButton*>& Buttons() const { return buttons_; }
    // Puts the tag's button down (in an exclusive bar the others up); no click.
    void Press(int tag);
    // A user's click, with the button (its state already changed).
    std::function<void(TExtSpeedButton* button)> OnClick;

private:
    TExtSpeedButton* AddButton(const char* name, int tag, const std::string& hint);
    std::vector<TExtSpeedButton*> buttons_;
    bool exclusive_;
};

// A header of exclusive sections (the arc's definition types).
class THeaderSections : public QWidget {
public:
    THeaderSections(QWidget* parent, const char* name, const std::vector<std::string>& sections);
    int Selected() const { return selected_; }
    void Select(int index);  // without OnSectionClick
    QPushButton* Section(int index) const { return sections_.at(static_cast<size_t>(index)); }
    int Count() const { return static_cast<int>(sections_.size()); }
    std::function<void(int index)> OnSectionClick;

private:
    std::vector<QPushButton*> sections_;
    int selected_ = -1;
};

// A box of the two turning senses "cw" (clockwise) and "ccw", added to the
// parent's layout; the radio buttons are named after the box.
QGroupBox* NewSenseBox(QWidget* parent, const char* caption, const char* name, QRadioButton** cw,
                       QRadioButton** ccw);

// Pictures of the buttons. Axis 0 draws along X (left to right), axis 1 along
// Y (bottom to top).
QIcon SideGlyph(int side);                   // panel seen from above, side 1..4 marked
QIcon RowRefGlyph(int ref, int axis);        // 0 low end, 1 centre, 2 high end
QIcon RowAdjustGlyph(int adjust, int axis);  // 0 to the high end, 1 centred, 2 to the low end
QIcon ParallelRefGlyph(int ref, int axis);   // a parallel row's reference 0..4
QIcon ZRefGlyph(int ref);                    // 0 top, 1 middle, 2 bottom
QIcon CorrectionGlyph(int correction);       // 0 none, 1 left, 2 right of the path
QIcon RunGlyph(int option);                  // 0 either, 1 climb, 2 conventional milling

}  // namespace kv
