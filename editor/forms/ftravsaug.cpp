/*
 * Edit form for a cup: the one-point base form brings the position fields, the constructor adds
 * one number field, and BindItem ties both to the item being edited.
 */
#include "editor/forms/ftravsaug.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typesaug.h"

namespace kv {

TTraversenSauger::TTraversenSauger(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("Traversen-Sauger");
    BoxP0->HideZ();  // a cup stands on the table
    TFieldGrid g(Container);
    FldType = g.Number("FldType", "Typ:", "####0");
    HidePriority();
}

void TTraversenSauger::BindItem() {
    // The base class binds first; the fields of this form follow.
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemSaugerKontur>();
    SetPoint(it->GetPosition());
    BindInt(it->Typ(), FldType);
}

void RegisterFtravsaug() {
    RegisterItemForm(TItemSaugerKontur::StaticItemClass(), FormClassOf<TTraversenSauger>("TTraversenSauger"));
}

}  // namespace kv
