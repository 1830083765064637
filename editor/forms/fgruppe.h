// The edit form of a group: its frame's two corner points and its rotation
// (the point turned about, in X and Y, and the angle).
#pragma once

#include "editor/forms/form2pt.h"

namespace kv {

class TGroup : public TTwoPointForm {
public:
    explicit TGroup(QWidget* owner = nullptr);
    TPointBox* BoxRotation;
    TFormelField* FldRotAngle;
    void BindItem() override;
};

// The box " Rotation ": X and Y of the point turned about and the angle in degrees.
TPointBox* NewRotationBox(QWidget* parent, TFormelField** angle);

void RegisterFgruppe();

}  // namespace kv
