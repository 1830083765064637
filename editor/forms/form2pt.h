// The edit form of an item between two points: the one-point form with the
// boxes " Punkt 1 " and " Punkt 2 ".
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TTwoPointForm : public TOnePointForm {
public:
    explicit TTwoPointForm(QWidget* owner = nullptr);
    TPointBox* BoxP1;
    TFormelLengField* FldP1X;
    TFormelLengField* FldP1Y;
    TFormelLengField* FldP1Z;
    TRegionPanel* FldP1RefXY;
    TRefZPanel* FldP1RefZ;

    TPointRef* SecondPoint() const { return secondPoint_; }
    void SetSecondPoint(TPointRef* point);
    void BoxP1DblClick();

protected:
    void UnbindItem() override;

private:
    TWatched<TPointRef> secondPoint_;  // the bound item's second point
};

}  // namespace kv
