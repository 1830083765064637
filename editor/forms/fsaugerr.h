// The edit form of a rectangular vacuum cup: its position in X and Y, width,
// height, collision distance and turn.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TSaugerRechteck : public TOnePointForm {
public:
    explicit TSaugerRechteck(QWidget* owner = nullptr);
    TFormelLengField* FldBreite;
    TFormelLengField* FldHoehe;
    TFormelLengField* FldCollisionDistance;
    TFormelField* FldDrehung;
    void BindItem() override;
};

void RegisterFsaugerr();

}  // namespace kv
