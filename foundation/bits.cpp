/*
 * Reverses the byte order of 16- and 32-bit values and reads or sets single bits, range-checking
 * each bit number before it becomes a shift count.
 */
#include "foundation/bits.h"

#include "foundation/sysutils.h"

namespace kv {

// The cast drops what the shift pushes above bit 15: 0x1234 gives 0x3412.
uint16_t SwapBytes(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t SwapBytesLong(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool IsWinNT() { return true; }

static void CheckBit(int n, int max) { RangeCheck(n, 0, max); }

bool ByteBitIsSet(uint8_t b, int n) {
    CheckBit(n, 7);
    return (b >> n) & 1u;
}

uint8_t SetByteBit(uint8_t b, int n, bool on) {
    CheckBit(n, 7);
    return on ? static_cast<uint8_t>(b | (1u << n)) : static_cast<uint8_t>(b & ~(1u << n));
}

bool LongBitIsSet(uint32_t v, int n) {
    CheckBit(n, 30);
    return (v >> n) & 1u;
}

}  // namespace kv
