// The edit form of a milling contour's start: on four pages the start point
// with the tool data and options, the approach and leave moves with the depth
// passes, the frame of the contour, and its rotation.
#pragma once

#include "editor/forms/nbkform.h"

class QCheckBox;
class QComboBox;

namespace kv {

class TContourStart : public TNoteBookForm {
public:
    explicit TContourStart(QWidget* owner = nullptr);
    // page "Position/Typ"
    TPointBox* BoxP0;
    TFormelLengField* FldDiameter;
    TFormelField* FldFeed;
    TFormelField* FldTooltype;
    QComboBox* FldCorrection;  // "keine", "links", "rechts"
    QComboBox* FldOption;      // "keine", "Gleichlauf", "Gegenlauf"
    QCheckBox* FldZOverride;
    QCheckBox* FldReversible;
    QCheckBox* FldZLaser;
    // page "An-/Abfahren"
    QComboBox* FldAttachType;
    QComboBox* FldLeaveType;
    TFormelLengField* FldAttachDistance;
    TFormelLengField* FldLeaveDistance;
    QCheckBox* FldAttachRamping;
    QCheckBox* FldLeaveRamping;
    QCheckBox* FldStopBefore;
    QCheckBox* FldStopAfter;
    TFormelLengField* FldDeltaDepth;
    TFormelField* FldDeltaCount;
    // page "Rahmen"
    TPointBox* BoxRef0;
    TPointBox* BoxRef1;
    // page "Drehung"
    TPointBox* BoxRotation;
    TFormelField* FldRotAngle;

    void BindItem() override;
};

void RegisterFfrkont();

}  // namespace kv
