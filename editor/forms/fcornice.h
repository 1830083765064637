// The edit form of a cornice (an ogee of three arcs between two points): the
// points, the feed, the height and the two radius ratios.
#pragma once

#include "editor/forms/form2pt.h"

namespace kv {

class TCorniceArc : public TTwoPointForm {
public:
    explicit TCorniceArc(QWidget* owner = nullptr);
    TFormelField* FldFeed;
    TFormelLengField* FldHeight;
    TFormelField* FldRatio1;
    TFormelField* FldRatio2;
    void BindItem() override;
};

void RegisterFcornice();

}  // namespace kv
