/*
 * Edits a hole row on the top face, with the shared row controls plus direction, through drilling
 * and three optional parallel rows. Button tags pack two numbers into one, so the click handlers
 * split a tag, while BindItem and ShowParallel put one together to press the right button. A
 * change of direction goes through RebindStart, which ties the start field anew and redraws the
 * pictures that depend on the axis.
 */
#include "editor/forms/flrvert.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLayout>
#include <QRadioButton>

#include <string>

#include "editor/forms/formparts.h"
#include "editor/forms/fvertboh.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "items/typebohr.h"

namespace kv {

TRowVertical::TRowVertical(QWidget* owner) : TBaseForm(owner) {
    SetCaption("Vertikale Lochreihe");
    TFieldGrid g(Container);
    Row.Build(this, Container, g);
    CheckThrough = new QCheckBox(QStringLiteral("Dur&ch"), g.Panel);
    CheckThrough->setObjectName(QStringLiteral("CheckThrough"));
    g.Add("", CheckThrough);
    ToolBarAdjust = new TToolBar(g.Panel, "ToolBarAdjust");
    const char* const hints[3] = {"zum Ende", "mittig", "zum Anfang"};
    // Tag 4, for instance, is direction 1 with adjustment 1, which the hint calls "in Y, mittig".
    for (int dir = 0; dir < 2; ++dir)
        for (int adj = 0; adj < 3; ++adj) {
            const std::string name = "BtnAdjust" + std::to_string(3 * dir + adj);
            ToolBarAdjust->Add(name.c_str(), 3 * dir + adj, RowAdjustGlyph(adj, dir),
                               std::string(dir == 0 ? "in X, " : "in Y, ") + hints[adj]);
        }
    g.Add("", ToolBarAdjust);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        FldA[i] = TBaseForm::NewLengField(g.Panel, ("FldA" + n).c_str());
        g.Add("Reihe " + n + " :", FldA[i], FldA[i]->UnitLabel());
        ToolBarA[i] = new TToolBar(g.Panel, ("ToolBarA" + n).c_str(), false);
        // Tags are 10 * row + reference, so row 2 has 20 to 24. The pictures follow in
        // RebindStart, once the row's direction is known.
        for (int r = 0; r < 5; ++r)
            ToolBarA[i]->Add(("BtnA" + n + std::to_string(r)).c_str(), 10 * (i + 1) + r, QIcon());
        g.Add("", ToolBarA[i]);
        ToolBarA[i]->OnClick = [this](TExtSpeedButton* b) { ParallelClick(b); };
    }
    Container->layout()->addWidget(Row.BoxMirror);

    Row.ToolBarRef->OnClick = [this](TExtSpeedButton* b) { HoleRow()->Start()->SetRefType(b->Tag); };
    ToolBarAdjust->OnClick = [this](TExtSpeedButton* b) { AdjustClick(b->Tag); };
    Handle(Row.RadioMargin, &QRadioButton::clicked, [this](bool) { Row.RadioClick(HoleRow(), Container); });
    Handle(Row.RadioCount, &QRadioButton::clicked, [this](bool) { Row.RadioClick(HoleRow(), Container); });
    Handle(CheckThrough, &QCheckBox::clicked, [this](bool on) {
        SetThroughKeepingCycle(HoleRow(), on);
        // The depth can be edited only while the row is not drilled through; BindItem applies the
        // same rule.
        Row.FldDepth->setEnabled(!on);
    });
}

TItemLochreihe* TRowVertical::HoleRow() const { return ItemAs<TItemLochreihe>(); }

void TRowVertical::BindItem() {
    TBaseForm::BindItem();
    TItemLochreihe* it = HoleRow();
    Row.BindItem(this, it);
    // PosA counts the parallel rows from 1, FldA from 0.
    for (int i = 0; i < 3; ++i) BindLeng(it->PosA(i + 1), FldA[i]);
    // Cleared first, so that RebindStart has no binding of an earlier item to remove.
    startBinding_ = nullptr;
    RebindStart();
    ToolBarAdjust->Press(3 * it->Richtung() + it->AdjType());
    CheckThrough->setChecked(it->Through());
    Row.FldDepth->setEnabled(!it->Through());
    for (int i = 1; i <= 3; ++i) ShowParallel(i);
}

void TRowVertical::RebindStart() {
    TItemLochreihe* it = HoleRow();
    RemoveUpdate(startBinding_);
    startBinding_ = NewBinding<TExpLengUpdate>(it->Start(), Row.FldStart);
    AddUpdate(startBinding_);
    Row.ToolBarRef->Press(it->Start()->RefType());
    // the start is measured along the row, the parallel rows across it
    const int axis = it->Richtung() == 1 ? 1 : 0;
    Row.ShowRefAxis(axis);
    // For a row along X the axis is 0, and the parallel rows get pictures for 1 - 0 = 1, along Y.
    // The % 10 strips the row number from the tag.
    for (TToolBar* bar : ToolBarA)
        for (TExtSpeedButton* b : bar->Buttons()) b->setIcon(ParallelRefGlyph(b->Tag % 10, 1 - axis));
}

void TRowVertical::ShowParallel(int32_t row) {
    TItemLochreihe* it = HoleRow();
    const bool on = it->ChkA(row);
    FldA[row - 1]->setEnabled(on);
    TToolBar* bar = ToolBarA[row - 1];
    // The buttons are released first, since Press marks just the stored reference and a row that
    // is off must show none.
    for (TExtSpeedButton* b : bar->Buttons()) b->setChecked(false);
    if (on) bar->Press(10 * row + it->PosA(row)->RefType());
}

// Tag 5 splits into direction 5 / 3 = 1 and adjustment 5 % 3 = 2. Each part is written only if it
// differs, so a click within the same direction leaves the start's binding alone.
void TRowVertical::AdjustClick(int32_t tag) {
    TItemLochreihe* it = HoleRow();
    const int32_t direction = tag / 3, adjustment = tag % 3;
    if (direction != it->Richtung()) {
        it->SetRichtung(direction);
        RebindStart();
    }
    if (adjustment != it->AdjType()) it->SetAdjType(adjustment);
}

void TRowVertical::ParallelClick(TExtSpeedButton* button) {
    TItemLochreihe* it = HoleRow();
    const int32_t row = button->Tag / 10, ref = button->Tag % 10;
    const bool down = button->isChecked();
    TToolBar* bar = ToolBarA[row - 1];
    // Pressing one of the references 0 to 2 releases the other two by hand; 3 and 4 keep their
    // state. With tag 21 pressed in row 2, tags 20 and 22 come up.
    if (ref <= 2 && down)  // the edge references: at most one down
        for (TExtSpeedButton* b : bar->Buttons())
            if (b != button && b->Tag % 10 <= 2) b->setChecked(false);
    it->SetChkA(row, down);
    if (down) it->PosA(row)->SetRefType(ref);
    FldA[row - 1]->setEnabled(it->ChkA(row));
}

void RegisterFlrvert() {
    RegisterItemForm(TItemLRVert::StaticItemClass(), FormClassOf<TRowVertical>("TRowVertical"));
}

}  // namespace kv
