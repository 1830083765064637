// Shared helpers of the machining items: the parameter record an item starts
// from, the DXF entities they add, the item error and the bounds on counts that
// come from formulas.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geobase.h"
#include "foundation/sysutils.h"
#include "machine/ncrecord.h"

namespace kv {

class IVisitor;
class TExpFeed;
class TItemBase;
class TStreamer;
struct TPointRefOld;
struct TPosRefOld;
namespace dxfdatei {
class TDxfFile;
}

// The visitor rule of the items: the class's own interface when the visitor
// has it (true), else the caller passes the visitor on to the parent class.
template <class I, class T>
bool VisitAs(IVisitor* visitor, T* self) {
    if (auto* v = dynamic_cast<I*>(visitor)) {
        v->Visit(self);
        return true;
    }
    return false;
}

// Negates an expression value, keeping a formula as a formula.
template <class E>
void NegateExp(E* e) {
    if (e->HasExpression()) e->SetExpression("-(" + e->Expression() + ")");
    else e->SetValue(-e->GetValue());
}

// A fixed-size record of the older container format: `size` bytes, zeroed, of
// which the first `readSize` (all when negative) are read from the container.
class TLegacyBlock {
public:
    TLegacyBlock(TStreamer& container, int size, int readSize = -1);
    int32_t I32(int at) const;
    int16_t I16(int at) const;
    uint8_t U8(int at) const { return bytes_.at(static_cast<size_t>(at)); }
    bool Bool(int at) const { return U8(at) != 0; }
    double F64(int at) const;
    Extended Ext(int at) const;   // 10-byte real
    TVektor Vek(int at) const;    // three 10-byte reals
    TPointRefOld Point(int at) const;
    TPosRefOld Pos(int at) const;

private:
    void Get(void* out, int at, int n) const;
    std::string bytes_;
};

// The side of a legacy record or an older stream: 0..5, else EReadError.
int32_t CheckedSide(const TItemBase& item, int32_t side);

// An item that cannot be drawn as it stands: a count beyond its bound, a DIN
// line that would end the part program. Carries the item's id and the piece, so
// the caller can mark the item.
class EItemError : public Exception {
public:
    EItemError(const TItemBase* item, int32_t subIndex, const std::string& message);
    uint32_t ItemId = 0;
    int32_t SubIndex = 0;
};

// Bounds on counts that come from formulas. Far above any real panel (a 3 m
// row at the 32 mm pitch has under 100 holes), far below what exhausts memory.
constexpr int64_t kMaxHoleCount = 10000;  // holes of one row
constexpr int64_t kMaxPassCount = 1000;   // infeed passes of one operation
constexpr int64_t kMaxTextLength = 1000;  // characters of one text item

// Raises EItemError naming the item when the count lies outside 0..limit.
void CheckItemCount(const TItemBase* item, int64_t count, int64_t limit, const char* what);

// A zeroed record of the type with the item's id (ERangeError beyond the int32
// range), the normal of the side (ERangeError outside 0..5) and the priority.
TxParRec ItemRecord(const TItemBase& item, int32_t recType, int32_t side);
// The point through the generator's point-mapping hook for the side.
TVektor NcMap(INcDrawTarget& nc, int32_t side, const TVektor& p);
// The pass count of a record, bounded.
int32_t CheckedPasses(const TItemBase* item, int32_t count);

// DXF entities as the items add them: extrusion = the side's normal, points
// mapped into the side's drawing plane, the layer named by the feed digit.
std::string FeedLayer(TExpFeed* feed);
void AddDxfCircle(dxfdatei::TDxfFile& f, int32_t side, const TVektor& centre, Extended radius, Extended thickness,
                  int32_t color, const std::string& layer);
void AddDxfLine(dxfdatei::TDxfFile& f, int32_t side, const TVektor& a, const TVektor& b, Extended thickness,
                int32_t color, const std::string& layer);
// An arc about the centre from the start by the signed sweep (radians); the
// angles are taken in the side's plane and exchanged for a negative sweep.
void AddDxfArc(dxfdatei::TDxfFile& f, int32_t side, const TVektor& centre, const TVektor& start, Extended sweep,
               Extended radius, Extended thickness, const std::string& layer);

}  // namespace kv
