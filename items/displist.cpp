#include "items/displist.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/dispindex.h"
#include "items/typebase.h"

namespace kv {

// --- primitive storage ---------------------------------------------------------------------
//
// Blocks of a few size classes, carved from slabs that are kept for reuse (the
// next build of the list needs them again), so the memory held is the peak of
// primitives alive. Each thread keeps its own free lists and needs no lock; a
// block may be freed on another thread than the one that made it. A thread
// that ends hands its free blocks to a shared store, which every thread draws
// on before it carves a new slab; after that hand-over (at exit: primitives
// freed by static destructors) the thread goes through the shared store.
// Address sanitizer builds use the heap, so it still sees every primitive.

#if defined(__SANITIZE_ADDRESS__)
#define KV_DISP_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_DISP_HEAP 1
#endif
#endif

#ifndef KV_DISP_HEAP
namespace {

constexpr std::size_t kGrain = 64;    // block sizes are multiples of this
constexpr std::size_t kClasses = 32;  // up to 2 KiB; a larger primitive comes from the heap
constexpr std::size_t kSlab = 64 * 1024;

struct TFreeBlock {
    TFreeBlock* next;
};

struct TSharedStore {
    std::mutex lock;
    TFreeBlock* free[kClasses] = {};
};

TSharedStore& Shared() {
    static auto* store = new TSharedStore;  // never freed: threads hand blocks back during exit
    return *store;
}

struct TThreadStore {
    TFreeBlock* free[kClasses];
    bool closed;  // handed over: the thread is ending
};
constinit thread_local TThreadStore tStore{};  // trivial, so reaching it costs no guard

// A new slab of blocks of the class, linked into a list ahead of `rest`.
TFreeBlock* CarveSlab(std::size_t cls, TFreeBlock* rest) {
    const std::size_t size = (cls + 1) * kGrain;
    char* slab = static_cast<char*>(::operator new(kSlab));
    for (std::size_t off = (kSlab / size - 1) * size;; off -= size) {
        auto* b = reinterpret_cast<TFreeBlock*>(slab + off);
        b->next = rest;
        rest = b;
        if (off == 0) break;
    }
    return rest;
}

void HandOver() {
    TSharedStore& shared = Shared();
    std::lock_guard<std::mutex> g(shared.lock);
    for (std::size_t c = 0; c < kClasses; ++c) {
        TFreeBlock* head = tStore.free[c];
        if (!head) continue;
        TFreeBlock* tail = head;
        while (tail->next) tail = tail->next;
        tail->next = shared.free[c];
        shared.free[c] = head;
        tStore.free[c] = nullptr;
    }
    tStore.closed = true;
}

struct TThreadCloser {
    bool armed = false;
    ~TThreadCloser() { HandOver(); }
};
thread_local TThreadCloser tCloser;

// Fills the thread's empty list of the class: the shared blocks, else a new slab.
void Refill(std::size_t cls) {
    tCloser.armed = true;  // the first use on this thread registers the hand-over
    TSharedStore& shared = Shared();
    {
        std::lock_guard<std::mutex> g(shared.lock);
        if (shared.free[cls]) {
            tStore.free[cls] = shared.free[cls];
            shared.free[cls] = nullptr;
            return;
        }
    }
    tStore.free[cls] = CarveSlab(cls, nullptr);
}

}  // namespace
#endif

void* TDispBase::operator new(std::size_t size) {
#ifdef KV_DISP_HEAP
    return ::operator new(size);
#else
    if (size == 0 || size > kGrain * kClasses) return ::operator new(size);
    const std::size_t cls = (size - 1) / kGrain;
    if (tStore.closed) {
        TSharedStore& shared = Shared();
        std::lock_guard<std::mutex> g(shared.lock);
        if (!shared.free[cls]) shared.free[cls] = CarveSlab(cls, nullptr);
        TFreeBlock* b = shared.free[cls];
        shared.free[cls] = b->next;
        return b;
    }
    if (!tStore.free[cls]) Refill(cls);
    TFreeBlock* b = tStore.free[cls];
    tStore.free[cls] = b->next;
    return b;
#endif
}

void TDispBase::operator delete(void* p, std::size_t size) noexcept {
#ifdef KV_DISP_HEAP
    ::operator delete(p);
#else
    if (!p) return;
    if (size == 0 || size > kGrain * kClasses) {
        ::operator delete(p);
        return;
    }
    const std::size_t cls = (size - 1) / kGrain;
    auto* b = static_cast<TFreeBlock*>(p);
    if (tStore.closed) {
        TSharedStore& shared = Shared();
        std::lock_guard<std::mutex> g(shared.lock);
        b->next = shared.free[cls];
        shared.free[cls] = b;
        return;
    }
    b->next = tStore.free[cls];
    tStore.free[cls] = b;
#endif
}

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

void TDispItem::SetParentItem(TItemBase* item) {
    if (List() && !List()->Admits(item)) throw EListError("The item is not one of this display list's items");
    item_ = item;
    ParentItemId = item ? item->Id() : 0;
}

void TDispItem::SetParentItemId(uint32_t id) {
    TBaseObject* o = id ? FindBaseObjectById(id) : nullptr;
    SetParentItem(o ? o->AsItemBase() : nullptr);
    ParentItemId = id;
}

namespace {

bool ItemDisabled(TItemBase* item) {
    return item && (item->GetDisabled() || !item->IsVisibleOnLayer(item->SelectedLayer));
}

// While a list draws, its primitives ask for their item one after the other,
// mostly several in a row for one item: whether the last item is disabled is
// kept for the drawing pass.
struct DrawPass {
    TItemBase* item = nullptr;
    bool disabled = false;
};
thread_local DrawPass* currentPass = nullptr;

}  // namespace

TColor TDispItem::GetColor(TColor color) {
    if (HasError) return Colors.Errors;
    TItemBase* item = item_.Get();
    if (item ? item->Selected : Selected) return Colors.Selected;
    bool disabled;
    if (item && currentPass) {
        if (currentPass->item != item) *currentPass = DrawPass{item, ItemDisabled(item)};
        disabled = currentPass->disabled;
    } else {
        disabled = ItemDisabled(item);
    }
    if (disabled) return Colors.Disabled;
    return color == -1 ? clBlack : color;
}

bool TDispItem::GetDisabled() { return ItemDisabled(ParentItem()); }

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

namespace {
std::atomic<uint64_t> gGeometryEpoch{0};

// Below this many primitives a walk costs less than keeping an index.
constexpr int32_t kIndexFrom = 64;
}  // namespace

void DispGeometryChanged() { gGeometryEpoch.fetch_add(1, std::memory_order_relaxed); }
uint64_t DispGeometryEpoch() { return gGeometryEpoch.load(std::memory_order_relaxed); }

TDispList::TDispList() = default;
TDispList::~TDispList() = default;

void TDispList::Add(std::unique_ptr<TDispBase> primitive) {
    if (!primitive) return;
    if (auto* d = dynamic_cast<TDispItem*>(primitive.get()); d && !Admits(d->ParentItem())) return;
    primitive->list_ = this;
    items_.push_back(std::move(primitive));
    ++stamp_;
}

void TDispList::Clear() {
    items_.clear();
    ++stamp_;
}

void TDispList::Draw(TRealWorld& view) {
    if (currentPass) {  // a text's glyphs inside the outer list's pass
        for (auto& p : items_) p->Draw(view);
        return;
    }
    DrawPass pass;
    currentPass = &pass;
    struct EndPass {
        ~EndPass() { currentPass = nullptr; }
    } endPass;
    for (auto& p : items_) p->Draw(view);
}

void TDispList::DeleteItem(TItemBase* item) {
    if (!item) return;
    std::erase_if(items_, [item](const std::unique_ptr<TDispBase>& p) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        return d && d->MadeFor(item);
    });
    ++stamp_;
}

