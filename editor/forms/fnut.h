// The edit form of a groove: its two points, width, tool, feed and slope, and
// the button rows of the radius correction, the milling direction and the
// side of the sloped wall.
#pragma once

#include "editor/forms/form2pt.h"

namespace kv {

class TToolBar;

class TGroove : public TTwoPointForm {
public:
    explicit TGroove(QWidget* owner = nullptr);
    TFormelLengField* FieldWidth;
    TFormelField* FldTooltype;
    TFormelField* FldFeed;
    TFormelField* FldSlope;
    TToolBar* ToolBarCorrection;  // BtnCorrNone, BtnCorrLeft, BtnCorrRight: tags 0..2
    TToolBar* ToolBarRun;         // BtnDontCare, BtnGauging, BtnCounterRunning: tags 0..2
    TToolBar* ToolBarSlope;       // BtnSlopeLeft (tag 1), BtnSlopeRight (tag 0)
    void BindItem() override;
};

void RegisterFnut();

}  // namespace kv
