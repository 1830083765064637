// The edit form of a hole row on a side face (and the controls both hole-row
// forms share): tool data, margin or count, grid, the row's start with its
// reference, the adjustment, the Z position, mirrors and the side buttons.
#pragma once

#include "editor/forms/fvertboh.h"

class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace kv {

class TFieldGrid;
class TItemLochreihe;
class TToolBar;
class TUpdateObj;

// The controls of both hole-row forms, made on the form's container.
struct TRowControls : THoleToolFields {
    void Build(TBaseForm* form, QWidget* container, TFieldGrid& grid);
    QRadioButton* RadioMargin;
    QRadioButton* RadioCount;
    TFormelLengField* FldMargin;
    TFormelField* FldCount;
    TFormelLengField* FldGrid;
    TFormelLengField* FldStart;
    TToolBar* ToolBarRef;  // BtnRef0..BtnRef2: Start's reference
    TMirrorBox* BoxMirror;
    // The margin field in margin mode, the count field in count mode.
    void ShowCountMode(bool count);
    // A click on either radio button: the row's count mode, and the enabled
    // field takes the focus while the form is shown.
    void RadioClick(TItemLochreihe* row, QWidget* container);
    // The parameters both forms bind and show.
    void BindItem(TBaseForm* form, TItemLochreihe* row);
    // Pictures of the reference bar along the axis (0 X, 1 Y).
    void ShowRefAxis(int axis);
};

class TRowHorizontal : public TBaseForm {
public:
    explicit TRowHorizontal(QWidget* owner = nullptr);
    TRowControls Row;
    TToolBar* ToolBarAdjust;  // BtnAdjust0..2: tags 0..2
    TFormelLengField* FldZ;
    TToolBar* ToolBarZ;       // BtnZ0, BtnZ1, BtnZ2: tags 2, 1, 0
    TToolBar* SideButtons;    // tags 1..4

    void BindItem() override;
    void SideButtonClick(int32_t side);

private:
    TItemLochreihe* HoleRow() const;
    void RebindStart();
    TUpdateObj* startBinding_ = nullptr;
};

void RegisterFlrhori();

}  // namespace kv
