/*
 * Edits a 2D-laser item: its start point, its text lines and a name that is written through to the
 * item's own text. The lines are stored when the memo is left, the name as it changes.
 */
#include "editor/forms/flaser2d.h"

#include "formkit/formfld.h"

#include <QLayout>
#include <QLineEdit>

#include "editor/forms/fdincode.h"
#include "items/itemwords.h"
#include "items/typedin.h"

namespace kv {

TLaser2D::TLaser2D(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("2D-Laser");
    Memo = new TCodeMemo(Container, "Memo");
    Container->layout()->addWidget(Memo);
    Memo->OnExit = [this] {
        if (Item()) Memo->StoreLines(ItemAs<TItem2DLaser>());
    };
    HidePriority();
}

void TLaser2D::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItem2DLaser>();
    SetPoint(it->GetPStart());
    Memo->ShowLines(it);
    // Setting the text can lead into FldInfoChange; the flag keeps that from storing the text and
    // marking the item as changed merely because it is shown.
    binding_ = true;
    FldInfo->setText(QString::fromStdString(ItemListText(*it)));
    binding_ = false;
}

void TLaser2D::FldInfoChange() {
    TOnePointForm::FldInfoChange();
    if (binding_ || !Item()) return;
    auto* it = ItemAs<TItem2DLaser>();
    SetItemListText(*it, FldInfo->text().toStdString());
    it->Changed();
}

void RegisterFlaser2d() { RegisterItemForm(TItem2DLaser::StaticItemClass(), FormClassOf<TLaser2D>("TLaser2D")); }

}  // namespace kv
