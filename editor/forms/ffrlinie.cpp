/*
 * Builds the edit form of a milling line by adding a feed field to the two-point form; BindItem
 * hands the line's two ends to the base form and binds the feed.
 */
#include "editor/forms/ffrlinie.h"

#include "formkit/formfld.h"

#include "editor/forms/formparts.h"
#include "items/typecnt0.h"

namespace kv {

TContourLine::TContourLine(QWidget* owner) : TTwoPointForm(owner) {
    SetCaption("Fräslinie");
    TFieldGrid g(Container);
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    HidePriority();
}

void TContourLine::BindItem() {
    TTwoPointForm::BindItem();
    auto* it = ItemAs<TItemLine>();
    SetPoint(it->P0());
    SetSecondPoint(it->P1());
    BindPercent(it->Feed(), FldFeed);
}

void RegisterFfrlinie() { RegisterItemForm(TItemLine::StaticItemClass(), FormClassOf<TContourLine>("TContourLine")); }

}  // namespace kv
