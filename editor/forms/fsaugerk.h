// The edit form of a round vacuum cup: its position in X and Y, diameter and
// collision distance.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TSaugerKreis : public TOnePointForm {
public:
    explicit TSaugerKreis(QWidget* owner = nullptr);
    TFormelLengField* FldDiameter;
    TFormelLengField* FldCollisionDistance;
    void BindItem() override;
};

void RegisterFsaugerk();

}  // namespace kv
