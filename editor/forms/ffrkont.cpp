/*
 * Builds the four-page edit form of a contour's start and fills it from the item shown. Data takes
 * two paths: number, length and point fields are bound to the item's values in BindItem, while
 * combo boxes and check boxes are set by hand there and written back by the handlers the
 * constructor installs. The handlers look the item up at the time of the click, so they act on the
 * item bound then.
 */
#include "editor/forms/ffrkont.h"

#include "formkit/formfld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QTabWidget>

#include "editor/forms/fgruppe.h"
#include "editor/forms/formparts.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typekontur.h"

namespace kv {

namespace {

// The order of the entries matters: the handlers store the chosen index as the item's value, so
// entries must not be reordered. In FldCorrection, for instance, "links" is index 1 and is stored
// as 1.
QComboBox* NewCombo(QWidget* parent, const char* name, std::initializer_list<const char*> entries) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const char* e : entries) c->addItem(QString::fromUtf8(e));
    return c;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Shows a stored code as the combo's selection. A value outside the entries gives an empty
// selection and stays in the item as it is: with three entries, 2 selects the last and 3 or -1
// selects none.
void ShowIndex(QComboBox* combo, TExpInteger* e) {
    const int32_t i = e->GetValue();
    combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : -1);
}

// A point box whose double click takes the last end point.
TPointBox* NewPointBox(QWidget* page, const char* caption, const char* prefix, const char* name,
                       std::function<TPointRef*()> point) {
    auto* box = new TPointBox(page, caption, prefix);
    box->setObjectName(QString::fromLatin1(name));
    // The point is asked for at each double click, not when the box is made, so it belongs to the
    // item bound at that moment. Without a point or without a last end point the click does
    // nothing.
    box->OnDblClick = [point] {
        if (TPointRef* p = point(); p && LastEndPoint) p->Assign(LastEndPoint);
    };
    page->layout()->addWidget(box);
    return box;
}

}  // namespace

