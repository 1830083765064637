/*
 * Checks when a text counts as absent: a looked-up message then gives way to the built-in one, and
 * file content made of blanks alone is told from content with any other byte.
 */
#include "foundation/msgtext.h"
#include "foundation/textread.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/fastini.h"
#include "tests/foundation/emptyshapes.h"

namespace kv {
namespace {

// A key whose text is empty or missing shows the built-in text.
TEST(MessageText, EmptyOrMissingTextGivesTheBuiltInText) {
    // An unknown key comes back as itself, so GetStringOr has to take a text equal to its key as
    // missing. The lookup is shared by the program, hence the saved one is put back at the end.
    const TGetStringFunc saved = SetGetStringFunc([](std::string_view k) -> std::string {
        if (k == "translated") return "übersetzt";
        if (k == "empty") return "";
        return std::string(k);
    });
    EXPECT_EQ(GetStringOr("translated", "built in"), "übersetzt");
    EXPECT_EQ(GetStringOr("empty", "built in"), "built in");
    EXPECT_EQ(GetStringOr("missing", "built in"), "built in");
    SetGetStringFunc(saved);
}

// Blanks in every shape are no text; one byte of anything else is.
TEST(MessageText, ATextOfBlanksHoldsNoText) {
    for (const test::EmptyShape& shape : test::kEmptyShapes) {
        SCOPED_TRACE(shape.what);
        EXPECT_TRUE(HoldsNoText(shape.bytes));
    }
    struct Case { const char* what; std::string bytes; };
    // Texts with a NUL need their length given, or the string would end there. The G after a hex
    // escape is no hex digit; a letter from A to F would be read into the escape.
    const Case content[] = {
        {"one letter among blank lines", "\r\n x\r\n"},
        {"a NUL byte (no text file at all)", std::string("\r\n\0", 3)},
        {"a letter after a byte order mark", "\xEF\xBB\xBFG"},
        {"a UTF-16 letter", std::string("\xFF\xFEG\0", 4)},
        {"a byte order mark cut short", "\xEF\xBB"},
        {"a character above 0x7F", "\r\n\xA0"},
    };
    for (const Case& c : content) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(HoldsNoText(c.bytes));
    }
}

}  // namespace
}  // namespace kv
