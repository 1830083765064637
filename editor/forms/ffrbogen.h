// The edit form of a milled arc: depth with its Z reference, turns and feed,
// and the arc's definition (ends and radius, start centre and angle, centre
// radius and two angles, or three points), switched by the header.
#pragma once

#include "editor/forms/formbase.h"

class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace kv {

class THeaderSections;
class TItemArc;

class TContourArc : public TBaseForm {
public:
    explicit TContourArc(QWidget* owner = nullptr);
    THeaderSections* Header;  // "P0/P1/R", "P0/PM/Phi", "PM/R/Phi", "P0/P1/P2"
    TFormelLengField* FieldDepth;
    TRefZPanel* FieldRefZ;
    TFormelField* FieldTurns;
    TFormelField* FldFeed;
    QGroupBox* FieldClock;  // " Richtung ": cw (clockwise), ccw
    QRadioButton* FieldClockCw;
    QRadioButton* FieldClockCcw;
    QCheckBox* FieldLarge;
    TPointBox* BoxStart;
    TPointBox* BoxCenter;
    TPointBox* BoxMid;
    TPointBox* BoxEnd;
    QWidget* PnlAngle;  // type 1: the swept angle
    TFormelField* FldAngle;
    QGroupBox* BoxAngles;  // type 2: " Winkel ", start and end angle
    TFormelField* FldAngle0;
    TFormelField* FldAngle1;
    QWidget* PnlRadius;
    TFormelLengField* FldRadius;

    void BindItem() override;
    void HeaderSectionClick(int type);
    void FieldClockClick(bool clockwise);

private:
    TItemArc* Arc() const;
    // Binds and shows what the arc's current definition has.
    void BindArc();
    void UnbindArc();
    // The point a box stands for in the current definition, or none.
    TPointRef* BoxPoint(TPointBox* box) const;
    int arcFrom_ = 0;  // the first of the arc's own bindings
    bool rebinding_ = false;
};

void RegisterFfrbogen();

}  // namespace kv
