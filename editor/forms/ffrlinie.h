// The edit form of a milling line: its two points and the feed.
#pragma once

#include "editor/forms/form2pt.h"

namespace kv {

class TContourLine : public TTwoPointForm {
public:
    explicit TContourLine(QWidget* owner = nullptr);
    TFormelField* FldFeed;
    void BindItem() override;
};

void RegisterFfrlinie();

}  // namespace kv
