/*
 * Extends the pocket form with the diameter of a circular pocket.
 */
#include "editor/forms/fktasche.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typepock.h"

namespace kv {

TPocketCir::TPocketCir(QWidget* owner) : TPocketForm(owner) {
    SetCaption("Kreistasche");
    // Sizes comes from the pocket form, whose constructor must have set it up before this line.
    FldDiameter = Sizes->Leng("FldDiameter", "Durchm. :");
}

void TPocketCir::BindItem() {
    TPocketForm::BindItem();
    BindLeng(ItemAs<TItemKT>()->Diameter(), FldDiameter);
}

void RegisterFktasche() { RegisterItemForm(TItemKT::StaticItemClass(), FormClassOf<TPocketCir>("TPocketCir")); }

}  // namespace kv
