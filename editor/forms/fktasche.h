// The edit form of a circular pocket: the pocket form with the diameter.
#pragma once

#include "editor/forms/ftasche.h"

namespace kv {

class TPocketCir : public TPocketForm {
public:
    explicit TPocketCir(QWidget* owner = nullptr);
    TFormelLengField* FldDiameter;
    void BindItem() override;
};

void RegisterFktasche();

}  // namespace kv
