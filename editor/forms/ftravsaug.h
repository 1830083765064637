// The edit form of a cup of a configured type: its position in X and Y and the type.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TTraversenSauger : public TOnePointForm {
public:
    explicit TTraversenSauger(QWidget* owner = nullptr);
    TFormelField* FldType;
    void BindItem() override;
};

void RegisterFtravsaug();

}  // namespace kv
