// The parameter records of older item files, kept so that those files load
// and scripts can still build them: milling parameters and contour parameters
// from before the expression values.
#pragma once

#include <cstdint>

#include "foundation/expvalues.h"

namespace kv {

class TStream;

// The milling parameters of old files.
struct TMillRec0 {
    double Diameter = 0;
    int32_t Feed = 0;
    int32_t Tooltype = 0;
};

// The contour parameters of item files before the expression values: 112
// bytes, little-endian, packed. Older versions stored only the first 94, 98
// or 100 bytes.
#pragma pack(push, 1)
struct TKonturRecOld {
    int32_t Nr = 0;
    int32_t Side = 0;
    int32_t Korrekt = 0;
    TPointRefOld Start{};
    double Diameter = 0;
    int32_t Feed = 0;  // the one-digit old form (TExpFeed::OldValue)
    int32_t Tooltype = 0;
    int32_t Option = 0;
    int32_t LeadInKind = 0;
    double LeadInLength = 0;
    bool LeadInFlying = false;
    int32_t LeadOutKind = 0;
    double LeadOutLength = 0;
    bool LeadOutFlying = false;
    int32_t ZOverride = 0;
    bool Stop0 = false;
    bool Stop1 = false;
    double DeltaDepth = 0;
    int32_t DeltaCount = 0;
};
#pragma pack(pop)
inline constexpr int32_t kKonturRecOldSize = 112;
static_assert(sizeof(TKonturRecOld) == kKonturRecOldSize);
// Reads the first `size` bytes (0 to 112) of the record, the rest zero; Booleans
// are true for any byte but 0. EReadError when the stream holds fewer bytes.
TKonturRecOld ReadKonturRecOld(TStream& s, int32_t size = kKonturRecOldSize);
void WriteKonturRecOld(TStream& s, const TKonturRecOld& r);

}  // namespace kv