void TDispList::DropOrphans() {
    std::erase_if(items_, [this](const std::unique_ptr<TDispBase>& p) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        if (!d || !d->HasParentItem()) return false;
        TItemBase* item = d->ParentItem();
        return !item || !Admits(item);
    });
    ++stamp_;
}

void TDispList::NotifyItem(TItemBase* item) {
    if (!item) {
        for (auto& p : items_) p->HasError = false;
        return;
    }
    for (auto& p : items_) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        if (!d || d->ParentItem() != item) continue;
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
    // A primitive that cannot come nearer than the best so far is not asked:
    // it could not have won.
    auto ask = [&](TDispBase* d) {
        const double bound = PickLowerBound(d, point);
        if (bound >= 0 && bound >= static_cast<double>(best)) return;
        if (d->PickDisp(point, best)) result = d;
    };
    std::vector<int32_t> near;
    if (Count() >= kIndexFrom) {
        const uint64_t epoch = DispGeometryEpoch();
        if (!index_) index_ = std::make_unique<TDispIndex>();
        if (!index_->Fresh(stamp_, epoch)) index_->Build(items_, stamp_, epoch);
        if (index_->Candidates(static_cast<double>(point.x), static_cast<double>(point.y),
                               static_cast<double>(tolerance), near)) {
            for (int32_t i : near) ask(items_[static_cast<size_t>(i)].get());
            return result;
        }
    }
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) ask(it->get());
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
    for (auto& p : items_) {
        auto* d = dynamic_cast<TDispItem*>(p.get());
        if (d && d->ParentItem() == item) d->SetSelected(item->Selected);
    }
}

}  // namespace kv
