// Number formatting at its edges: scientific masks with many digits or
// values at the ends of the Extended range, masks of any length, and values
// too large for a fixed mask. Expected texts were checked against Free
// Pascal's FormatFloat where it copes (it crashes on the long masks).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>
#include <string>

#include "foundation/sysutils.h"
#include "tests/foundation/seeded.h"

using namespace kv;

TEST(NumberFormat, ScientificMasksTakeTheirDigitsFromTheValue) {
    const Extended denormal80 = 3.6e-4951L;  // below LDBL_MIN: fewer significant bits
    struct { const char* what; std::string mask; Extended v; std::string text; } cases[] = {
        {"80-bit denormal", "0.00E+00", denormal80, "3.65E-4951"},
        {"80-bit denormal, long exponent", "0.00E+0000", denormal80, "3.65E-4951"},
        {"smallest double", "0.00E+00", 4.9406564584124654e-324, "4.94E-324"},
        {"largest Extended", "0.00E+0000", LDBL_MAX, "1.19E+4932"},
        {"largest Extended, ten digits", "0.0000000000E+0", LDBL_MAX, "1.1897314954E+4932"},
        {"integer digits shift the exponent", "##0.0E+0", 1234.5, "123.5E+1"},
        {"optional digits and a negative exponent", "0.###E-00", 0.000123456, "1.235E-04"},
        {"forty integer zeros", std::string(40, '0') + "E+0", 1, "1" + std::string(39, '0') + "E-39"},
        {"forty integer zeros, six digits", std::string(40, '0') + "E+0", 123.456,
         "123456" + std::string(34, '0') + "E-37"},
        {"5000 integer zeros", std::string(5000, '0') + "E+0", 1, "1" + std::string(4999, '0') + "E-4999"},
        {"5000 integer zeros, 80-bit denormal", std::string(5000, '0') + "E+0", denormal80,
         "364519953188247" + std::string(4985, '0') + "E-9950"},
        {"zero", std::string(5000, '0') + ".00E+0", 0, std::string(5000, '0') + ".00E+0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatFloat(c.mask, c.v), c.text);
    }
}

TEST(NumberFormat, ValuesTooLargeForAFixedMaskUseTheGeneralFormat) {
    struct { const char* mask; Extended v; const char* text; } cases[] = {
        {"0.00", 1e17, "1E17"},
        {"0.00", 1.5e16, "15000000000000000.00"},
        {"0.00", 99999999999999999.0L, "100000000000000000.00"},  // 17 digits: still fixed
        {"#,##0.00", 123456789012345678.0L, "1.23456789012346E17"},
        {"0.00;(0.00)", -2.5e20, "-2.5E20"},                       // whatever the section
        {"0.00", 1e57, "1E57"},
        {"0.00E+00", 1e57, "1.00E+57"},                            // a scientific mask is kept
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(FormatFloat(c.mask, c.v), c.text);
    }
}

TEST(NumberFormat, LongMasksGiveLongTexts) {
    std::string zeros(1'000'000, '0');
    EXPECT_EQ(FormatFloat(zeros + ".0", 12), zeros.substr(2) + "12.0");
    EXPECT_EQ(FormatFloat("0." + zeros, 0.5), "0.5" + zeros.substr(1));
    std::string thousands = FormatFloat("#,##0" + zeros.substr(0, 999), 7);
    EXPECT_EQ(thousands.size(), 1000u + 333u);
    EXPECT_EQ(thousands.substr(thousands.size() - 5), "0,007");
}

TEST(NumberFormat, TextsBelowTheNormalRangeReadAsDenormalsOrZero) {
    struct { const char* text; bool ok; Extended low, high; } cases[] = {
        {"3.36208986504505E-4932", true, 3.36e-4932L, 3.37e-4932L},  // an 80-bit denormal
        {"3.6E-4951", true, 3.6e-4951L, 3.7e-4951L},                 // the smallest one
        {"1E-99999", true, 0, 0},
        {"-1E-5000", true, 0, 0},
        {"1E5000", false, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Extended v = -1;
        ASSERT_EQ(TryStrToFloat(c.text, v), c.ok);
        if (!c.ok) continue;
        EXPECT_GE(std::fabs(v), c.low);
        EXPECT_LE(std::fabs(v), c.high);
    }
    Extended v = -1;
    EXPECT_TRUE(TryStrToFloat("0." + std::string(5000, '0') + "1", v));  // a long fraction is no error
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(TryStrToFloat("0." + std::string(4940, '0') + "5", v));
    EXPECT_GT(v, 0);
    double d = -1;
    EXPECT_TRUE(TryStrToFloat("4.9E-324", d));
    EXPECT_EQ(d, 4.9406564584124654e-324);
}

// FloatToStr takes a short way for most values; it must give exactly what
// the general conversion (FloatToStrG with 15 digits) gives.
TEST(NumberFormat, FloatToStrAgreesWithTheGeneralConversion) {
    std::vector<Extended> values = {0.1, 1.0 / 3, 2.0 / 3, 1204.5, 1e-5, 9.99999999999999e14, 1e15, 123456789012345.0,
                                    0.30000000000000004, 1.0005, 2400.0 / 7};
    // the double rounding: 15 digits, then .4995 (rounds up) or just below it (down)
    for (Extended f : {0.4994L, 0.49949999L, 0.4995L, 0.49950001L, 0.5L, 0.9995L})
        for (Extended base : {1.0L, 123456789012345.0L, 999999999999999.0L}) values.push_back((base + f) / 1e3L);
    // neighbours of powers of ten, where the decimal exponent changes
    for (int e = -6; e <= 15; ++e) {
        Extended p = std::pow(10.0L, e);
        Extended below = p, above = p;
        for (int i = 0; i < 50; ++i) {
            values.push_back(below = std::nextafter(below, 0.0L));
            values.push_back(above = std::nextafter(above, 1e30L));
            values.push_back(std::nextafter(static_cast<double>(p), 0.0) * (i + 1));
        }
    }
    test::TSeededUniform seeded{2024};
    auto random = [&] { return uint64_t(seeded.Bits32()) << 32 | seeded.Bits32(); };
    for (int i = 0; i < 100000; ++i) {
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 90));
        values.push_back(std::ldexp(static_cast<Extended>(random()), static_cast<int>(random() % 120) - 110));
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % 100000000)) / 1000);
    }
    int differ = 0;
    for (Extended v : values) {
        for (Extended x : {v, -v}) {
            std::string fast = FloatToStr(x), exact = FloatToStrG(x, 15, 0);
            if (fast != exact && ++differ <= 10) ADD_FAILURE() << static_cast<double>(x) << ": " << fast << " vs " << exact;
        }
    }
    EXPECT_EQ(differ, 0);
}
