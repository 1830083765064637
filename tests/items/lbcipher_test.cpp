// The block cipher of panel files against vectors of an independent
// implementation (tools/ldf_reader.py), and its stream edge cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/classes.h"
#include "items/lbcipher.h"
#include "tests/foundation/hexfixture.h"

namespace kv {
namespace {

// Runs LbcCryptStreamCbc over in-memory streams and checks its bytes, lengths and errors. Most
// cases go through Crypt, which passes the fixed kStart so that equal inputs give equal output,
// while the vector rows reach it as hex text through FromHex and KeyOf. One test leaves the start
// out to show that two encipherings then differ, and still deciphers both through Crypt, so the
// start passed when deciphering need not be the one used before.
std::string FromHex(const std::string& h) {
    // The rows are split at blanks, so an empty field could not be read; "-" stands for it.
    if (h == "-") return std::string();
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

const uint32_t kStart[4] = {0x01020304u, 0x11223344u, 0xA5A5A5A5u, 0xFFFFFFFFu};

std::string Crypt(const std::string& in, const TLbKey& key, bool encipher, int rounds = 1) {
    TMemoryStream src(in), dst;
    LbcCryptStreamCbc(src, dst, key, rounds, encipher, kStart);
    return dst.Bytes();
}

TLbKey KeyOf(const std::string& bytes) {
    // Precondition: at least 16 bytes, because the copy takes exactly 16 without looking at the
    // size.
    TLbKey k{};
    std::copy(bytes.begin(), bytes.begin() + 16, k.begin());
    return k;
}

TEST(LbCipher, MatchesTheIndependentImplementation) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/cipher_vectors.txt");
    ASSERT_TRUE(f.good());
    std::string line;
    int rows = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key, plain, cipher;
        in >> key >> plain >> cipher;
        SCOPED_TRACE(plain);
        const TLbKey k = KeyOf(FromHex(key));
        const std::string p = FromHex(plain), c = FromHex(cipher);
        EXPECT_EQ(test::Hex(Crypt(p, k, true)), test::Hex(c));
        EXPECT_EQ(test::Hex(Crypt(c, k, false)), test::Hex(p));
        ++rows;
    }
    // A file with its rows lost would pass the loop without checking anything; the count catches
    // that. Adjust it when rows are added.
    EXPECT_EQ(rows, 7);
}

// The length is n rounded down to a multiple of 16, plus 32: 31 gives 16 + 32 = 48, and 32 gives
// 64. Even empty input takes 32 bytes.
TEST(LbCipher, SizesOfTheEncipheredForm) {
    TLbKey key{};
    key[3] = 9;
    for (auto [n, size] : {std::pair{0, 32}, {16, 48}, {17, 48}, {31, 48}, {32, 64}}) {
        SCOPED_TRACE(n);
        const std::string plain(static_cast<size_t>(n), 'x');
        const std::string c = Crypt(plain, key, true);
        EXPECT_EQ(static_cast<int>(c.size()), size);
        EXPECT_EQ(Crypt(c, key, false), plain);
    }
}

TEST(LbCipher, RoundsAreClampedToFourAndSixteen) {
    TLbKey key{};
    key[0] = 1;
    const std::string p = "sixteen bytes!!!and more";
    EXPECT_EQ(Crypt(p, key, true, 1), Crypt(p, key, true, 4));
    EXPECT_EQ(Crypt(p, key, true, 20), Crypt(p, key, true, 16));
    // Within the limits the count must matter, otherwise the two equalities above would prove
    // nothing.
    EXPECT_NE(Crypt(p, key, true, 4), Crypt(p, key, true, 5));
    EXPECT_EQ(Crypt(Crypt(p, key, true, 16), key, false, 16), p);
}

TEST(LbCipher, TwoEncipheringsDifferAndBothDecipher) {
    TLbKey key{};
    LbFillRandomKey(key.data(), 16);
    const std::string p = "the same input, twice";
    TMemoryStream a(p), b(p), ca, cb;
    LbcCryptStreamCbc(a, ca, key, 1, true);
    LbcCryptStreamCbc(b, cb, key, 1, true);
    EXPECT_NE(ca.Bytes(), cb.Bytes());
    EXPECT_EQ(Crypt(ca.Bytes(), key, false), p);
    EXPECT_EQ(Crypt(cb.Bytes(), key, false), p);
}

TEST(LbCipher, DamagedFormsAreInvalidFileFormat) {
    TLbKey key{};
    const std::string c = Crypt("some data here", key, true);
    // The 14 plain bytes encipher to 32, the shortest valid form. The cuts to 31, 24 and 0 and the
    // extra byte break the multiple of 16; the cut to 16 keeps it but is too short.
    for (const std::string& bad : {c.substr(0, 31), c.substr(0, 16), std::string(), c + "x", c.substr(0, 24)}) {
        SCOPED_TRACE(bad.size());
        TMemoryStream src(bad), dst;
        try {
            LbcCryptStreamCbc(src, dst, key, 1, false);
            FAIL() << "no error";
        } catch (const ECipherException& e) {
            EXPECT_STREQ(e.what(), "Invalid file format");
        }
    }
    // another key gives garbage whose count byte is above 15 (almost always)
    TLbKey other{};
    other[5] = 1;
    int rejected = 0;
    for (int i = 0; i < 32; ++i) {
        other[0] = static_cast<uint8_t>(i);
        TMemoryStream src(c), dst;
        try {
            LbcCryptStreamCbc(src, dst, other, 1, false);
            EXPECT_LE(dst.Size(), 15);
        } catch (const ECipherException&) {
            ++rejected;
        }
    }
    // About 240 of 256 count bytes are above 15, so some 30 of 32 keys should be rejected; 20
    // leaves a margin.
    EXPECT_GT(rejected, 20);
}

TEST(LbCipher, XorAndRandomKeyHelpers) {
    uint8_t a[5] = {1, 2, 3, 4, 5};
    const uint8_t b[5] = {1, 1, 1, 1, 1};
    LbXorBytes(a, b, 5);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[4], 4);
    uint8_t k1[16] = {}, k2[16] = {};
    LbFillRandomKey(k1, 16);
    LbFillRandomKey(k2, 16);
    EXPECT_NE(std::string(k1, k1 + 16), std::string(k2, k2 + 16));
}

}  // namespace
}  // namespace kv
