/*
 * Adds one point box to the base form and lets a bound point be shown, edited and set from
 * LastEndPoint.
 */
#include "editor/forms/form1pt.h"

#include <QLayout>

#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"

namespace kv {

TOnePointForm::TOnePointForm(QWidget* owner) : TBaseForm(owner) {
    BoxP0 = new TPointBox(Container, " Position ", "FldP0");
    BoxP0->setObjectName(QStringLiteral("BoxP0"));
    Container->layout()->addWidget(BoxP0);
    FldP0X = BoxP0->FldX;
    FldP0Y = BoxP0->FldY;
    FldP0Z = BoxP0->FldZ;
    FldP0RefXY = BoxP0->RefXY;
    FldP0RefZ = BoxP0->RefZ;
    BoxP0->OnDblClick = [this] { BoxP0DblClick(); };
}

void TOnePointForm::SetPoint(TPointRef* point) {
    point_ = point;
    BindPointBox(point, BoxP0);
}

// Drops the point before the base class clears the bindings, so a later double click on the box
// finds none and does nothing.
void TOnePointForm::UnbindItem() {
    point_ = nullptr;
    TBaseForm::UnbindItem();
}

void TOnePointForm::BoxP0DblClick() {
    if (point_ && LastEndPoint) point_->Assign(LastEndPoint);
}

}  // namespace kv
