// The edit form of a configured console: its position.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TTraverse : public TOnePointForm {
public:
    explicit TTraverse(QWidget* owner = nullptr);
    void BindItem() override;
};

void RegisterFtraverse();

}  // namespace kv