TContourStart::TContourStart(QWidget* owner) : TNoteBookForm(owner) {
    SetCaption("Startpunkt Fräsung");
    auto contour = [this] { return ItemAs<TItemKontur>(); };

    // Position/Typ
    PageControl1->setTabText(0, QStringLiteral("Position/Typ"));
    // Unlike contour above, this yields null while no item is bound, which the double clicks of
    // the point boxes rely on.
    auto bound = [this] { return Item() ? ItemAs<TItemKontur>() : nullptr; };
    BoxP0 = NewPointBox(TabSheet1, " Position ", "FldP0", "BoxP0", [bound] { return bound() ? bound()->Ref() : nullptr; });
    BoxP0->LabelsTakeDblClick();
    TFieldGrid g(TabSheet1);
    FldDiameter = g.Leng("FldDiameter", "Durchm. :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    FldCorrection = NewCombo(g.Panel, "FldCorrection", {"keine", "links", "rechts"});
    g.Add("Korrektur :", FldCorrection);
    FldOption = NewCombo(g.Panel, "FldOption", {"keine", "Gleichlauf", "Gegenlauf"});
    g.Add("Option :", FldOption);
    FldZOverride = NewCheck(g.Panel, "FldZOverride", "Z-Override");
    g.AddWide(FldZOverride);
    FldReversible = NewCheck(g.Panel, "FldReversible", "Reversible");
    g.AddWide(FldReversible);
    FldZLaser = NewCheck(g.Panel, "FldZLaser", "Z-Laser");
    g.AddWide(FldZLaser);
    // The stretch takes up the spare height so that the fields stay at the top; the cast requires
    // the page's layout to be a box layout.
    static_cast<QBoxLayout*>(TabSheet1->layout())->addStretch(1);

    // An-/Abfahren
    QWidget* leads = AddPage("An-/Abfahren", "TabSheet2");
    TFieldGrid l(leads);
    const std::initializer_list<const char*> kinds = {"ohne", "Gerade senkrecht", "Gerade tangential",
                                                      "Viertelkreis", "Halbkreis"};
    FldAttachType = NewCombo(l.Panel, "FldAttachType", kinds);
    l.Add("Anfahren :", FldAttachType);
    FldAttachDistance = l.Leng("FldAttachDistance", "Abstand :");
    FldAttachRamping = NewCheck(l.Panel, "FldAttachRamping", "fliegend");
    FldStopBefore = NewCheck(l.Panel, "FldStopBefore", "Stop");
    l.Add("", FldAttachRamping);
    l.Add("", FldStopBefore);
    FldLeaveType = NewCombo(l.Panel, "FldLeaveType", kinds);
    l.Add("Abfahren :", FldLeaveType);
    FldLeaveDistance = l.Leng("FldLeaveDistance", "Abstand :");
    FldLeaveRamping = NewCheck(l.Panel, "FldLeaveRamping", "fliegend");
    FldStopAfter = NewCheck(l.Panel, "FldStopAfter", "Stop");
    l.Add("", FldLeaveRamping);
    l.Add("", FldStopAfter);
    auto* infeed = new QGroupBox(QStringLiteral(" Zustellung "), leads);
    infeed->setObjectName(QStringLiteral("BoxInfeed"));
    // Constructing the layout with the group box as parent installs it, so the box has a layout
    // before the grid is built on it.
    new QVBoxLayout(infeed);
    TFieldGrid z(infeed);
    FldDeltaDepth = z.Leng("FldDeltaDepth", "Tiefe :");
    FldDeltaCount = z.Number("FldDeltaCount", "Anzahl :");
    leads->layout()->addWidget(infeed);
    static_cast<QBoxLayout*>(leads->layout())->addStretch(1);

    // Rahmen
    QWidget* frame = AddPage("Rahmen", "TabSheet3");
    BoxRef0 = NewPointBox(frame, " Punkt 1 ", "FldRef0", "BoxRef0",
                          [bound] { return bound() ? bound()->GetRef0() : nullptr; });
    BoxRef1 = NewPointBox(frame, " Punkt 2 ", "FldRef1", "BoxRef1",
                          [bound] { return bound() ? bound()->GetRef1() : nullptr; });
    static_cast<QBoxLayout*>(frame->layout())->addStretch(1);

    // Drehung
    QWidget* turn = AddPage("Drehung", "TabSheet4");
    // This is the same rotation box as on the group form; it hands back its angle field through
    // the pointer.
    BoxRotation = NewRotationBox(turn, &FldRotAngle);
    static_cast<QBoxLayout*>(turn->layout())->addStretch(1);

    // The signals activated and clicked come from user action and not from setCurrentIndex or
    // setChecked, so filling the form in BindItem does not write back to the item.
    Handle(FldCorrection, &QComboBox::activated, [contour](int i) { contour()->Korrekt()->SetValue(i); });
    Handle(FldOption, &QComboBox::activated, [contour](int i) { contour()->Option()->SetValue(i); });
    Handle(FldAttachType, &QComboBox::activated, [contour](int i) { contour()->Anfahr()->Typ()->SetValue(i); });
    Handle(FldLeaveType, &QComboBox::activated, [contour](int i) { contour()->Abfahr()->Typ()->SetValue(i); });
    // The override is stored as a number, not as a boolean like the other check boxes, so the tick
    // becomes 1 or 0.
    Handle(FldZOverride, &QCheckBox::clicked, [contour](bool on) { contour()->ZOverride()->SetValue(on ? 1 : 0); });
    Handle(FldReversible, &QCheckBox::clicked, [contour](bool on) { contour()->Reversible()->SetValue(on); });
    Handle(FldZLaser, &QCheckBox::clicked, [contour](bool on) { contour()->UseZLaser()->SetValue(on); });
    Handle(FldAttachRamping, &QCheckBox::clicked, [contour](bool on) { contour()->Anfahr()->Flying()->SetValue(on); });
    Handle(FldLeaveRamping, &QCheckBox::clicked, [contour](bool on) { contour()->Abfahr()->Flying()->SetValue(on); });
    Handle(FldStopBefore, &QCheckBox::clicked, [contour](bool on) { contour()->Stop0()->SetValue(on); });
    Handle(FldStopAfter, &QCheckBox::clicked, [contour](bool on) { contour()->Stop1()->SetValue(on); });
}

// Sets the controls of all four pages from the item. A control added to the form needs its line
// here too, or it goes on showing what the previous item left in it.
void TContourStart::BindItem() {
    TNoteBookForm::BindItem();
    auto* it = ItemAs<TItemKontur>();
    BindPointBox(it->Ref(), BoxP0);
    BindLeng(it->Diameter(), FldDiameter);
    BindPercent(it->Feed(), FldFeed);
    BindInt(it->Tooltype(), FldTooltype);
    ShowIndex(FldCorrection, it->Korrekt());
    ShowIndex(FldOption, it->Option());
    // Any value but 0 shows as ticked; a stored 2 does too and stays 2 until the box is clicked.
    FldZOverride->setChecked(it->ZOverride()->GetValue() != 0);
    FldReversible->setChecked(it->Reversible()->GetValue());
    FldZLaser->setChecked(it->UseZLaser()->GetValue());

    ShowIndex(FldAttachType, it->Anfahr()->Typ());
    ShowIndex(FldLeaveType, it->Abfahr()->Typ());
    BindLeng(it->Anfahr()->Distance(), FldAttachDistance);
    BindLeng(it->Abfahr()->Distance(), FldLeaveDistance);
    FldAttachRamping->setChecked(it->Anfahr()->Flying()->GetValue());
    FldLeaveRamping->setChecked(it->Abfahr()->Flying()->GetValue());
    FldStopBefore->setChecked(it->Stop0()->GetValue());
    FldStopAfter->setChecked(it->Stop1()->GetValue());
    BindLeng(it->DeltaDepth(), FldDeltaDepth);
    BindInt(it->DeltaCount(), FldDeltaCount);

    BindPointBox(it->GetRef0(), BoxRef0);
    BindPointBox(it->GetRef1(), BoxRef1);
    BindPointBox(it->RotPunkt(), BoxRotation);
    BindExt(it->RotGrad(), FldRotAngle);
}

void RegisterFfrkont() {
    RegisterItemForm(TItemKontur::StaticItemClass(), FormClassOf<TContourStart>("TContourStart"));
}

}  // namespace kv
