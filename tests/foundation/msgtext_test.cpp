#include "foundation/msgtext.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/fastini.h"

namespace kv {
namespace {

// A key whose text is empty or missing shows the built-in text.
TEST(MessageText, EmptyOrMissingTextGivesTheBuiltInText) {
    const TGetStringFunc saved = GetStringFunc;
    GetStringFunc = [](std::string_view k) -> std::string {
        if (k == "translated") return "übersetzt";
        if (k == "empty") return "";
        return std::string(k);
    };
    EXPECT_EQ(GetStringOr("translated", "built in"), "übersetzt");
    EXPECT_EQ(GetStringOr("empty", "built in"), "built in");
    EXPECT_EQ(GetStringOr("missing", "built in"), "built in");
    GetStringFunc = saved;
}

}  // namespace
}  // namespace kv
