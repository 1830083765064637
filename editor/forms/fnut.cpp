/*
 * Edits a groove on top of the two-point form. The fields are bound to the item's values, while
 * the three toolbars work by tag: a click writes the tag's value to the item, and BindItem presses
 * the button that stands for the stored one.
 */
#include "editor/forms/fnut.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "items/typepock.h"

namespace kv {

TGroove::TGroove(QWidget* owner) : TTwoPointForm(owner) {
    SetCaption("Groove");
    TFieldGrid g(Container);
    FieldWidth = g.Leng("FieldWidth", "Breite :");
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FldSlope = g.Number("FldSlope", "Schräge :", "###0.000");
    ToolBarCorrection = new TToolBar(g.Panel, "ToolBarCorrection");
    // The tags are the codes stored in the item, so buttons may change places but must keep their
    // numbers.
    ToolBarCorrection->Add("BtnCorrNone", 0, CorrectionGlyph(0), "Mitte");
    ToolBarCorrection->Add("BtnCorrLeft", 1, CorrectionGlyph(1), "links");
    ToolBarCorrection->Add("BtnCorrRight", 2, CorrectionGlyph(2), "rechts");
    g.Add("Korrektur :", ToolBarCorrection);
    ToolBarRun = new TToolBar(g.Panel, "ToolBarRun");
    ToolBarRun->Add("BtnDontCare", 0, RunGlyph(0), "beliebig");
    ToolBarRun->Add("BtnGauging", 1, RunGlyph(1), "Gleichlauf");
    ToolBarRun->Add("BtnCounterRunning", 2, RunGlyph(2), "Gegenlauf");
    g.Add("Lauf :", ToolBarRun);
    ToolBarSlope = new TToolBar(g.Panel, "ToolBarSlope");
    // The tags run against the order of the buttons: left is 1 and stands for the inverted slope,
    // right is 0.
    ToolBarSlope->Add("BtnSlopeLeft", 1, "/", "Schräge links");
    ToolBarSlope->Add("BtnSlopeRight", 0, "\\", "Schräge rechts");
    g.Add("Wand :", ToolBarSlope);

    ToolBarCorrection->OnClick = [this](TExtSpeedButton* b) { ItemAs<TItemNut>()->Correct()->SetValue(b->Tag); };
    ToolBarRun->OnClick = [this](TExtSpeedButton* b) { ItemAs<TItemNut>()->Option()->SetValue(b->Tag); };
    // The slope's side is a flag in the item, so tag 1 becomes true and tag 0 false; BindItem
    // turns it back into 1 or 0.
    ToolBarSlope->OnClick = [this](TExtSpeedButton* b) { ItemAs<TItemNut>()->SetSlopeInvert(b->Tag > 0); };
}

void TGroove::BindItem() {
    TTwoPointForm::BindItem();
    auto* it = ItemAs<TItemNut>();
    SetPoint(it->P0());
    SetSecondPoint(it->P1());
    BindLeng(it->Width(), FieldWidth);
    BindInt(it->Tooltype(), FldTooltype);
    BindPercent(it->Feed(), FldFeed);
    BindDbl(it->Slope(), FldSlope);
    ToolBarCorrection->Press(it->Correct()->GetValue());
    ToolBarRun->Press(it->Option()->GetValue());
    ToolBarSlope->Press(it->SlopeInvert() ? 1 : 0);
}

void RegisterFnut() { RegisterItemForm(TItemNut::StaticItemClass(), FormClassOf<TGroove>("TGroove")); }

}  // namespace kv
