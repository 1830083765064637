// The number tests of typed and imported text under both local notations.
#include "foundation/localfmt.h"

#include <gtest/gtest.h>

#include <string>

using namespace kv;

namespace {

// Holds the decimal separator for one scope, so a row of a table cannot leak its notation into the
// next. The destructor passes 0 and not the separator found before, so these guards do not nest.
struct LocalDecimal {
    explicit LocalDecimal(char c) { OverrideLocalDecimalSeparator(c); }
    ~LocalDecimal() { OverrideLocalDecimalSeparator(0); }
};

}  // namespace

// On failure the value carries the position, counted from 0: in "12x4" the x is at 2, and in
// "1,5,3" the second comma is at 3. A text that ends too early gives its length, as "1e" gives 2.
TEST(LocalNumbers, TextToFloat) {
    struct Case {
        const char* what;
        char decimal;
        std::string text;
        bool ok;
        double value;  // the number, or the position of the failure
    };
    const Case cases[] = {
        {"plain", '.', "12.5", true, 12.5},
        {"blanks and control characters around", '.', " \t-3.25\r\n", true, -3.25},
        {"exponent", '.', "1.5E2", true, 150},
        {"separator at the end dropped", '.', "7.", true, 7},
        {"local comma", ',', "1,5", true, 1.5},
        {"point also with a local comma", ',', "1.5", true, 1.5},
        {"local comma at the end", ',', "8,", true, 8},
        {"only the first comma", ',', "1,5,3", false, 3},
        {"a letter", '.', "12x4", false, 2},
        {"a comma under a point locale", '.', "1,5", false, 1},
        {"ends inside the exponent", '.', "1e", false, 2},
        {"sign alone", '.', "-", false, 1},
        {"hex is no real", '.', "$10", false, 0},
        {"inner blank", '.', "1 2", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalDecimal d(c.decimal);
        // No row expects -99, so a value left unwritten shows up as a mismatch.
        Extended v = -99;
        EXPECT_EQ(TextToFloat(c.text, v), c.ok);
        EXPECT_EQ(static_cast<double>(v), c.value);
    }
    Extended keep = 42;
    EXPECT_FALSE(TextToFloat(" \t\r\n", keep));
    EXPECT_EQ(static_cast<double>(keep), 42.0) << "an empty text leaves the value alone";
}

// Positions count from 1 here, unlike TextToFloat: "1a" fails at 2, and the empty text at 1. In
// "2147483648" the tenth digit is the one that passes INT32_MAX. Blanks may lead but not trail.
TEST(LocalNumbers, TextToInt) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int32_t value;  // the number, or the 1-based position of the failure
    };
    // The last two rows fix the length limit at 255 characters. The 256 ones would overflow near
    // the tenth digit, yet 256 is expected, so the length decides before the digits do.
    const Case cases[] = {
        {"plain", "123", true, 123},
        {"leading blanks and a sign", "  -45", true, -45},
        {"hex", "$1F", true, 31},
        {"C hex", "0x10", true, 16},
        {"smallest", "-2147483648", true, INT32_MIN},
        {"too large", "2147483648", false, 10},
        {"trailing blank", "12 ", false, 3},
        {"letter", "1a", false, 2},
        {"real", "1.5", false, 2},
        {"empty", "", false, 1},
        {"sign alone", "+", false, 2},
        {"256 characters", std::string(256, '1'), false, 256},
        {"255 zeros", std::string(255, '0'), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t v = -99;
        EXPECT_EQ(TextToInt(c.text, v), c.ok);
        EXPECT_EQ(v, c.value);
    }
}

// A failure reports no position here: the caller's value stays as it was. The text "inf" is
// refused although C's strtold would read it.
TEST(LocalNumbers, IsNumber) {
    struct Case {
        const char* what;
        char decimal;
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"plain", '.', " 2.5 ", true, 2.5},
        {"local comma", ',', "2,5", true, 2.5},
        {"point with a local comma", ',', "2.5", true, 2.5},
        {"separator at the end stays an error", ',', "2,5,", false, -1},
        {"empty", '.', "  ", false, -1},
        {"text", '.', "L/2", false, -1},
        {"no inf", '.', "inf", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalDecimal d(c.decimal);
        // The preset is also what the failing rows expect, which is how they check that v is
        // untouched.
        Extended v = -1;
        EXPECT_EQ(IsNumber(c.text, v), c.ok);
        EXPECT_EQ(static_cast<double>(v), c.value);
    }
}
