/*
 * Fills the records and DXF entities that items hand on, and decodes fixed-size legacy records
 * from a container. A TLegacyBlock reads its bytes once, in its constructor; the typed getters
 * then pick values out by byte offset, in any order. The DXF helpers share one path: build an
 * entity with the common properties, map its points into the side's plane, then hand ownership to
 * the DXF file. Sides and counts are checked by raising, so a bad value stops the work instead of
 * being corrected.
 */
#include "items/itemrecords.h"

#include <climits>
#include <cstring>
#include <memory>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "items/itemwords.h"
#include "items/streamer.h"
#include "items/typebase.h"

namespace kv {

// The item may be null: the message then has no item prefix and ItemId is 0.
EItemError::EItemError(const TItemBase* item, int32_t subIndex, const std::string& message)
    : Exception(item ? ItemWords(*item) + ": " + message : message),
      ItemId(item ? item->Id() : 0),
      SubIndex(subIndex) {}

void CheckItemCount(const TItemBase* item, int64_t count, int64_t limit, const char* what) {
    if (count >= 0 && count <= limit) return;
    throw EItemError(item, 0,
                     std::string(what) + " " + IntToStr(count) + " outside 0.." + IntToStr(limit));
}

TxParRec ItemRecord(const TItemBase& item, int32_t recType, int32_t side) {
    // The record holds a signed 32-bit id, so a larger one is refused before the cast below
    // narrows it.
    RangeCheck(item.Id(), 0, INT32_MAX);
    TxParRec r;
    r.RecType = recType;
    r.ItemId = static_cast<int32_t>(item.Id());
    r.Normal = GetSideVektor(side);
    r.Priority = item.Priority;
    return r;
}

TVektor NcMap(INcDrawTarget& nc, int32_t side, const TVektor& p) {
    TVektor out;
    nc.MapPoint(side, p, out);
    return out;
}

TLegacyBlock::TLegacyBlock(TStreamer& container, int size, int readSize) : bytes_(static_cast<size_t>(size), '\0') {
    // With size 40 and readSize 32, bytes 32 to 39 are not read and stay zero, so getters at those
    // offsets return zero values.
    const int n = readSize < 0 ? size : readSize;
    KV_CHECK(n <= size);
    if (n > 0) container.ReadBuffer(bytes_.data(), n);
}

void TLegacyBlock::Get(void* out, int at, int n) const {
    // The sign is tested before the casts because unsigned arithmetic would hide it: offset -2
    // with 4 bytes wraps round to 2 and would pass. In a 40-byte block, 4 bytes at offset 37 end
    // at 41 and raise.
    if (at < 0 || static_cast<size_t>(at) + static_cast<size_t>(n) > bytes_.size()) throw ERangeError(kRangeCheckError);
    // Copied rather than read through a cast pointer, since a field may start at an unaligned
    // offset.
    std::memcpy(out, bytes_.data() + at, static_cast<size_t>(n));
}

int32_t TLegacyBlock::I32(int at) const {
    int32_t v;
    Get(&v, at, 4);
    return v;
}

int16_t TLegacyBlock::I16(int at) const {
    int16_t v;
    Get(&v, at, 2);
    return v;
}

double TLegacyBlock::F64(int at) const {
    double v;
    Get(&v, at, 8);
    return v;
}

Extended TLegacyBlock::Ext(int at) const {
    uint8_t b[10];
    Get(b, at, 10);
    return DecodeExtended(b);
}

// The reals lie packed, 10 bytes apart, so a vector takes 30 bytes of the record whatever size
// Extended has in memory.
TVektor TLegacyBlock::Vek(int at) const { return TVektor{Ext(at), Ext(at + 10), Ext(at + 20)}; }

TPointRefOld TLegacyBlock::Point(int at) const {
    TPointRefOld r;
    Get(&r, at, static_cast<int>(sizeof r));
    return r;
}

TPosRefOld TLegacyBlock::Pos(int at) const {
    TPosRefOld r;
    Get(&r, at, static_cast<int>(sizeof r));
    return r;
}

int32_t CheckedSide(const TItemBase& item, int32_t side) {
    if (side < 0 || side > 5) throw EReadError("Invalid side " + IntToStr(side) + " in " + item.GetItemName());
    return side;
}

int32_t CheckedPasses(const TItemBase* item, int32_t count) {
    // Only the upper bound raises: -3 is checked as 0 and returned as -3, while 1001 throws.
    CheckItemCount(item, count < 0 ? 0 : count, kMaxPassCount, "pass count");
    return count;
}

std::string FeedLayer(TExpFeed* feed) { return IntToStr(feed->GetOldValue()); }

namespace {

template <class E>
std::unique_ptr<E> Entity(int32_t side, Extended thickness, int32_t color, const std::string& layer) {
    auto e = std::make_unique<E>();
    e->Extrusion = GetSideVektor(side);
    e->Thickness = thickness;
    e->Color = color;
    e->Layer = layer;
    return e;
}

}  // namespace

void AddDxfCircle(dxfdatei::TDxfFile& f, int32_t side, const TVektor& centre, Extended radius, Extended thickness,
                  int32_t color, const std::string& layer) {
    auto c = Entity<dxfdatei::TDxfCircle>(side, thickness, color, layer);
    dxfdatei::TDxfFile::MapToFace(side, centre, c->Point);
    c->Radius = radius;
    f.AddItem(std::move(c));
}

void AddDxfLine(dxfdatei::TDxfFile& f, int32_t side, const TVektor& a, const TVektor& b, Extended thickness,
                int32_t color, const std::string& layer) {
    auto l = Entity<dxfdatei::TDxfLine>(side, thickness, color, layer);
    dxfdatei::TDxfFile::MapToFace(side, a, l->Point);
    dxfdatei::TDxfFile::MapToFace(side, b, l->Point2);
    f.AddItem(std::move(l));
}

void AddDxfArc(dxfdatei::TDxfFile& f, int32_t side, const TVektor& centre, const TVektor& start, Extended sweep,
               Extended radius, Extended thickness, const std::string& layer) {
    auto a = Entity<dxfdatei::TDxfArc>(side, thickness, 1, layer);
    dxfdatei::TDxfFile::MapToFace(side, centre, a->Point);
    a->Radius = radius;
    Extended a0 = VektorWinkel(TurnVektor(GetTurnAxis(side), start - centre));
    Extended a1 = a0 + sweep;
    // A DXF arc runs counter-clockwise from start to end, so a clockwise one is stored with its
    // ends exchanged. With a0 = pi/2 and a sweep of -pi/2, a1 is 0 and the arc is stored from 0 to
    // pi/2. Nothing wraps the angles here, so an end may be negative or exceed a full turn.
    if (sweep < 0) std::swap(a0, a1);
    a->StartAngle = a0 * PiGrad;
    a->EndAngle = a1 * PiGrad;
    f.AddItem(std::move(a));
}

}  // namespace kv
