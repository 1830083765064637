// The edit form of a hole row on the top face: the shared row controls, the
// direction with the adjustment, through drilling and up to three parallel
// rows, each with its position and reference.
#pragma once

#include "editor/forms/flrhori.h"

namespace kv {

class TExtSpeedButton;

class TRowVertical : public TBaseForm {
public:
    explicit TRowVertical(QWidget* owner = nullptr);
    TRowControls Row;
    QCheckBox* CheckThrough;
    TToolBar* ToolBarAdjust;  // six buttons: tag = 3 * direction + adjustment
    TFormelLengField* FldA[3];  // FldA1..FldA3: the parallel rows' positions
    TToolBar* ToolBarA[3];      // ToolBarA1..A3: tags 10 * row + reference 0..4

    void BindItem() override;
    void AdjustClick(int32_t tag);
    void ParallelClick(TExtSpeedButton* button);

private:
    TItemLochreihe* HoleRow() const;
    void RebindStart();
    void ShowParallel(int32_t row);  // 1..3
    TUpdateObj* startBinding_ = nullptr;
};

void RegisterFlrvert();

}  // namespace kv
