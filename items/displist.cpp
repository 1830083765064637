#include "items/displist.h"

#include <algorithm>

#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/typebase.h"

namespace kv {

// --- TDispBase ----------------------------------------------------------------------------

TDispBase::TDispBase(int32_t side, TColor color, TColor fillColor)
    : TChangingObject(nullptr), Color(color), FillColor(fillColor), Side(side) {}

TColor TDispBase::GetColor(TColor color) {
    if (HasError) return Colors.Errors;
    if (GetSelected()) return Colors.Selected;
    if (GetDisabled()) return Colors.Disabled;
    return color == -1 ? clBlack : color;
}

void TDispBase::SetBrush(TRealWorld& view, TColor color) {
    TBrush& b = view.GetBrush();
    if (FillColor < 0) {
        b.Style = bsClear;
        return;
    }
    b.Style = bsSolid;
    b.Color = (FillColor == Color && color != Color) ? color : FillColor;
}

bool TDispBase::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TVektor p;
    view.ScreenToWorld(TPoint{x, y}, p);
    const Extended d = GetDistance(p);
    return d >= 0 && d <= SystemRec.Fang * view.InvScale;
}

TVektor TDispBase::GetCenter() { throw Exception("method must be overriden"); }
TVektor TDispBase::GetIntersect(TDispBase*) { throw Exception("method must be overriden"); }
TVektor TDispBase::GetLot(const TVektor&) { throw Exception("method must be overriden"); }
TVektor TDispBase::GetTangent(const TVektor&) { throw Exception("method must be overriden"); }
Extended TDispBase::GetTangentenWinkel(const TVektor&) { throw Exception("method must be overriden"); }

bool TDispBase::PickDisp(const TVektor& point, Extended& bestDistance) {
    const Extended d = GetDistance(point);
    if (d < 0 || !(d < bestDistance)) return false;
    LastPick = point;
    bestDistance = d;
    return true;
}

// --- TDispItem ----------------------------------------------------------------------------

TItemBase* TDispItem::ParentItem() const {
    if (ParentItemId == 0) return nullptr;
    // the id may have gone to an object of another kind: that is no item either
    return dynamic_cast<TItemBase*>(FindBaseObjectById(ParentItemId));
}

void TDispItem::SetParentItem(TItemBase* item) { ParentItemId = item ? item->Id() : 0; }

bool TDispItem::GetDisabled() {
    TItemBase* item = ParentItem();
    if (!item) return false;
    return item->GetDisabled() || !item->IsVisibleOnLayer(item->SelectedLayer);
}

int32_t TDispItem::GetError() {
    if (Error != 0) return Error;
    TItemBase* item = ParentItem();
    return item ? item->GetSubItemError(Kennung) : Error;
}

bool TDispItem::GetSelected() {
    TItemBase* item = ParentItem();
    return item ? item->Selected : Selected;
}

// --- TDispList ----------------------------------------------------------------------------

void TDispList::Add(std::unique_ptr<TDispBase> primitive) {
    if (primitive) items_.push_back(std::move(primitive));
}

void TDispList::Draw(TRealWorld& view) {
    for (auto& p : items_) p->Draw(view);
}

void TDispList::DeleteItem(TItemBase* item) {
    if (!item) return;
    const uint32_t id = item->Id();
    std::erase_if(items_, [id](const std::unique_ptr<TDispBase>& p) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        return d && d->ParentItemId == id;
    });
}

void TDispList::NotifyItem(TItemBase* item) {
    if (!item) {
        for (auto& p : items_) p->HasError = false;
        return;
    }
    const uint32_t id = item->Id();
    for (auto& p : items_) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        if (!d || d->ParentItemId != id) continue;
        const int32_t e = item->GetSubItemError(d->Kennung);
        if (e != 0) {
            d->Error = e;
            d->HasError = true;
        }
    }
}

TDispBase* TDispList::PickOne(const TVektor& point, Extended tolerance) {
    Extended best = tolerance;
    TDispBase* result = nullptr;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if ((*it)->PickDisp(point, best)) result = it->get();
    return result;
}

void TDispList::SelectAll(bool flag) {
    for (auto& p : items_) p->SetSelected(flag);
}

void TDispList::SelectItem(TItemBase* item) {
    if (!item) {
        SelectAll(false);
        return;
    }
    const uint32_t id = item->Id();
    for (auto& p : items_) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        if (d && d->ParentItemId == id) d->SetSelected(item->Selected);
    }
}

}  // namespace kv
