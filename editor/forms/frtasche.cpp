/*
 * Extends the general pocket form by the four values that shape a rectangle, and registers itself
 * as the form for TItemRT items.
 */
#include "editor/forms/frtasche.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typepock.h"

namespace kv {

TPocketRect::TPocketRect(QWidget* owner) : TPocketForm(owner) {
    SetCaption("Rechtecktasche");
    // Sizes already exists here because the base constructor creates it; the base destructor also
    // deletes it.
    FldWidth = Sizes->Leng("FldWidth", "Breite :");
    FldHeight = Sizes->Leng("FldHeight", "Höhe :");
    FldRadius = Sizes->Leng("FldRadius", "Radius :");
    FldAngle = Sizes->Number("FldAngle", "Winkel :", "###0.000");
}

void TPocketRect::BindItem() {
    TPocketForm::BindItem();
    auto* it = ItemAs<TItemRT>();
    BindLeng(it->Width(), FldWidth);
    BindLeng(it->Height(), FldHeight);
    BindLeng(it->Radius(), FldRadius);
    BindDbl(it->Angle(), FldAngle);
}

void RegisterFrtasche() { RegisterItemForm(TItemRT::StaticItemClass(), FormClassOf<TPocketRect>("TPocketRect")); }

}  // namespace kv
