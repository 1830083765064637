/*
 * Holds one sampled PLC byte with its change events, and a block of integers, reals and flag bytes
 * whose bits are numbered options. Both setters of the byte go through Change, which stores before
 * it calls back. The option, stop and vacuum queries all read Flags through GetByteBit, while
 * LoadFromFile and Assign fill the arrays.
 */
#include "operator/plcdata.h"

#include "foundation/fastini.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {
void CheckFlagByte(int byteNo) {
    RangeCheck(byteNo, 0, 99);
}
}  // namespace

// --- TPLCByte ------------------------------------------------------------------------

namespace {
void CheckBit(int bit) { RangeCheck(bit, 0, 7); }
}  // namespace

void TPLCByte::SetValue(uint8_t value) {
    if (value != value_) Change(value);
}

bool TPLCByte::Bit(int bit) const {
    CheckBit(bit);
    return bits_[size_t(bit)];
}

void TPLCByte::SetBit(int bit, bool on) {
    CheckBit(bit);
    Change(on ? uint8_t(value_ | (1u << bit)) : uint8_t(value_ & ~(1u << bit)));
}

void TPLCByte::Change(uint8_t value) {
    if (value == value_) return;
    value_ = value;
    if (OnByteChange) {
        // The bits are brought up to date before the call, so the handler can read either Value or
        // Bits.
        for (int b = 0; b < 8; ++b) bits_[size_t(b)] = (value >> b) & 1;
        OnByteChange(*this);
        return;
    }
    uint8_t changed = 0;
    for (int b = 0; b < 8; ++b) {
        const bool on = (value >> b) & 1;
        if (bits_[size_t(b)] == on) continue;
        bits_[size_t(b)] = on;
        changed = uint8_t(changed | (1u << b));
    }
    if (!OnBitChange) return;
    // A second pass, so the handler for bit 0 already sees the new bit 7. From 0x05 to 0x06,
    // changed is 0x03 and the calls are for bits 0 and 1.
    for (int b = 0; b < 8; ++b)
        if ((changed >> b) & 1) OnBitChange(*this, b);
}

// --- TAktConfig ------------------------------------------------------------------------

TAktConfig::TAktConfig() {
    // These are bits 0 and 1 of flag bytes 0 and 1, so both bytes start as 3.
    for (int option : {0, 1, 10, 11}) SetBit(option, true);
}

bool TAktConfig::GetByteBit(int byteNo, int bit) const {
    CheckFlagByte(byteNo);
    // A missing bit reads as false, while a byte out of range raises: option 18 is byte 1, bit 8,
    // and gives false.
    if (bit < 0 || bit > 7) return false;
    return (Flags[size_t(byteNo)] >> bit) & 1;
}

bool TAktConfig::GetBit(int option) const { return GetByteBit(option / 10, option % 10); }

void TAktConfig::SetBit(int option, bool value) {
    const int byteNo = option / 10, bit = option % 10;
    CheckFlagByte(byteNo);
    // Option 107 is byte 10, bit 7; option 108 has no bit and is ignored.
    if (bit > 7) return;
    uint8_t& b = Flags[size_t(byteNo)];
    b = value ? uint8_t(b | (1u << bit)) : uint8_t(b & ~(1u << bit));
}

// Stop 9 gives byte 19, bit 0.
bool TAktConfig::StopEnabled(int stop) const { return GetByteBit(18 + (stop - 1) / 8, (stop - 1) % 8); }

bool TAktConfig::VacuumEnabled(int field) const { return GetByteBit(10, field - 1); }

void TAktConfig::LoadFromFile(const std::string& iniFileName) {
    TFastInifile ini(iniFileName);
    for (size_t i = 0; i < Ints.size(); ++i)
        Ints[i] = ini.ReadInteger("USERDATA_INT", std::to_string(i), Ints[i]);
    for (size_t i = 0; i < Flags.size(); ++i)
        Flags[i] = uint8_t(ini.ReadInteger("USERDATA_HEX", std::to_string(i), Flags[i]));
    for (size_t i = 0; i < Reals.size(); ++i)
        Reals[i] = double(ini.ReadFloat("USERDATA_FLOAT", std::to_string(i), Reals[i]));
}

// A shorter span leaves the remaining entries as they were.
void TAktConfig::Assign(std::span<const int32_t> ints, std::span<const double> reals, std::span<const uint8_t> flags) {
    for (size_t i = 0; i < ints.size() && i < Ints.size(); ++i) Ints[i] = ints[i];
    for (size_t i = 0; i < reals.size() && i < Reals.size(); ++i) Reals[i] = reals[i];
    for (size_t i = 0; i < flags.size() && i < Flags.size(); ++i) Flags[i] = flags[i];
}

}  // namespace kv
