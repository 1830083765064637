/*
 * Edits a drilling in one form and keeps the controls that depend on each other in step. BindItem
 * ties the tool fields to the item's expressions, while mirrors, side and angles are read by
 * ShowFromItem and written by handlers of their own. A side button turns the item and then has
 * everything read again, because the item and not the form holds the result.
 */
#include "editor/forms/fvertboh.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>

#include "editor/forms/formparts.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "items/typebohr.h"

namespace kv {

int32_t SideTurnCode(int32_t from, int32_t to) {
    const bool fromOdd = from % 2 != 0, toOdd = to % 2 != 0;
    // Equal sides would land here or in the next line too: 1 to 1 yields 12. SideButtonClick
    // therefore returns before it asks for a turn.
    if (fromOdd && toOdd) return 12;
    if (!fromOdd && !toOdd) return 11;
    if (fromOdd) return to - from == 1 ? 3 : -3;
    // 3 steps forward through 1, 2, 3, 4 and round to 1 again, -3 steps backward: 2 to 1 differs
    // by 1 and gives -3, while 4 to 1 differs by 3 and gives 3.
    return from - to == 1 ? -3 : 3;
}

void SetThroughKeepingCycle(TItemBohrung* item, bool through) {
    // Set in any case; the return for a formula below only spares the cycle.
    item->SetThrough(through);
    TExpInteger* cycle = item->Cycle();
    if (cycle->HasExpression()) return;
    const int32_t c = cycle->GetValue();
    if (through && (c == 1 || c == 2)) cycle->SetValue(3);
    // The former cycle is not remembered: 2 becomes 3 when through goes on and comes back as 1
    // when it goes off.
    if (!through && c == 3) cycle->SetValue(1);
}

void THoleToolFields::Build(TFieldGrid& g) {
    FldDepth = g.Leng("FldDepth", "Tiefe :");
    FldDiameter = g.Leng("FldDiameter", "Durchm. :");
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FldCycle = g.Number("FldCycle", "Zyklus :");
}

void THoleToolFields::Bind(TBaseForm* form, TItemBohrung* it) {
    form->BindLeng(it->Depth(), FldDepth);
    form->BindLeng(it->Diameter(), FldDiameter);
    form->BindInt(it->Tooltype(), FldTooltype);
    form->BindPercent(it->Feed(), FldFeed);
    form->BindInt(it->Cycle(), FldCycle);
}

TMirrorBox::TMirrorBox(QWidget* parent, TBaseForm* form) : QGroupBox(QStringLiteral(" Spiegeln "), parent), form_(form) {
    setObjectName(QStringLiteral("BoxMirror"));
    auto* ml = new QHBoxLayout(this);
    ml->setContentsMargins(4, 2, 4, 2);
    CheckMirX = new QCheckBox(QStringLiteral("in X"), this);
    CheckMirY = new QCheckBox(QStringLiteral("in Y"), this);
    CheckMirZ = new QCheckBox(QStringLiteral("in Z"), this);
    CheckMirX->setObjectName(QStringLiteral("CheckMirX"));
    CheckMirY->setObjectName(QStringLiteral("CheckMirY"));
    CheckMirZ->setObjectName(QStringLiteral("CheckMirZ"));
    QCheckBox* checks[3] = {CheckMirX, CheckMirY, CheckMirZ};
    for (int axis = 0; axis < 3; ++axis) {
        ml->addWidget(checks[axis]);
        // clicked comes only from the user, not from setChecked, so ShowItem can fill the boxes
        // without writing to the item.
        connect(checks[axis], &QCheckBox::clicked, this, [this, axis](bool on) {
            Guarded(nullptr, true, [&] {
                // The item is asked for at each click, so the box follows a form that has been
                // bound to another item; without a drilling the click does nothing.
                auto* hole = dynamic_cast<TItemBohrung*>(form_->Item());
                if (!hole) return;
                if (axis == 0) hole->SetMirX(on);
                if (axis == 1) hole->SetMirY(on);
                if (axis == 2) hole->SetMirZ(on);
            });
        });
    }
}

void TMirrorBox::ShowItem(TItemBohrung* item) {
    CheckMirX->setChecked(item->MirX());
    CheckMirY->setChecked(item->MirY());
    CheckMirZ->setChecked(item->MirZ());
}

THoleVertical::THoleVertical(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("Vertikalbohrung");
    TFieldGrid g(Container);
    // The struct only carries the pointers; it ends with the constructor, so the form keeps its
    // own copies.
    THoleToolFields tool;
    tool.Build(g);
    FldDepth = tool.FldDepth;
    FldDiameter = tool.FldDiameter;
    FldTooltype = tool.FldTooltype;
    FldFeed = tool.FldFeed;
    FldCycle = tool.FldCycle;
    CheckThrough = new QCheckBox(QStringLiteral("Dur&ch"), g.Panel);
    CheckThrough->setObjectName(QStringLiteral("CheckThrough"));
    g.Add("", CheckThrough);

    BoxMirror = new TMirrorBox(Container, this);
    Container->layout()->addWidget(BoxMirror);

    PnlAngles = new QWidget(Container);
    PnlAngles->setObjectName(QStringLiteral("PnlAngles"));
    auto* al = new QVBoxLayout(PnlAngles);
    al->setContentsMargins(0, 0, 0, 0);
    TFieldGrid a(PnlAngles);
    FldRotation = a.Number("FldRotation", "Drehung :", "###0.000");
    FldNutation = a.Number("FldNutation", "Neigung :", "###0.000");
    SideButtons = new TToolBar(PnlAngles, "SideButtons");
    SideButtons->Add("BtnLeft", 1, SideGlyph(1), "links");
    SideButtons->Add("BtnFront", 2, SideGlyph(2), "vorn");
    SideButtons->Add("BtnRight", 3, SideGlyph(3), "rechts");
    SideButtons->Add("BtnRear", 4, SideGlyph(4), "hinten");
    al->addWidget(SideButtons);
    Container->layout()->addWidget(PnlAngles);

    EvaluateWithItem(FldRotation);
    EvaluateWithItem(FldNutation);
    FldRotation->OnExit = [this](QObject*) {
        // An untouched field writes nothing, so merely passing through it does not put the value
        // shown with three decimals back into the item.
        if (Item() && FldRotation->Modified()) Hole()->SetDrehung(FldRotation->AsExtended());
        FldRotation->SetModified(false);
    };
    FldNutation->OnExit = [this](QObject*) {
        if (Item() && FldNutation->Modified()) Hole()->SetNeigung(FldNutation->AsExtended());
        FldNutation->SetModified(false);
    };
    SideButtons->OnClick = [this](TExtSpeedButton* b) { SideButtonClick(b->Tag); };
    Handle(CheckThrough, &QCheckBox::clicked, [this](bool) { CheckThroughClick(); });
}

TItemBohrung* THoleVertical::Hole() const { return ItemAs<TItemBohrung>(); }

void THoleVertical::BindItem() {
    TOnePointForm::BindItem();
    TItemBohrung* it = Hole();
    // Raised before the drilling's own fields are bound; DocEdItemChanged catches it and closes
    // the edit panel.
    if (it->Side > 4) throw Exception("Side 5 not possible");
    SetPoint(it->Pos());
    THoleToolFields{FldDepth, FldDiameter, FldTooltype, FldFeed, FldCycle}.Bind(this, it);
    CheckThrough->setChecked(it->Through());
    FldDepth->setEnabled(!it->Through());
    ShowFromItem();
}

void THoleVertical::ShowFromItem() {
    TItemBohrung* it = Hole();
    BoxMirror->ShowItem(it);
    // rotation, slope and side exist only on the four side faces
    PnlAngles->setVisible(it->Side >= 1 && it->Side <= 4);
    SideButtons->Press(it->Side);
    FldRotation->SetAsDouble(static_cast<double>(it->GetDrehung()));
    FldNutation->SetAsDouble(static_cast<double>(it->GetNeigung()));
}

void THoleVertical::SideButtonClick(int32_t side) {
    TItemBohrung* it = Hole();
    if (side == it->Side) return;
    {
        // The bracket ends with this block, so ShowFromItem reads the item after the update is
        // finished.
        TUpdateBracket b(it);
        it->TurnAround(SideTurnCode(it->Side, side));
    }
    ShowFromItem();
}

void THoleVertical::CheckThroughClick() {
    // The box has already toggled when clicked arrives, so isChecked is the new state.
    SetThroughKeepingCycle(Hole(), CheckThrough->isChecked());
    FldDepth->setEnabled(!CheckThrough->isChecked());
}

void RegisterFvertboh() { RegisterItemForm(TItemBohrung::StaticItemClass(), FormClassOf<THoleVertical>("THoleVertical")); }

}  // namespace kv
