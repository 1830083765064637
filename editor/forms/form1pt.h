// The edit form of an item placed at one point: the base form with the point's
// box " Position " (X, Y, Z with their references).
#pragma once

#include "editor/forms/formbase.h"

namespace kv {

class TOnePointForm : public TBaseForm {
public:
    explicit TOnePointForm(QWidget* owner = nullptr);
    TPointBox* BoxP0;
    TFormelLengField* FldP0X;
    TFormelLengField* FldP0Y;
    TFormelLengField* FldP0Z;
    TRegionPanel* FldP0RefXY;
    TRefZPanel* FldP0RefZ;

    TPointRef* Point() const { return point_; }
    void SetPoint(TPointRef* point);
    // A double click on the box: the last end point becomes the form's point.
    void BoxP0DblClick();

protected:
    void UnbindItem() override;

private:
    TWatched<TPointRef> point_;  // the bound item's point
};

}  // namespace kv
