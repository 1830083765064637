#include "items/itemrecords.h"

#include <climits>
#include <cstring>
#include <memory>

#include "foundation/expvalues.h"
#include "items/streamer.h"
#include "items/typebase.h"

namespace kv {

EItemError::EItemError(const TItemBase* item, int32_t subIndex, const std::string& message)
    : Exception(item ? item->GetItemName() + " #" + IntToStr(static_cast<int64_t>(item->Id())) + ": " + message
                     : message),
      ItemId(item ? item->Id() : 0),
      SubIndex(subIndex) {}

void CheckItemCount(const TItemBase* item, int64_t count, int64_t limit, const char* what) {
    if (count >= 0 && count <= limit) return;
    throw EItemError(item, 0,
                     std::string(what) + " " + IntToStr(count) + " outside 0.." + IntToStr(limit));
}

TxParRec ItemRecord(const TItemBase& item, int32_t recType, int32_t side) {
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
    const int n = readSize < 0 ? size : readSize;
    KV_CHECK(n <= size);
    if (n > 0) container.ReadBuffer(bytes_.data(), n);
}

void TLegacyBlock::Get(void* out, int at, int n) const {
    if (at < 0 || static_cast<size_t>(at) + static_cast<size_t>(n) > bytes_.size()) throw ERangeError(kRangeCheckError);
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
    CheckItemCount(item, count < 0 ? 0 : count, kMaxPassCount, "pass count");
    return count;
}

}  // namespace kv
