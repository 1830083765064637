/*
 * Reduces the one-point form to the position alone: the priority is hidden, no fields are added,
 * and BindItem connects just the point.
 */
#include "editor/forms/ftraverse.h"

#include "formkit/formfld.h"

#include "items/typesaug.h"

namespace kv {

TTraverse::TTraverse(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("Traverse");
    HidePriority();
}

void TTraverse::BindItem() {
    TOnePointForm::BindItem();
    SetPoint(ItemAs<TItemTraverse>()->GetPosition());
}

void RegisterFtraverse() { RegisterItemForm(TItemTraverse::StaticItemClass(), FormClassOf<TTraverse>("TTraverse")); }

}  // namespace kv
