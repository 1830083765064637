/*
 * Runs the reader of "id=four numbers" lines over a table of good and bad lines and checks the
 * text the writer makes.
 */
#include "foundation/cuplines.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(CupLines, IdFloats) {
    struct Case {
        const char* text;
        bool ok;
        int id;
        double a, d;
    } cases[] = {
        {"12=1 2 3 4", true, 12, 1, 4}, {" 7 =  1.5   -2 3 4.25 ", true, 7, 1.5, 4.25},
        {"0=1 2 3 4", false, 0, 1, 4},  {"x=1 2 3 4", false, 0, 1, 4},
        {"5=1 2 3", false, 5, 1, 0},    {"5=1 a 3 4", false, 5, 1, 0},
        {"no equals", false, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects these start values, so an output left unwritten fails: "5=1 2 3" must
        // set d to 0.
        int id = -1;
        Extended a = 9, b = 9, cc = 9, d = 9;
        EXPECT_EQ(StrToIdFloats(c.text, id, a, b, cc, d), c.ok);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(static_cast<double>(a), c.a);
        EXPECT_EQ(static_cast<double>(d), c.d);
    }
    EXPECT_EQ(IdFloatsToStr(3, 1, 2.5, -3, 0.126), "3=1.00 2.50 -3.00 0.13");
}
