// The edit form of a 2D-laser item: its start point, its text lines and its
// name, which the item also keeps as its own text.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TCodeMemo;

class TLaser2D : public TOnePointForm {
public:
    explicit TLaser2D(QWidget* owner = nullptr);
    TCodeMemo* Memo;
    void BindItem() override;

protected:
    void FldInfoChange() override;
};

void RegisterFlaser2d();

}  // namespace kv
