// Byte and bit helpers: bytes swapped, and single bits of a byte or a
// 32-bit value, each bit number checked.
#pragma once

#include <cstdint>

namespace kv {

uint16_t SwapBytes(uint16_t v);
uint32_t SwapBytesLong(uint32_t v);
bool IsWinNT();  // always true: there is no other platform family to tell apart
bool ByteBitIsSet(uint8_t b, int n);            // n 0..7, else ERangeError
uint8_t SetByteBit(uint8_t b, int n, bool on);  // n 0..7, else ERangeError
bool LongBitIsSet(uint32_t v, int n);           // n 0..30, else ERangeError

}  // namespace kv
