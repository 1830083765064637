/*
 * Provides the controls shared by both hole-row forms and the form for rows on a side face.
 * TRowControls is built into a form's container and bound to its row, but its buttons are
 * connected by the form's constructor. The start has a binding of its own, which RebindStart
 * remakes after a side button is clicked, as the row may then run along another axis. Toolbars are
 * not bound: BindItem presses the button whose tag matches the stored value, and a click writes
 * the tag back.
 */
#include "editor/forms/flrhori.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>

#include <memory>

#include "editor/forms/formparts.h"
#include "editor/forms/fvertboh.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "items/typebohr.h"

namespace kv {

// --- TRowControls -------------------------------------------------------------------------

void TRowControls::Build(TBaseForm* form, QWidget* container, TFieldGrid& g) {
    THoleToolFields::Build(g);
    RadioMargin = new QRadioButton(QStringLiteral("&Rand :"), g.Panel);
    RadioMargin->setObjectName(QStringLiteral("RadioMargin"));
    RadioCount = new QRadioButton(QStringLiteral("Anzah&l :"), g.Panel);
    RadioCount->setObjectName(QStringLiteral("RadioCount"));
    FldMargin = TBaseForm::NewLengField(g.Panel, "FldMargin");
    FldCount = TBaseForm::NewField(g.Panel, "FldCount");
    // The radio button takes the label column, so Add gets an empty label. Both must land in the
    // same g.Row, which is why the button is placed before the call to Add.
    g.Grid->addWidget(RadioMargin, g.Row, 0);
    g.Add("", FldMargin, FldMargin->UnitLabel());
    g.Grid->addWidget(RadioCount, g.Row, 0);
    g.Add("", FldCount);
    FldGrid = g.Leng("FldGrid", "Raster :");
    FldStart = g.Leng("FldStart", "Start :");
    ToolBarRef = new TToolBar(g.Panel, "ToolBarRef");
    // The reference buttons start without pictures, as these depend on the row's axis; ShowRefAxis
    // supplies them.
    ToolBarRef->Add("BtnRef0", 0, QIcon(), "vom Anfang");
    ToolBarRef->Add("BtnRef1", 1, QIcon(), "von der Mitte");
    ToolBarRef->Add("BtnRef2", 2, QIcon(), "vom Ende");
    g.Add("", ToolBarRef);

    // The box is only made here; each form puts it into the layout after its own fields.
    BoxMirror = new TMirrorBox(container, form);
}

// setChecked does not emit clicked, so showing a mode does not run RadioClick.
void TRowControls::ShowCountMode(bool count) {
    RadioCount->setChecked(count);
    RadioMargin->setChecked(!count);
    FldMargin->setEnabled(!count);
    FldCount->setEnabled(count);
}

// Serves both buttons, since it reads the resulting state of RadioCount instead of asking which
// one was clicked.
void TRowControls::RadioClick(TItemLochreihe* row, QWidget* container) {
    const bool count = RadioCount->isChecked();
    row->SetC_Count(count);
    ShowCountMode(count);
    // The focus moves only on a visible form; the cast gives both branches of the choice one type.
    if (container->isVisible()) (count ? static_cast<QWidget*>(FldCount) : FldMargin)->setFocus();
}

void TRowControls::BindItem(TBaseForm* form, TItemLochreihe* it) {
    Bind(form, it);
    form->BindLeng(it->Margin(), FldMargin);
    form->BindInt(it->Count(), FldCount);
    form->BindLeng(it->Grid(), FldGrid);
    ShowCountMode(it->C_Count());
    BoxMirror->ShowItem(it);
}

void TRowControls::ShowRefAxis(int axis) {
    for (TExtSpeedButton* b : ToolBarRef->Buttons()) b->setIcon(RowRefGlyph(b->Tag, axis));
}

// --- TRowHorizontal ------------------------------------------------------------------------

TRowHorizontal::TRowHorizontal(QWidget* owner) : TBaseForm(owner) {
    SetCaption("Lochreihe horizontal");
    TFieldGrid g(Container);
    Row.Build(this, Container, g);
    ToolBarAdjust = new TToolBar(g.Panel, "ToolBarAdjust");
    ToolBarAdjust->Add("BtnAdjust0", 0, QIcon(), "zum Ende");
    ToolBarAdjust->Add("BtnAdjust1", 1, QIcon(), "mittig");
    ToolBarAdjust->Add("BtnAdjust2", 2, QIcon(), "zum Anfang");
    g.Add("", ToolBarAdjust);
    FldZ = g.Leng("FldZ", "Z :");
    ToolBarZ = new TToolBar(g.Panel, "ToolBarZ");
    // the pictures as on the Z reference panels: type 0 at the top
    ToolBarZ->Add("BtnZ0", 2, ZRefGlyph(2), "von unten");
    ToolBarZ->Add("BtnZ1", 1, ZRefGlyph(1), "von der Mitte");
    ToolBarZ->Add("BtnZ2", 0, ZRefGlyph(0), "von oben");
    g.Add("", ToolBarZ);
    Container->layout()->addWidget(Row.BoxMirror);
    SideButtons = new TToolBar(Container, "SideButtons");
    SideButtons->Add("BtnLeft", 1, SideGlyph(1), "links");
    SideButtons->Add("BtnFront", 2, SideGlyph(2), "vorn");
    SideButtons->Add("BtnRight", 3, SideGlyph(3), "rechts");
    SideButtons->Add("BtnRear", 4, SideGlyph(4), "hinten");
    Container->layout()->addWidget(SideButtons);

    Row.ToolBarRef->OnClick = [this](TExtSpeedButton* b) { HoleRow()->Start()->SetRefType(b->Tag); };
    ToolBarAdjust->OnClick = [this](TExtSpeedButton* b) { HoleRow()->SetAdjType(b->Tag); };
    ToolBarZ->OnClick = [this](TExtSpeedButton* b) { HoleRow()->Pos()->PosZ()->SetRefType(b->Tag); };
    SideButtons->OnClick = [this](TExtSpeedButton* b) { SideButtonClick(b->Tag); };
    Handle(Row.RadioMargin, &QRadioButton::clicked, [this](bool) { Row.RadioClick(HoleRow(), Container); });
    Handle(Row.RadioCount, &QRadioButton::clicked, [this](bool) { Row.RadioClick(HoleRow(), Container); });
}

TItemLochreihe* TRowHorizontal::HoleRow() const { return ItemAs<TItemLochreihe>(); }

void TRowHorizontal::BindItem() {
    TBaseForm::BindItem();
    TItemLochreihe* it = HoleRow();
    Row.BindItem(this, it);
    BindLeng(it->Pos()->PosZ(), FldZ);
    // Cleared so that RebindStart does not pass the previous item's binding to RemoveUpdate.
    startBinding_ = nullptr;
    RebindStart();
    ToolBarAdjust->Press(it->AdjType());
    ToolBarZ->Press(it->Pos()->PosZ()->RefType());
    SideButtons->Press(it->Side);
}

void TRowHorizontal::RebindStart() {
    TItemLochreihe* it = HoleRow();
    // The old binding goes before the new one is added, so that FldStart is not tied to two starts
    // at once.
    RemoveUpdate(startBinding_);
    startBinding_ = NewBinding<TExpLengUpdate>(it->Start(), Row.FldStart);
    AddUpdate(startBinding_);
    Row.ToolBarRef->Press(it->Start()->RefType());
    // the pictures run along the row: along Y on the odd sides, along X on the even ones
    const int axis = it->Side % 2 != 0 ? 1 : 0;
    // Side 3 gives 3 % 2 = 1 and pictures along Y; side 4 gives 0 and pictures along X.
    Row.ShowRefAxis(axis);
    for (TExtSpeedButton* b : ToolBarAdjust->Buttons()) b->setIcon(RowAdjustGlyph(b->Tag, axis));
}

void TRowHorizontal::SideButtonClick(int32_t side) {
    TItemLochreihe* it = HoleRow();
    // the start keeps its offset and reference on the new side's axis
    std::unique_ptr<TPosRef> start(new TPosRef(it));
    // The copy must be taken before SetSide and SetRichtung and put back after both. Going from
    // side 2 to side 3, for example, turns the direction from 0 to 1, and the offset and reference
    // carry over.
    start->Assign(it->Start());
    it->SetSide(side);
    it->SetRichtung(side % 2 != 0 ? 1 : 0);
    it->Start()->Assign(start.get());
    Row.ToolBarRef->Press(it->Start()->RefType());
    start.reset();
    SetEdgeRef(side, it->Pos());
    // This comes last because it reads the new side for the pictures and the restored start for
    // the binding.
    RebindStart();
}

void RegisterFlrhori() {
    RegisterItemForm(TItemLrHori::StaticItemClass(), FormClassOf<TRowHorizontal>("TRowHorizontal"));
}

}  // namespace kv
