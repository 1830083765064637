// The edit form of a rectangular pocket: the pocket form with width, height,
// corner radius and angle.
#pragma once

#include "editor/forms/ftasche.h"

namespace kv {

class TPocketRect : public TPocketForm {
public:
    explicit TPocketRect(QWidget* owner = nullptr);
    TFormelLengField* FldWidth;
    TFormelLengField* FldHeight;
    TFormelLengField* FldRadius;
    TFormelField* FldAngle;
    void BindItem() override;
};

void RegisterFrtasche();

}  // namespace kv
