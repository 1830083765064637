// The edit form of a milled quarter ellipse: its centre, the two radii, the
// turn and the feed.
#pragma once

#include "editor/forms/form1pt.h"

namespace kv {

class TContourEllipse : public TOnePointForm {
public:
    explicit TContourEllipse(QWidget* owner = nullptr);
    TFormelLengField* FldRadius1;
    TFormelLengField* FldRadius2;
    TFormelField* FldDrehung;
    TFormelField* FldFeed;
    void BindItem() override;
};

void RegisterFfrellipse();

}  // namespace kv
