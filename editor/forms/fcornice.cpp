/*
 * Builds the edit form for a cornice item and ties its two points, feed, height and ratios to the
 * fields on each bind.
 */
#include "editor/forms/fcornice.h"

#include <QGridLayout>

#include "editor/forms/formparts.h"
#include "formkit/formfld.h"
#include "items/typecnt2.h"

namespace kv {

TCorniceArc::TCorniceArc(QWidget* owner) : TTwoPointForm(owner) {
    SetCaption("Karniesbogen");
    TFieldGrid g(Container);
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FldHeight = g.Leng("FldHeight", "Höhe :");
    FldRatio1 = g.Number("FldRatio1", "Radien :", "###0.000");
    FldRatio2 = TBaseForm::NewField(g.Panel, "FldRatio2", "###0.000");
    // The empty caption places the second ratio below the first, so "Radien :" stands for both.
    g.Add("", FldRatio2);
    HidePriority();
}

// The base binds first; the item's own points and values follow.
void TCorniceArc::BindItem() {
    TTwoPointForm::BindItem();
    auto* it = ItemAs<TItemCornice>();
    SetPoint(it->P0());
    SetSecondPoint(it->P1());
    BindPercent(it->Feed(), FldFeed);
    BindLeng(it->Height(), FldHeight);
    BindDbl(it->Ratio1(), FldRatio1);
    BindDbl(it->Ratio2(), FldRatio2);
}

void RegisterFcornice() { RegisterItemForm(TItemCornice::StaticItemClass(), FormClassOf<TCorniceArc>("TCorniceArc")); }

}  // namespace kv
