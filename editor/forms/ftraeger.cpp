/*
 * Edits a carrier bar as a one-point form with two lengths and two check boxes. The lengths are
 * bound to the item's expressions, while the boxes are loaded in BindItem and written back by
 * click handlers.
 */
#include "editor/forms/ftraeger.h"

#include "formkit/formfld.h"

#include <QCheckBox>

#include "editor/forms/formparts.h"
#include "items/typesaug.h"

namespace kv {

TSaugerTraeger::TSaugerTraeger(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("SaugerTraeger");
    TFieldGrid g(Container);
    FldWidth = g.Leng("FldWidth", "Breite (X):");
    FldLength = g.Leng("FldLength", "Länge (Y):");
    FldFixedX = new QCheckBox(g.Panel);
    FldFixedX->setObjectName(QStringLiteral("FldFixedX"));
    g.Add("Fest in X:", FldFixedX);
    FldFixedY = new QCheckBox(g.Panel);
    FldFixedY->setObjectName(QStringLiteral("FldFixedY"));
    g.Add("Fest in Y:", FldFixedY);
    HidePriority();
    // Both setters are reached through TItemCustomTraverse, and the item is looked up at the
    // click, so the handlers serve whichever item is bound then.
    Handle(FldFixedX, &QCheckBox::clicked, [this](bool on) { ItemAs<TItemCustomTraverse>()->SetFixedX(on); });
    Handle(FldFixedY, &QCheckBox::clicked, [this](bool on) { ItemAs<TItemCustomTraverse>()->SetFixedY(on); });
}

void TSaugerTraeger::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemSaugerTraeger>();
    SetPoint(it->GetPosition());
    BindLeng(it->Width(), FldWidth);
    BindLeng(it->Leng(), FldLength);
    // Setting the boxes from code emits no clicked signal, so the item is not written while it is
    // being loaded.
    FldFixedX->setChecked(it->FixedX());
    FldFixedY->setChecked(it->FixedY());
}

void RegisterFtraeger() {
    RegisterItemForm(TItemSaugerTraeger::StaticItemClass(), FormClassOf<TSaugerTraeger>("TSaugerTraeger"));
}

}  // namespace kv
