/*
 * Builds the fields that pocket forms share and connects them to a TItemTasche. Numbers and
 * lengths go through bindings made in BindItem. The direction and the pocket flag have none:
 * BindItem copies them into the buttons, and click handlers write them back. Derived forms add
 * their shape fields to Sizes.
 */
#include "editor/forms/ftasche.h"

#include "formkit/formfld.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QRadioButton>

#include "editor/forms/formparts.h"
#include "foundation/expvalues.h"
#include "items/typepock.h"

namespace kv {

TPocketForm::TPocketForm(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("Tasche");
    // On the heap, since derived constructors still add fields after this one has returned; the
    // local g serves only the fields below.
    Sizes = new TFieldGrid(Container);
    TFieldGrid g(Container);
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    FldTooldiam = g.Leng("FldTooldiam", "Fr.-Durchm. :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FldDepth = g.Leng("FldDepth", "Tiefe :");
    FldDeltaDepth = g.Leng("FldDeltaDepth", "Zustellung :");
    FldDeltaCount = g.Number("FldDeltaCount", "Anzahl :");
    FldOption = NewSenseBox(Container, " Laufrichtung ", "FldOption", &FldOptionCw, &FldOptionCcw);
    FldPocket = new QCheckBox(QStringLiteral("Tasche"), Container);
    FldPocket->setObjectName(QStringLiteral("FldPocket"));
    Container->layout()->addWidget(FldPocket);

    // The item is fetched at each click and not captured, as none needs to be bound while the
    // constructor runs.
    auto option = [this](int32_t index) { ItemAs<TItemTasche>()->Option()->SetValue(index); };
    Handle(FldOptionCw, &QRadioButton::clicked, [option](bool) { option(0); });
    Handle(FldOptionCcw, &QRadioButton::clicked, [option](bool) { option(1); });
    Handle(FldPocket, &QCheckBox::clicked, [this](bool on) { ItemAs<TItemTasche>()->Pocket()->SetValue(on); });
}

TPocketForm::~TPocketForm() { delete Sizes; }

void TPocketForm::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemTasche>();
    SetPoint(it->P0());
    BindInt(it->Tooltype(), FldTooltype);
    BindLeng(it->ToolDiam(), FldTooldiam);
    BindPercent(it->Feed(), FldFeed);
    BindLeng(it->Depth(), FldDepth);
    BindLeng(it->DeltaDepth(), FldDeltaDepth);
    BindInt(it->DeltaCount(), FldDeltaCount);
    // setChecked does not emit clicked, so loading the item's values here does not write them
    // back.
    FldOptionCw->setChecked(it->Option()->GetValue() == 0);
    FldOptionCcw->setChecked(it->Option()->GetValue() == 1);
    FldPocket->setChecked(it->Pocket()->GetValue());
}

}  // namespace kv
