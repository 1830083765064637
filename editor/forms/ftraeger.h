// The edit form of a cup carrier bar: its position, width and length, and
// whether it is fixed in X or Y.
#pragma once

#include "editor/forms/form1pt.h"

class QCheckBox;

namespace kv {

class TSaugerTraeger : public TOnePointForm {
public:
    explicit TSaugerTraeger(QWidget* owner = nullptr);
    TFormelLengField* FldWidth;
    TFormelLengField* FldLength;
    QCheckBox* FldFixedX;
    QCheckBox* FldFixedY;
    void BindItem() override;
};

void RegisterFtraeger();

}  // namespace kv
