// Operands are evaluated left to right, so what a call changes through a var
// parameter is seen by the operands after it, and only by those.
#include <gtest/gtest.h>

#include "platform/script/engine.h"

using namespace kv;

TEST(ScriptOrder, OperandsAreEvaluatedLeftToRight) {
    ScriptRegistry reg;
    ScriptEngine eng(reg);
    struct { const char* expr; int result; } cases[] = {
        {"Bump(A) + A", 11}, {"A + Bump(A)", 10}, {"Bump(A) * 0 + A", 1}, {"A - Bump(A)", -10},
        {"Ord(Bump(A) = A + 9)", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        eng.SetScript("var A; function Bump(var X): Integer; begin X := X + 1; Result := 10; end;"
                      "function T: Integer; begin A := 0; Result := " + std::string(c.expr) + "; end;");
        eng.Run();
        EXPECT_EQ(eng.Call("T").AsInteger(), c.result);
    }
}
