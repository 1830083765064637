/*
 * Edits a round cup as a one-point form with two added lengths. The constructor builds the fields
 * without an item; BindItem then connects them to the expressions of the current one, and the
 * registration ties form and item class together.
 */
#include "editor/forms/fsaugerk.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typesaug.h"

namespace kv {

TSaugerKreis::TSaugerKreis(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("SaugerKreis");
    BoxP0->HideZ();  // a cup stands on the table
    TFieldGrid g(Container);
    FldDiameter = g.Leng("FldDiameter", "Durchmesser:");
    FldCollisionDistance = g.Leng("FldCollisionDistance", "Kollisionsabstand:");
    HidePriority();
}

void TSaugerKreis::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemSaugerKreis>();
    SetPoint(it->GetPosition());
    BindLeng(it->Diameter(), FldDiameter);
    BindLeng(it->CollisionDistance(), FldCollisionDistance);
}

void RegisterFsaugerk() {
    RegisterItemForm(TItemSaugerKreis::StaticItemClass(), FormClassOf<TSaugerKreis>("TSaugerKreis"));
}

}  // namespace kv
