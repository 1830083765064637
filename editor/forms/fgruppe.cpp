/*
 * Builds the edit form of a group from the two-point form and a rotation box, and offers that box
 * to other forms through NewRotationBox.
 */
#include "editor/forms/fgruppe.h"

#include <QGridLayout>
#include <QLayout>

#include "formkit/formfld.h"
#include "items/typeitem.h"

namespace kv {

// Returns the box and, through angle, the field made inside it, so angle must not be null. The box
// joins the parent's layout if there is one; otherwise placing it is left to the caller.
TPointBox* NewRotationBox(QWidget* parent, TFormelField** angle) {
    auto* box = new TPointBox(parent, " Rotation ", "FldRot");
    box->setObjectName(QStringLiteral("BoxRotation"));
    box->HideZ();
    auto* g = static_cast<QGridLayout*>(box->layout());
    *angle = TBaseForm::NewField(box, "FldRotAngle", "###0.000");
    g->addWidget(TBaseForm::NewLabel(box, "Winkel :"), 3, 0);
    g->addWidget(*angle, 3, 1);
    if (parent && parent->layout()) parent->layout()->addWidget(box);
    return box;
}

TGroup::TGroup(QWidget* owner) : TTwoPointForm(owner) {
    SetCaption("Gruppe");
    BoxRotation = NewRotationBox(Container, &FldRotAngle);
    HidePriority();
}

void TGroup::BindItem() {
    TTwoPointForm::BindItem();
    auto* it = ItemAs<TItemGruppe>();
    SetPoint(it->GetRef0());
    SetSecondPoint(it->GetRef1());
    BindPointBox(it->RotPunkt(), BoxRotation);
    BindExt(it->RotGrad(), FldRotAngle);
}

void RegisterFgruppe() { RegisterItemForm(TItemGruppe::StaticItemClass(), FormClassOf<TGroup>("TGroup")); }

}  // namespace kv
