// The display list: drawable primitives that items hand to a view, with their
// state colours, picking by distance and error marking. Primitives watch their
// item, so a freed item simply reads as none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/baseobjs.h"
#include "foundation/geobase.h"
#include "foundation/graphics.h"

namespace kv {

class TDispIndex;
class TDispList;
class TItemBase;
class TRealWorld;

// Call after changing the geometry of a primitive that is already in a list
// (its points, sweep or side): the lists file their primitives for picking
// and file them anew at the next pick.
void DispGeometryChanged();
uint64_t DispGeometryEpoch();

class TDispBase : public TChangingObject {
    KV_PERSISTENT_CLASS(TDispBase)
public:
    TDispBase(int32_t side, TColor color, TColor fillColor);

    // Every build of a display list makes and frees thousands of primitives:
    // they come from per-thread pools of fixed-size blocks, not the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    TColor Color;
    int32_t Error = 0;
    TColor FillColor;  // negative: no fill
    bool HasError = false;
    int32_t Kennung = 0;  // which part of its item the primitive shows
    bool Selected = false;
    int32_t Side;
    TVektor LastPick;  // the point of the last successful pick
    TVektor EndPoint;  // the point a geometric pick snapped to

    // The colour to paint with: Errors, else Selected, else Disabled, else the
    // given colour (-1 is black).
    virtual TColor GetColor(TColor color);
    virtual bool GetDisabled() { return false; }
    virtual int32_t GetError() { return Error; }
    virtual bool GetSelected() { return Selected; }
    // The view's brush: none for a negative fill colour; a primitive filled in
    // its own pen colour is filled in the given (state) colour.
    virtual void SetBrush(TRealWorld& view, TColor color);
    virtual void SetSelected(bool flag) { Selected = flag; }
    // Hit test in pixels: the distance is at most Capture pixels.
    virtual bool CheckPosition(TRealWorld& view, int32_t x, int32_t y);
    virtual void Draw(TRealWorld& view) = 0;
    virtual TVektor GetCenter();
    virtual Extended GetDistance(const TVektor& point) { return -1; }  // -1: no distance known
    virtual TVektor GetEndPoint() { return EndPoint; }
    virtual TVektor GetIntersect(TDispBase* other);
    virtual TVektor GetLot(const TVektor& point);
    virtual TVektor GetTangent(const TVektor& point);
    virtual Extended GetTangentenWinkel(const TVektor& point);
    // True, with LastPick and the best distance updated, when the primitive is
    // nearer than the best distance so far.
    virtual bool PickDisp(const TVektor& point, Extended& bestDistance);
    virtual void Print(TRealWorld& view) { Draw(view); }

protected:
    TDispList* List() const { return list_; }

private:
    friend class TDispList;
    TDispList* list_ = nullptr;  // the list that owns the primitive
};

// A primitive made by an item.
class TDispItem : public TDispBase {
    KV_PERSISTENT_CLASS(TDispItem)
public:
    using TDispBase::TDispBase;

    uint32_t ParentItemId = 0;  // the item's id when it was set
    TItemBase* ParentItem() const { return item_.Get(); }  // none when the item no longer exists
    // An item its list does not accept is refused (EListError).
    void SetParentItem(TItemBase* item);
    void SetParentItemId(uint32_t id);  // the item under the id, or none
    // Whether the primitive was made for this item (also one that is gone).
    bool MadeFor(const TItemBase* item) const { return item_.Is(item); }
    bool HasParentItem() const { return item_.Watching(); }

    // The state colour with the item looked up once, not once per state.
    TColor GetColor(TColor color) override;
    bool GetDisabled() override;
    int32_t GetError() override;
    bool GetSelected() override;

private:
    TWatched<TItemBase> item_;
};

// Owns its primitives; paints them head to tail, picks them tail to head.
class TDispList : public TObject {
public:
    TDispList();
    virtual ~TDispList();
    TDispList(const TDispList&) = delete;
    TDispList& operator=(const TDispList&) = delete;

    // The items whose primitives the list holds (none: any): a document's
    // list shows only the document's items. A primitive of another item is not
    // added, and none of its primitives is given one.
    std::function<bool(const TItemBase* item)> Accepts;
    bool Admits(const TItemBase* item) const { return !item || !Accepts || Accepts(item); }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TDispBase* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
    void Add(std::unique_ptr<TDispBase> primitive);
    void Clear();

    void Draw(TRealWorld& view);
    void DeleteItem(TItemBase* item);
    // Drops the primitives whose item is gone or no longer accepted.
    void DropOrphans();
    // Marks the item's primitives whose sub-index carries its error; none clears every mark.
    void NotifyItem(TItemBase* item);
    // The nearest primitive within the tolerance (a distance must be below it);
    // of two at the same distance the later one; none when none is near.
    // Asks only the primitives filed near the point.
    TDispBase* PickOne(const TVektor& point, Extended tolerance);
    void SelectAll(bool flag);
    // The item's primitives take its selection; none deselects all.
    void SelectItem(TItemBase* item);

private:
    std::vector<std::unique_ptr<TDispBase>> items_;
    uint64_t stamp_ = 0;  // counts the changes of items_, so the pick index knows when it is stale
    std::unique_ptr<TDispIndex> index_;
};

}  // namespace kv
