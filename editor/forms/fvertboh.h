// The edit form of a drilling: position, tool data, mirrored copies, through
// drilling, and on a side face its rotation, slope and the buttons that move
// it to another side.
#pragma once

#include <QGroupBox>

#include "editor/forms/form1pt.h"

class QCheckBox;

namespace kv {

class TFieldGrid;
class TItemBohrung;
class TToolBar;

// The turn that moves a drilling from side `from` to side `to` (both 1..4):
// 12 between the odd sides, 11 between the even ones, +-3 a quarter turn.
int32_t SideTurnCode(int32_t from, int32_t to);
// Through on or off; unless the cycle is a formula, a cycle of 1 or 2 becomes
// 3 with it and 3 becomes 1 without it.
void SetThroughKeepingCycle(TItemBohrung* item, bool through);

// The tool data of a drilling: depth, diameter, tool, feed and cycle.
struct THoleToolFields {
    void Build(TFieldGrid& grid);
    void Bind(TBaseForm* form, TItemBohrung* item);
    TFormelLengField* FldDepth;
    TFormelLengField* FldDiameter;
    TFormelField* FldTooltype;
    TFormelField* FldFeed;
    TFormelField* FldCycle;
};

// The box " Spiegeln ": the drilling's mirrored copies in X, Y and Z.
class TMirrorBox : public QGroupBox {
public:
    TMirrorBox(QWidget* parent, TBaseForm* form);
    QCheckBox* CheckMirX;
    QCheckBox* CheckMirY;
    QCheckBox* CheckMirZ;
    void ShowItem(TItemBohrung* item);

private:
    TBaseForm* form_;
};

class THoleVertical : public TOnePointForm {
public:
    explicit THoleVertical(QWidget* owner = nullptr);
    TFormelLengField* FldDepth;
    TFormelLengField* FldDiameter;
    TFormelField* FldTooltype;
    TFormelField* FldFeed;
    TFormelField* FldCycle;
    TMirrorBox* BoxMirror;
    QCheckBox* CheckThrough;
    QWidget* PnlAngles;
    TFormelField* FldRotation;
    TFormelField* FldNutation;
    TToolBar* SideButtons;  // BtnLeft, BtnFront, BtnRight, BtnRear: tags 1..4

    void BindItem() override;
    void SideButtonClick(int32_t side);
    void CheckThroughClick();

private:
    TItemBohrung* Hole() const;
    void ShowFromItem();  // mirrors, side controls, angles
};

void RegisterFvertboh();

}  // namespace kv
