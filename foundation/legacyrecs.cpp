/*
 * Converts the packed contour record to and from its stream form, field by field. Reader and
 * writer share one fixed order and the same widths, so a change on one side needs the same change
 * on the other. Short records are padded to full length first, which lets one field sequence serve
 * the different stored sizes.
 */
#include "foundation/legacyrecs.h"

#include <string>

#include "foundation/classes.h"

namespace kv {

TKonturRecOld ReadKonturRecOld(TStream& s, int32_t size) {
    // The buffer below holds 112 bytes, so the size has to fit it before ReadBuffer fills it.
    RangeCheck(size, 0, kKonturRecOldSize);
    // The part a version stored, then zeros for the fields it did not have yet.
    std::string bytes(kKonturRecOldSize, '\0');
    s.ReadBuffer(bytes.data(), size);
    TMemoryStream m(std::move(bytes));
    TKonturRecOld r;
    r.Nr = m.ReadInt32();
    r.Side = m.ReadInt32();
    r.Korrekt = m.ReadInt32();
    r.Start = ReadPointRefOld(m);
    r.Diameter = m.ReadDouble();
    r.Feed = m.ReadInt32();
    r.Tooltype = m.ReadInt32();
    r.Option = m.ReadInt32();
    r.LeadInKind = m.ReadInt32();
    r.LeadInLength = m.ReadDouble();
    r.LeadInFlying = m.ReadBool();
    r.LeadOutKind = m.ReadInt32();
    r.LeadOutLength = m.ReadDouble();
    r.LeadOutFlying = m.ReadBool();
    // A 94-byte record ends just before this field, a 98-byte one after it and a 100-byte one
    // after Stop1.
    r.ZOverride = m.ReadInt32();
    r.Stop0 = m.ReadBool();
    r.Stop1 = m.ReadBool();
    r.DeltaDepth = m.ReadDouble();
    r.DeltaCount = m.ReadInt32();
    return r;
}

// Writes the full 112 bytes, whatever size the record was read with.
void WriteKonturRecOld(TStream& s, const TKonturRecOld& r) {
    s.WriteInt32(r.Nr);
    s.WriteInt32(r.Side);
    s.WriteInt32(r.Korrekt);
    WritePointRefOld(s, r.Start);
    s.WriteDouble(r.Diameter);
    s.WriteInt32(r.Feed);
    s.WriteInt32(r.Tooltype);
    s.WriteInt32(r.Option);
    s.WriteInt32(r.LeadInKind);
    s.WriteDouble(r.LeadInLength);
    s.WriteBool(r.LeadInFlying);
    s.WriteInt32(r.LeadOutKind);
    s.WriteDouble(r.LeadOutLength);
    s.WriteBool(r.LeadOutFlying);
    s.WriteInt32(r.ZOverride);
    s.WriteBool(r.Stop0);
    s.WriteBool(r.Stop1);
    s.WriteDouble(r.DeltaDepth);
    s.WriteInt32(r.DeltaCount);
}

}  // namespace kv
