// The base edit form of the pockets: position, tool, feed, depth with its
// passes, the milling direction and whether the area is cleared.
#pragma once

#include "editor/forms/form1pt.h"

class QCheckBox;
class QRadioButton;
class QGroupBox;

namespace kv {

class TFieldGrid;

class TPocketForm : public TOnePointForm {
public:
    explicit TPocketForm(QWidget* owner = nullptr);
    ~TPocketForm() override;
    TFormelField* FldTooltype;
    TFormelLengField* FldTooldiam;
    TFormelField* FldFeed;
    TFormelLengField* FldDepth;
    TFormelLengField* FldDeltaDepth;
    TFormelField* FldDeltaCount;
    QGroupBox* FldOption;  // " Laufrichtung ": cw (0), ccw (1)
    QRadioButton* FldOptionCw;
    QRadioButton* FldOptionCcw;
    QCheckBox* FldPocket;
    void BindItem() override;

protected:
    TFieldGrid* Sizes;  // the fields of the pocket's shape
};

}  // namespace kv
