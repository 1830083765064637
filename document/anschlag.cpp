/*
 * Keeps a stop's panel slots as owned raw pointers and works out a panel's box from the stop's
 * position and edge modes.
 */
#include "document/anschlag.h"

namespace kv {

TAnschlag::TAnschlag(const TEdgeRec& edge) : Edge(edge) {
    MirrorX = edge.MirrorX != 0;
    MirrorY = edge.MirrorY != 0;
    SetPlatteCount(1);
}

TAnschlag::~TAnschlag() { SetPlatteCount(0); }

void TAnschlag::SetPlatteCount(int32_t count) {
    if (count < 0) count = 0;
    // The vector does not free its pointers, so each object is deleted before its slot goes; the
    // resize below then only adds empty slots.
    while (static_cast<int32_t>(platte_.size()) > count) {
        delete platte_.back();
        platte_.pop_back();
    }
    platte_.resize(static_cast<size_t>(count), nullptr);
}

TObject* TAnschlag::Platte(int32_t i) const {
    if (i < 1 || i > PlatteCount()) return nullptr;
    return platte_[static_cast<size_t>(i - 1)];
}

void TAnschlag::SetPlatte(int32_t i, TObject* obj) {
    RangeCheck(i, 1, INT32_MAX);
    if (i > PlatteCount()) SetPlatteCount(i);
    TObject*& slot = platte_[static_cast<size_t>(i - 1)];
    // Setting the same object again must not free it, or the slot would dangle.
    if (slot != obj) delete slot;
    slot = obj;
}

// With the stop at 1000, offset 100 and size 400, the box spans 1100 to 1500 in mode 0, 750 to
// 1150 in mode 1 and 500 to 900 in mode 2.
TFRect TAnschlag::MakeRect(Extended ox, Extended oy, Extended dx, Extended dy) const {
    auto place = [](int32_t mode, Extended ref, Extended offset, Extended size) {
        switch (mode) {
            case 0: return ref + offset;
            case 1: return ref - (offset + size) / 2;
            case 2: return ref - (offset + size);
            default: return ref;
        }
    };
    TFRect r;
    r.P0 = Vektor(place(Edge.EdgeX, Edge.Pos.x, ox, dx), place(Edge.EdgeY, Edge.Pos.y, oy, dy), Edge.Pos.z);
    r.P1 = Vektor(r.P0.x + dx, r.P0.y + dy, r.P0.z);
    return r;
}

}  // namespace kv
