/*
 * Builds the edit form of a milled ellipse on top of the one-point form and registers it for the
 * ellipse's item class. The constructor only makes the fields; BindItem ties them to the values of
 * the item shown.
 */
#include "editor/forms/ffrellipse.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typecnt2.h"

namespace kv {

TContourEllipse::TContourEllipse(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("ContourEllipse");
    TFieldGrid g(Container);
    FldRadius1 = g.Leng("FldRadius1", "Radius 1:");
    FldRadius2 = g.Leng("FldRadius2", "Radius 2:");
    FldDrehung = g.Number("FldDrehung", "Drehung:", "#####0");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    HidePriority();
}

void TContourEllipse::BindItem() {
    // The base part is bound first; the ellipse's centre then serves as the single point of the
    // one-point form.
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemEllipse>();
    SetPoint(it->PCenter());
    BindLeng(it->Radius1(), FldRadius1);
    BindLeng(it->Radius2(), FldRadius2);
    BindDbl(it->Drehung(), FldDrehung);
    BindPercent(it->Feed(), FldFeed);
}

void RegisterFfrellipse() {
    RegisterItemForm(TItemEllipse::StaticItemClass(), FormClassOf<TContourEllipse>("TContourEllipse"));
}

}  // namespace kv
