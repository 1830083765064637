/*
 * Pins byte swapping and single-bit reads and writes, with bits counted from 0 at the low end.
 */
#include "foundation/bits.h"

#include <gtest/gtest.h>

#include "foundation/sysutils.h"

using namespace kv;

TEST(Bits, BitsAndBytes) {
    EXPECT_EQ(SwapBytes(0x1234), 0x3412);
    EXPECT_EQ(SwapBytesLong(0x12345678u), 0x78563412u);
    EXPECT_TRUE(ByteBitIsSet(0x80, 7));
    EXPECT_EQ(SetByteBit(0, 3, true), 8);
    EXPECT_EQ(SetByteBit(0xFF, 0, false), 0xFE);
    EXPECT_TRUE(LongBitIsSet(0x40000000u, 30));
    EXPECT_THROW(ByteBitIsSet(1, 8), ERangeError);
    // Bit 30 is the highest index a long accepts.
    EXPECT_THROW(LongBitIsSet(1, 31), ERangeError);
    EXPECT_THROW(SetByteBit(1, -1, true), ERangeError);
}
