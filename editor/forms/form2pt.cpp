/*
 * Extends the one-point form by a second point box with its own watched point, which is let go
 * before the first one.
 */
#include "editor/forms/form2pt.h"

#include <QLayout>

#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"

namespace kv {

TTwoPointForm::TTwoPointForm(QWidget* owner) : TOnePointForm(owner) {
    // The base constructor has already made this box, so its title alone changes here; the names
    // of its fields keep the FldP0 prefix.
    BoxP0->setTitle(QStringLiteral(" Punkt 1 "));
    BoxP1 = new TPointBox(Container, " Punkt 2 ", "FldP1");
    BoxP1->setObjectName(QStringLiteral("BoxP1"));
    Container->layout()->addWidget(BoxP1);
    FldP1X = BoxP1->FldX;
    FldP1Y = BoxP1->FldY;
    FldP1Z = BoxP1->FldZ;
    FldP1RefXY = BoxP1->RefXY;
    FldP1RefZ = BoxP1->RefZ;
    BoxP1->OnDblClick = [this] { BoxP1DblClick(); };
}

void TTwoPointForm::SetSecondPoint(TPointRef* point) {
    secondPoint_ = point;
    BindPointBox(point, BoxP1);
}

void TTwoPointForm::UnbindItem() {
    secondPoint_ = nullptr;
    TOnePointForm::UnbindItem();
}

void TTwoPointForm::BoxP1DblClick() {
    if (secondPoint_ && LastEndPoint) secondPoint_->Assign(LastEndPoint);
}

}  // namespace kv
