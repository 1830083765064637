// The writer's numbers: the fast fixed-point path against the C library's
// exact printing, on hard cases (ties, carries, tiny and huge values) and on
// random values of every magnitude the fast path takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include <string>

#include "document/dxf/obdxfutils.h"
#include "tests/foundation/seeded.h"

namespace kv {
namespace {

using namespace dxf;

// The fast text, or "(exact)" when the fast path leaves the value alone.
std::string Fast(Extended v) {
    char buf[kDxfFloatFastChars];
    size_t len = 0;
    return DxfFloatFast(v, buf, len) ? std::string(buf, len) : std::string("(exact)");
}

TEST(DxfFloatFast, HardCasesGiveThePrintedText) {
    const Extended t16 = std::ldexp(1.0L, -16);  // odd multiples lie halfway between two 15th decimals
    struct Case {
        Extended v;
        const char* text;
    } cases[] = {
        {0, "0.0"},
        {-0.0L, "0.0"},
        {1, "1.0"},
        {-12.5L, "-12.5"},
        {1.0L / 3, "0.333333333333333"},
        {2.0L / 3, "0.666666666666667"},
        {t16, "0.000015258789062"},            // tie, even digit kept
        {3 * t16, "0.000045776367188"},        // tie, odd digit rounded up
        {-3 * t16, "-0.000045776367188"},
        {5 * t16, "0.000076293945312"},
        {1 + t16, "1.000015258789062"},
        {1e-16L, "0.0"},                       // below half a unit
        {-1e-16L, "0.0"},                      // no "-0.0"
        {6e-16L, "0.000000000000001"},
        {0.9999999999999996L, "1.0"},          // the carry reaches the integer part
        {9.9999999999999996L, "10.0"},
        {1e19L, "10000000000000000000.0"},
        {1e19L - 1, "9999999999999999999.0"},
        {std::ldexp(1.5L, 70), "1770887431076116955136.0"},
        {std::ldexp(1.0L, 76), "75557863725914323419136.0"},
        {std::numeric_limits<Extended>::denorm_min(), "0.0"},
        {std::numeric_limits<Extended>::min(), "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fast(c.v), c.text) << static_cast<double>(c.v);
        EXPECT_EQ(DxfFloatExact(c.v), c.text) << static_cast<double>(c.v);
        EXPECT_EQ(DxfFloat(c.v), c.text);
    }
}

TEST(DxfFloatFast, HugeValuesAndNonFiniteGoTheExactWay) {
    for (Extended v : {std::ldexp(1.0L, 77), -std::ldexp(1.0L, 80), 1e300L, std::numeric_limits<Extended>::max(),
                       std::numeric_limits<Extended>::infinity(), std::numeric_limits<Extended>::quiet_NaN()}) {
        EXPECT_EQ(Fast(v), "(exact)") << static_cast<double>(v);
        EXPECT_EQ(DxfFloat(v), DxfFloatExact(v));
    }
    EXPECT_EQ(Fast(std::nextafter(std::ldexp(1.0L, 77), 0.0L)), DxfFloatExact(std::nextafter(std::ldexp(1.0L, 77), 0.0L)));
}

TEST(DxfFloatFast, SetExactOnlyTakesTheExactPath) {
    SetDxfFloatExactOnly(true);
    EXPECT_EQ(DxfFloat(0.5L), "0.5");
    SetDxfFloatExactOnly(false);
    EXPECT_EQ(DxfFloat(0.5L), "0.5");
}

// Random values of three kinds: any 64-bit mantissa at any binary exponent the
// fast path takes, exact ties (odd multiples of 2^-16), and coordinates with a
// few decimals as drawings hold them.
TEST(DxfFloatFast, RandomValuesGiveThePrintedText) {
    kv::test::TSeededUniform gen{20260614};
    // 64 bits from the high halves of two steps
    auto rnd = [&] {
        const uint64_t hi = gen.Bits() >> 32;
        return (hi << 32) | (gen.Bits() >> 32);
    };
    int checked = 0, failures = 0;
    for (int i = 0; i < 300000; ++i) {
        Extended v;
        switch (i % 3) {
            case 0: {
                const uint64_t m = rnd() | (uint64_t{1} << 63);
                v = std::ldexp(static_cast<Extended>(m), static_cast<int>(rnd() % 213) - 200);
                break;
            }
            case 1: v = std::ldexp(static_cast<Extended>(rnd() >> (rnd() % 64) | 1), -16); break;
            default: v = static_cast<Extended>(static_cast<int64_t>(rnd() % 100000000) - 50000000) / 1000; break;
        }
        if (rnd() & 1) v = -v;
        const std::string fast = Fast(v);
        ++checked;
        if (fast != DxfFloatExact(v) && ++failures <= 10)
            ADD_FAILURE() << "value " << static_cast<double>(v) << ": fast " << fast << ", exact " << DxfFloatExact(v);
    }
    EXPECT_EQ(failures, 0) << "of " << checked;
}

// Vertices and directions are doubles and take the double entry: it must give
// exactly what the Extended the double converts to gives, on the edges of the
// format (zeros, denormals, the largest values, infinities, NaN) and on random
// bit patterns of every exponent.
TEST(DxfFloatFast, ADoubleGivesTheTextOfTheExtendedItConvertsTo) {
    auto fastDouble = [](double d) {
        char buf[kDxfFloatFastChars];
        size_t len = 0;
        return DxfFloatFast(d, buf, len) ? std::string(buf, len) : std::string("(exact)");
    };
    using L = std::numeric_limits<double>;
    const double edges[] = {0.0, -0.0, L::denorm_min(), -L::denorm_min(), L::min(), L::min() / 3, L::max(),
                            -L::max(), L::infinity(), -L::infinity(), L::quiet_NaN(), std::ldexp(1.0, 77),
                            std::nextafter(std::ldexp(1.0, 77), 0.0), std::ldexp(3.0, -17), 0.1, -393.205, 1e-15,
                            5e-16, 4.9e-16, 18446.744073709551};
    for (double d : edges) EXPECT_EQ(fastDouble(d), Fast(static_cast<Extended>(d))) << d;
    kv::test::TSeededUniform gen{20261214};
    int failures = 0;
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = ((gen.Bits() >> 32) << 32) | (gen.Bits() >> 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (i % 2) d = std::ldexp(static_cast<double>(bits >> 12), static_cast<int>(bits % 150) - 120);  // writable sizes
        const std::string got = fastDouble(d), want = Fast(static_cast<Extended>(d));
        if (got != want && ++failures <= 10) ADD_FAILURE() << "value " << d << ": double " << got << ", extended " << want;
    }
    EXPECT_EQ(failures, 0);
}

// The writer takes a group's number through GetGroupReal where there is one:
// its text must be what GetGroupValue gives for that group, in every class.
TEST(DxfGroupReal, EveryRealGroupIsTheTextOfGetGroupValue) {
    std::vector<std::unique_ptr<TDxfItem>> items;
    items.push_back(std::make_unique<TDxfLine>());
    items.push_back(std::make_unique<TDxfPoint>());
    items.push_back(std::make_unique<TDxfCircle>());
    items.push_back(std::make_unique<TDxfArc>());
    items.push_back(std::make_unique<TDxfText>());
    items.push_back(std::make_unique<TDxfInsert>());
    items.push_back(std::make_unique<TDxfBlock>());
    items.push_back(std::make_unique<TDxfVertex>());
    items.push_back(std::make_unique<TDxfPolyline>());
    items.push_back(std::make_unique<TDxfLwPolyline>());
    items.push_back(std::make_unique<TDxfLayer>());
    int reals = 0;
    for (auto& item : items) {
        for (int32_t code = 1; code < 1100; ++code)
            item->SetGroupValue(code, std::to_string(code) + ".123456789012345678", 1);
        for (int32_t code = 0; code < 1100; ++code) {
            Extended r = 0;
            if (!item->GetGroupReal(code, r)) continue;
            ++reals;
            EXPECT_EQ(item->GetGroupValue(code), DxfFloat(r)) << item->ClassName() << " group " << code;
        }
    }
    EXPECT_GT(reals, 60);
}

}  // namespace
}  // namespace kv
