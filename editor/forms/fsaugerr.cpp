/*
 * Edits a rectangular cup as a one-point form with three added lengths and a turn. The constructor
 * only builds fields; BindItem connects them to the item's own expressions.
 */
#include "editor/forms/fsaugerr.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typesaug.h"

namespace kv {

TSaugerRechteck::TSaugerRechteck(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("SaugerRechteck");
    BoxP0->HideZ();  // a cup stands on the table
    TFieldGrid g(Container);
    FldBreite = g.Leng("FldBreite", "Breite:");
    FldHoehe = g.Leng("FldHoehe", "Höhe:");
    FldCollisionDistance = g.Leng("FldCollisionDistance", "Kollisionsabstand:");
    FldDrehung = g.Number("FldDrehung", "Drehung:", "###0.000");
    HidePriority();
}

void TSaugerRechteck::BindItem() {
    // The base binding runs first, then the position and the sizes of this item are added.
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemSaugerRechteck>();
    SetPoint(it->GetPosition());
    BindLeng(it->Breite(), FldBreite);
    BindLeng(it->Hoehe(), FldHoehe);
    // Drehung is a plain number and not a length, hence BindDbl and a TFormelField.
    BindLeng(it->CollisionDistance(), FldCollisionDistance);
    BindDbl(it->Drehung(), FldDrehung);
}

void RegisterFsaugerr() {
    RegisterItemForm(TItemSaugerRechteck::StaticItemClass(), FormClassOf<TSaugerRechteck>("TSaugerRechteck"));
}

}  // namespace kv
