/*
 * Takes one stored 112-byte contour record through reading and writing: the first test checks its
 * fields and the round trip, the second cuts or alters the same bytes to check shorter layouts,
 * odd flag bytes and the two errors.
 */
#include <gtest/gtest.h>

#include "foundation/classes.h"
#include "foundation/legacyrecs.h"
#include "hexfixture.h"

using namespace kv;
using kv::test::Hex;
using kv::test::ReadHexFixture;

TEST(LegacyRecs, KonturRecOldLayout) {
    const std::string bytes = ReadHexFixture("kontur_rec_old.hex");
    ASSERT_EQ(bytes.size(), 112u);
    TMemoryStream in(bytes);
    const TKonturRecOld r = ReadKonturRecOld(in);
    EXPECT_EQ(r.Nr, 7);
    EXPECT_EQ(r.Side, 3);
    EXPECT_EQ(r.Korrekt, 2);
    EXPECT_EQ(r.Start.Y.RefType, 2);
    EXPECT_EQ(r.Start.Y.Value, 20.25);
    EXPECT_EQ(r.Start.Z.Value, -3.0);
    EXPECT_EQ(r.Diameter, 8.0);
    EXPECT_EQ(r.Feed, 5);
    EXPECT_EQ(r.Tooltype, 101);
    EXPECT_EQ(r.Option, 1);
    EXPECT_EQ(r.LeadInKind, 2);
    EXPECT_EQ(r.LeadInLength, 15.0);
    EXPECT_TRUE(r.LeadInFlying);
    EXPECT_EQ(r.LeadOutLength, 7.5);
    EXPECT_FALSE(r.LeadOutFlying);
    EXPECT_EQ(r.ZOverride, 1);
    EXPECT_TRUE(r.Stop0);
    EXPECT_FALSE(r.Stop1);
    EXPECT_EQ(r.DeltaDepth, -2.5);
    EXPECT_EQ(r.DeltaCount, 4);
    TMemoryStream out;
    WriteKonturRecOld(out, r);
    // Equal bytes also cover the parts of the record that no field check above looks at.
    EXPECT_EQ(Hex(out.Bytes()), Hex(bytes));
}

TEST(LegacyRecs, OlderVersionsStoredLess) {
    const std::string bytes = ReadHexFixture("kontur_rec_old.hex");
    ASSERT_EQ(bytes.size(), 112u);
    // 94 bytes end before ZOverride; the rest reads as zero and the stream is left after them
    TMemoryStream in(bytes.substr(0, 94) + "X");
    const TKonturRecOld r = ReadKonturRecOld(in, 94);
    EXPECT_EQ(r.LeadOutLength, 7.5);
    EXPECT_EQ(r.ZOverride, 0);
    EXPECT_FALSE(r.Stop0);
    EXPECT_EQ(r.DeltaCount, 0);
    EXPECT_EQ(in.Remaining(), 1);
    // a flag byte other than 0 or 1 is true, never an invalid Boolean
    std::string odd = bytes;
    odd[98] = '\x7f';
    TMemoryStream o(odd);
    EXPECT_TRUE(ReadKonturRecOld(o).Stop0);
    // With no size given the full 112 bytes are wanted, so 50 run out and the read throws; zero
    // fill is for a size the caller names.
    TMemoryStream shortStream(bytes.substr(0, 50));
    EXPECT_THROW(ReadKonturRecOld(shortStream), EReadError);
    TMemoryStream any(bytes);
    // 113 is one over the full record: the size itself is refused, with a range error and not the
    // read error of a short stream.
    EXPECT_THROW(ReadKonturRecOld(any, 113), ERangeError);
}
