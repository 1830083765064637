/*
 * Runs formulas and whole Pascal programs through the script engine and compares the results as
 * text, along with the errors' kinds, messages and positions. A program goes in with SetScript,
 * Run compiles it and executes its main block, and Evaluate or Call then reads from the run-time
 * that is left. Eval works on an engine the caller keeps, so state carries over from one formula
 * to the next, while RunMain makes a new engine for each program. Host hooks are tried with a
 * small list of user variables, and the tokenizer is also tested by itself. Text is UTF-8
 * throughout, though scripts count in characters.
 */
#include "platform/script/engine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/script/lexer.h"
#include "platform/script/scriptbind.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;

namespace {

// Document-like user variables: unknown names become variables with 0.
struct UserVars {
    // The position in this list is the variable's id, so clearing the list makes the ids given out
    // before worthless.
    std::vector<std::pair<std::string, double>> vars;
    // Counts how often a name is looked up, which shows whether a compiled formula has kept its
    // ids.
    int idCalls = 0;
    // The handlers hold a pointer to this object, so it has to stay where it is for as long as the
    // engine evaluates anything.
    void Attach(ScriptEngine& e) {
        e.OnGetUserVarID = [this](const std::string& name, int& id) {
            ++idCalls;
            // Names are compared without regard to case; a name not found is appended with the
            // value 0 and gets the new last position as its id. Asking for an id can therefore
            // create a variable.
            for (size_t i = 0; i < vars.size(); ++i)
                if (SameText(vars[i].first, name)) { id = static_cast<int>(i); return; }
            vars.emplace_back(name, 0.0);
            id = static_cast<int>(vars.size()) - 1;
        };
        // The id is used as an index as it comes, so it has to stem from the list as it is now.
        e.OnGetUserVar = [this](const std::string&, int id, Variant& v) { v = Variant(vars[id].second); };
        e.OnSetUserVar = [this](const std::string&, int id, const Variant& v) { vars[id].second = v.AsDouble(); };
    }
    double Get(const std::string& n) const {
        for (auto& [k, v] : vars)
            if (SameText(k, n)) return v;
        // A value no test expects, so a missing variable does not pass for one that holds 0.
        return -999;
    }
};

std::string Eval(ScriptEngine& e, const std::string& s) { return e.Evaluate(s).AsString(); }

// The engine lives only for this call, so programs cannot influence one another. Errors from
// compiling, from the main block and from the final expression all reach the caller.
std::string RunMain(const std::string& program, const std::string& expr = "R") {
    ScriptEngine e;
    e.SetScript(program);
    e.Run();
    return e.Evaluate(expr).AsString();
}

}  // namespace

// Each row gives a formula and its result as text, so a row checks the value and its formatting
// together.
TEST(ScriptEngine, ExpressionsFollowPascalRules) {
    // Some results worked out. True counts as -1 in arithmetic, so True + 1 is 0, and not 0 flips
    // all bits to -1. 7.5 div 2 first rounds 7.5 to 8 and gives 4. Halves round to the even
    // neighbour: 2.5 to 2, 3.5 to 4. 1.005 lies just below that value in binary, so two decimals
    // give 1.00. In the case-blind replacements ß matches SS as a whole, but a lone s never
    // matches half of it. Ord('š') is 154 in Windows-1252, and 154 + 65 = 219.
    struct {
        const char* expr;
        const char* result;
    } cases[] = {
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"2*-3", "-6"},
        {"-2*3", "-6"},
        {"7/2", "3.5"},
        {"10/2", "5"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"-7 mod 2", "-1"},
        {"7 mod -3", "1"},
        {"7.5 div 2", "4"},
        {"3 = 1 or 2", "True"},  // "=" binds loosest: 3 = (1 or 2)
        {"1 < 2", "True"},
        {"not True", "False"},
        {"not 0", "-1"},
        {"True + 1", "0"},
        {"'2' + 3", "5"},
        {"'2' + '3'", "23"},
        {"'5' = 5", "True"},
        {"'a' < 'b'", "True"},
        {"'B' < 'a'", "True"},
        {"5 and 3", "1"},
        {"5 or 3", "7"},
        {"5 xor 3", "6"},
        {"1 shl 4", "16"},
        {"$1F", "31"},
        {"2e-3", "0.002"},
        {"1.5E20 * 1", "1.5E20"},
        {"1/3", "0.333333333333333"},
        {"Round(2.5)", "2"},
        {"Round(3.5)", "4"},
        {"Round(-2.5)", "-2"},
        {"Trunc(-2.7)", "-2"},
        {"Int(2.7)", "2"},
        {"Frac(2.5)", "0.5"},
        {"Sqrt(16)", "4"},
        {"Max(3, 7.5)", "7.5"},
        {"Min(3, 7.5)", "3"},
        {"Abs(-4)", "4"},
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"Copy('abc', 0, 2)", "ab"},
        {"Pos('c', 'abcd')", "3"},
        {"Length('hello')", "5"},
        {"UpperCase('abc')", "ABC"},
        {"Format('%d-%s-%.2f', [3, 'x', 1.005])", "3-x-1.00"},
        {"FormatFloat('0.000', 2)", "2.000"},
        {"IntToStr(42) + 'x'", "42x"},
        {"StrToInt('$1F')", "31"},
        {"3 in [1, 3..5]", "True"},
        {"6 in [1, 3..5]", "False"},
        {"'abc'[2]", "b"},
        {"#65#66'C'", "ABC"},
        {"'it''s'", "it's"},
        {"Pi", "3.14159265358979"},
        {"nil = nil", "True"},
        {"VarIsNull(nil)", "True"},
        {"1 {comment} + (* other *) 2 // rest", "3"},
        {"DEGTORAD(180)", "3.14159265358979"},
        // letters outside Windows-1252 keep their case and their place
        {"StringReplace('\u010C\u00EDslo d\u00EDlu \u010D. 5', 'D\u00CDLU', 'desky', [rfIgnoreCase])",
         "\u010C\u00EDslo desky \u010D. 5"},
        {"AnsiUpperCase('d\u00EDl_\u010D')", "D\u00CDL_\u010C"},
        {"SameText('d\u00EDl_\u010D', 'D\u00CDL_\u0158')", "False"},
        {"SameText('\u0434\u0432\u0435\u0440\u044C', '\u0414\u0412\u0415\u0420\u042C')", "True"},
        // ignoring case is SameText's rule: "straße" is "STRASSE", "ſ" is "s", "K" (Kelvin) is "k"
        {"StringReplace('Stra\u00DFe 5', 'STRASSE', 'Weg', [rfIgnoreCase])", "Weg 5"},
        {"StringReplace('a STRASSE b', 'stra\u00DFe', 'Weg', [rfReplaceAll, rfIgnoreCase])", "a Weg b"},
        {"StringReplace('\u017Ftop stop', 'STOP', 'x', [rfReplaceAll, rfIgnoreCase])", "x x"},
        {"StringReplace('\uFB01le', 'FILE', 'x', [rfIgnoreCase])", "x"},
        {"StringReplace('\u212A', 'k', 'x', [rfIgnoreCase])", "x"},
        {"StringReplace('stra\u00DFe', 's', 'x', [rfReplaceAll, rfIgnoreCase])", "xtra\u00DFe"},
        {"AnsiUpperCase('stra\u00DFe') = AnsiUpperCase('STRASSE')", "True"},
        {"Ord('\u0161') + Ord('A')", "219"},
    };
    // One engine serves all rows; the formulas change nothing, so their order does not matter.
    ScriptEngine e;
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(Eval(e, c.expr), c.result);
    }
}

TEST(ScriptEngine, FloatingPointErrorsRaise) {
    // Floating-point arithmetic in C++ would quietly give infinity or NaN for several of these. A
    // script has to get an error, also where the operands are valid and only the result is too
    // large, as with 1e308*10 and Exp(1000).
    const char* cases[] = {"1/0", "0/0", "1 div 0", "5 mod 0", "Sqrt(-1)", "Ln(0)", "1e308*10", "Exp(1000)",
                           "'x' + 1", "ArcSin(2)", "Power(0, -1)"};
    ScriptEngine e;
    for (auto c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(e.Evaluate(c), EScriptError);
    }
}

// One rule for a script's characters: the literal #N is Chr(N), the letter of
// byte N in the installation's code page (Windows-1252 here), and Ord is its
// inverse. A code outside 0..255 (a surrogate among them) never makes a text;
// Ord of a letter the code page lacks says which.
TEST(ScriptEngine, ACharacterCodeIsOneCharacterWhereverItIsWritten) {
    // Byte 128 is the euro sign, three bytes in UTF-8, yet #128#65 has length 2 because characters
    // are counted. In the sum, #$9A gives 154 and Chr(255) gives 255, together 409.
    const std::pair<const char*, const char*> same[] = {
        {"#128 = Chr(128)", "True"},
        {"#$80 = '\u20AC'", "True"},
        {"Ord(#128)", "128"},
        {"Ord(#$9A) + Ord(Chr(255))", "409"},
        {"Length(#128#65)", "2"},
        {"#65#66'C'", "ABC"},
    };
    ScriptEngine e;
    for (const auto& [expr, result] : same) {
        SCOPED_TRACE(expr);
        EXPECT_EQ(Eval(e, expr), result);
    }
    // The limit is the same for the literal and for Chr, and also holds when a literal is joined
    // to a quoted text.
    for (const char* refused : {"#$D800", "#55296", "#$DFFF'x'", "#256", "#$10FFFF", "Chr($D800)", "Chr(256)", "Chr(-1)"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(e.Evaluate(refused), EScriptError);
    }
    try {
        e.Evaluate("Ord('\u0159')");
        ADD_FAILURE() << "no error";
    } catch (const EScriptError& err) {
        // The error has to name the letter that has no code. The general message about ordinal
        // types would mislead here, since a single letter is a valid argument.
        EXPECT_NE(err.Message().find("'\u0159'"), std::string::npos) << err.Message();
        EXPECT_EQ(err.Message().find("Ordinal type required"), std::string::npos) << err.Message();
    }
    // Two characters have no single code, so this is refused for another reason than the letter
    // above.
    EXPECT_THROW(e.Evaluate("Ord('ab')"), EScriptError);
}

// An integer result Int64 cannot hold is an error naming its operation, at
// both ends alike: never a real that passes for the result (Low(Int64) - 1
// equal to Low(Int64)). A real becomes an Int64 only where the range holds it.
// Free Pascal gives a real here; these cases leave its golden table.
TEST(ScriptEngine, Int64OverflowRaisesAtBothEndsNamingTheOperation) {
    // Some numbers behind the rows. 3037000500 squared is 9223372037000250000, just above the
    // highest Int64. Low(Int64) + 5 less 6 lands one below the lowest. Round(9223372036854775807 +
    // 2) already fails in the addition, so the message names '+' and not Round. The small types
    // add up without wrapping: -32768 + 255 + 4294967295 = 4294934782.
    const struct {
        const char* program;  // a main block; the error or R's text
        const char* outcome;
    } cases[] = {
        {"R := (Low(Int64) - 1) = Low(Int64);", "Integer overflow in '-'"},
        {"R := (-9223372036854775807 - 1 - 1) = -9223372036854775807 - 1;", "Integer overflow in '-'"},
        {"R := -9223372036854775807 - 1; Dec(R);", "Integer overflow in Dec"},
        {"R := 9223372036854775807; Inc(R);", "Integer overflow in Inc"},
        {"R := High(Int64) + 1;", "Integer overflow in '+'"},
        {"R := Low(Int64) + -1;", "Integer overflow in '+'"},
        {"R := -9223372036854775807 - 2;", "Integer overflow in '-'"},
        {"R := High(Int64) * 2;", "Integer overflow in '*'"},
        {"R := Low(Int64) * -1;", "Integer overflow in '*'"},
        {"R := -Low(Int64);", "Integer overflow in negation"},
        {"R := Abs(Low(Int64));", "Integer overflow in Abs"},
        {"R := Sqr(3037000500);", "Integer overflow in Sqr"},
        {"R := Low(Int64) div -1;", "Integer overflow in 'div'"},
        {"R := Low(Int64); Dec(R);", "Integer overflow in Dec"},
        {"R := High(Int64); Inc(R);", "Integer overflow in Inc"},
        {"R := Low(Int64) + 5; Dec(R, 6);", "Integer overflow in Dec"},
        {"R := 2; Inc(R, High(Int64));", "Integer overflow in Inc"},
        {"R := Round(9223372036854775807 + 2);", "Integer overflow in '+'"},
        {"R := Trunc(1e19);", "Invalid floating point operation"},
        {"R := Ceil(-1e19);", "Invalid floating point operation"},
        // what the range holds
        {"R := Low(Int64);", "-9223372036854775808"},
        {"R := High(Int64);", "9223372036854775807"},
        {"R := -9223372036854775807 - 1;", "-9223372036854775808"},
        {"R := Low(Int64) mod -1;", "0"},
        {"R := Abs(Low(Int64) + 1);", "9223372036854775807"},
        {"R := Low(Int64) + 1; Dec(R);", "-9223372036854775808"},
        {"R := Round(Low(Int64)) = Low(Int64);", "True"},
        {"R := Round(-9223372036854775807 - 1);", "-9223372036854775808"},
        {"R := Trunc(-9223372036854775807 - 1);", "-9223372036854775808"},
        {"R := Round(9223372036854775807);", "9223372036854775807"},
        {"R := Trunc(High(Int64));", "9223372036854775807"},
        {"R := Round(-9223372036854775808.0);", "-9223372036854775808"},
        {"R := Ceil(High(Int64)) + Floor(Low(Int64));", "-1"},
        {"R := High(Integer) + 1;", "2147483648"},
        {"R := Low(SmallInt) + High(Byte) + High(Cardinal);", "4294934782"},
        // the ends of loops, ranges and array bounds are no overflow either
        {"R := 0; for I := High(Int64) - 2 to High(Int64) do R := R + 1;", "3"},
        {"R := 0; for I := Low(Int64) + 2 downto Low(Int64) do R := R + 1;", "3"},
        {"R := Length([High(Int64) - 1..High(Int64)]);", "2"},
        {"R := Length([Low(Int64)..High(Int64)]);", "Range too large"},
        {"R := High(Int64) in [Low(Int64)..High(Int64)];", "True"},
        {"A := VarArrayOf([1, 2]); R := A[High(Int64)];", "Index out of range"},
        {"A := VarArrayOf([1, 2]); R := A[Low(Int64)];", "Index out of range"},
    };
    // The rows that succeed guard the edges. Low(Int64) mod -1 is 0, though the same division done
    // directly in C++ is undefined. A loop that ends at High(Int64) must not step past its last
    // value, and a range over all of Int64 can be tested with in although it is too large to
    // become an array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::string outcome;
        // The value and the error text end up in the same string. A row that should fail but
        // succeeds then shows its wrong value, and a row that should succeed shows the error it
        // got.
        try {
            outcome = RunMain(std::string("var R, A, I;\nbegin\n") + c.program + "\nend.");
        } catch (const EScriptError& e) {
            outcome = e.Message();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Static arrays whose bounds lie at the ends of Int64: sized without leaving
// the range, indexed without it either.
TEST(ScriptEngine, ArrayBoundsAtTheEndsOfInt64) {
    // The array has two elements. High(A) equals High(Int64), so the difference adds 0 and R is
    // the stored 7.
    EXPECT_EQ(RunMain("var A: array[9223372036854775806..9223372036854775807] of Integer; R;\n"
                      "begin A[High(Int64)] := 7; R := A[9223372036854775807] + (High(A) - High(Int64)); end."),
              "7");
    // The distance from the lower bound -1 to this index is one more than Int64 holds, so the
    // index has to be compared with the bounds before anything is subtracted.
    try {
        RunMain("var A: array[-1..1] of Integer; R;\nbegin R := A[High(Int64)]; end.");
        ADD_FAILURE() << "no error";
    } catch (const EScriptError& e) {
        EXPECT_EQ(e.Message(), "Index out of range");
    }
    // The first pair spans 2^64 elements, a count that itself does not fit into 64 bits; the
    // second has its bounds the wrong way round. Both have to be refused, not wrapped into a small
    // size.
    for (const char* bounds :
         {"-9223372036854775808..9223372036854775807", "9223372036854775807..-9223372036854775808"}) {
        SCOPED_TRACE(bounds);
        EXPECT_THROW(RunMain(std::string("var A: array[") + bounds + "] of Integer; R;\nbegin R := 1; end."),
                     EScriptError);
    }
}

TEST(ScriptEngine, ProgramsRunWithRoutinesAndStatements) {
    // Some results worked out. The first loop sums to 55 and the second appends 3, 2 and 1 as
    // digits: 55321. With continue and break, 1 + 3 + 5 + 7 + 9 = 25 remains, as 11 ends the loop.
    // "abcdef" becomes "adef", then "XYadef", then "XZadef". L('z') matches no branch and adds an
    // empty text. Exit inside try still runs the finally part, so R is 1 + 10.
    struct { const char* what; const char* program; const char* expr; const char* result; } cases[] = {
        {"function and Result",
         "function Sq(x): Double; begin Result := x * x; end;", "Sq(3)", "9"},
        {"function name as result",
         "function Twice(x: Integer): Integer; begin Twice := x * 2; end;", "Twice(21)", "42"},
        {"var parameter",
         "var R; procedure Bump(var a; n: Integer); begin a := a + n; end; begin R := 1; Bump(R, 4); end.", "R", "5"},
        {"const parameter and default",
         "function F(const a: Integer; b: Integer = 10): Integer; begin Result := a + b; end;", "F(1) + F(1, 2)", "14"},
        {"for to and downto",
         "var R: Integer; i: Integer; begin for i := 1 to 10 do R := R + i; for i := 3 downto 1 do R := R * 10 + i; end.",
         "R", "55321"},
        {"while and repeat",
         "var R, i; begin R := 0; i := 0; while i < 5 do begin i := i + 1; R := R + i; end; repeat R := R - 1 until R < 10; end.",
         "R", "9"},
        {"break and continue",
         "var R, i; begin R := 0; for i := 1 to 100 do begin if i mod 2 = 0 then continue; if i > 9 then break; R := R + i; end; end.",
         "R", "25"},
        {"case with ranges, lists, strings and else",
         "function C(x): String; begin case x of 1: Result := 'one'; 2, 3: Result := 'few'; 4..9: Result := 'many'; "
         "else Result := 'other'; end; end; "
         "function L(s): String; begin case s of 'a', 'b': Result := 'ab'; 'c'..'e': Result := 'ce'; end; end;",
         "C(1) + C(3) + C(7) + C(20) + L('b') + L('d') + L('z')", "onefewmanyotherabce"},
        {"if else chain",
         "function S(x): Integer; begin if x < 0 then Result := -1 else if x = 0 then Result := 0 else Result := 1; end;",
         "S(-5) * 100 + S(0) * 10 + S(9)", "-99"},
        {"exit with and without value",
         "function F(x): Integer; begin Result := 1; if x then Exit; Result := 2; end; "
         "function G: Integer; begin Exit(7); Result := 3; end;",
         "F(True) * 100 + F(False) * 10 + G", "127"},
        {"try except catches and on E binds",
         "function F: String; begin try raise Exception.Create('boom'); except on E: Exception do Result := E.Message; end; end;",
         "F", "boom"},
        {"run-time error caught",
         "function F: String; begin try Result := 1 div 0; except Result := 'caught'; end; end;", "F", "caught"},
        {"finally runs",
         "var R; procedure P; begin try R := 1; Exit; finally R := R + 10; end; end; begin P; end.", "R", "11"},
        {"recursion",
         "function Fact(n): Integer; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;", "Fact(10)",
         "3628800"},
        {"static arrays",
         "var a: array[1..3] of Integer; R; i; begin for i := 1 to 3 do a[i] := i * i; R := a[1] + a[2] + a[3] + High(a); end.",
         "R", "17"},
        {"dynamic arrays with SetLength",
         "var a: array of Integer; R; begin SetLength(a, 4); a[3] := 9; R := Length(a) * 10 + a[3]; end.", "R", "49"},
        {"string routines with var",
         "var R: String; begin R := 'abcdef'; Delete(R, 2, 2); Insert('XY', R, 1); R[2] := 'Z'; end.", "R", "XZadef"},
        {"typed globals start at zero", "var n: Integer; s: String; b: Boolean; d: Double;", "IntToStr(n) + s + VarToStr(b) + FloatToStr(d)",
         "0False0"},
        {"constants", "const K = 5; L = K * 2;", "L + K", "15"},
        {"case-insensitive names", "VAR Total; BEGIN total := 3; END.", "TOTAL", "3"},
        {"initialised var", "var Q: Integer = 12;", "Q", "12"},
        {"inc and dec", "var R: Integer; begin Inc(R); Inc(R, 5); Dec(R, 2); end.", "R", "4"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An unexpected script error is reported with its description, and the remaining rows
        // still run.
        try {
            EXPECT_EQ(RunMain(c.program, c.expr), c.result);
        } catch (EScriptError& err) {
            ADD_FAILURE() << err.Describe();
        }
    }
}

TEST(ScriptEngine, UnknownIdentifiersBecomeUserVariables) {
    ScriptEngine e;
    UserVars uv;
    uv.Attach(e);
    // Reading is enough to create the variable: A starts at 0, so the formula gives 1.
    EXPECT_EQ(Eval(e, "A+1"), "1");
    // Has to hold before the first entry is used below.
    ASSERT_EQ(uv.vars.size(), 1u);
    EXPECT_EQ(uv.vars[0].first, "A");
    // the cached expression still asks the handler, so a cleared list gets A again
    uv.vars.clear();
    // An id kept from the first evaluation would now point into an empty list. Without a stamp
    // from the host, the engine must not keep ids between evaluations.
    EXPECT_EQ(Eval(e, "A+1"), "1");
    EXPECT_EQ(uv.vars.size(), 1u);
    uv.vars[0].second = 4;
    EXPECT_EQ(Eval(e, "A+1"), "5");
    // a formula may not assign, a macro may
    e.SetScript("begin Breite := 100; end.");
    // Breite is declared nowhere in the program, so the assignment goes through the host's
    // handlers and makes the variable there.
    e.Run();
    EXPECT_EQ(uv.Get("Breite"), 100);
}

// A host that stamps its names lets compiled formulas keep their ids: later
// evaluations ask only for the values, until the stamp moves.
TEST(ScriptEngine, KeptUserVariableIdsUntilTheHostsStampMoves) {
    ScriptEngine e;
    UserVars uv;
    uv.Attach(e);
    uint64_t names = 1;
    // The stamp is read through a reference, so the test moves it simply by changing its local
    // number.
    e.UserVarIdsStamp = [&names] { return names; };
    EXPECT_EQ(Eval(e, "A+A*B"), "0");
    EXPECT_EQ(uv.idCalls, 3);  // once per place the name stands
    // A was met first and has id 0, B has id 1. Setting them to 2 and 5 makes the formula 2 + 2 *
    // 5 = 12.
    uv.vars[0].second = 2;
    uv.vars[1].second = 5;
    EXPECT_EQ(Eval(e, "A+A*B"), "12");
    ScriptExpression x = e.CompileExpression("A+A*B");
    EXPECT_EQ(e.Evaluate(x).AsString(), "12");
    EXPECT_EQ(e.Evaluate(x).AsString(), "12");
    EXPECT_EQ(uv.idCalls, 3);  // the text's compiled form is the one kept: nothing asked again
    // the host clears its variables, which moves its stamp: the names are asked for, and made, again
    uv.vars.clear();
    // Clearing the list and moving the stamp belong together. With the old stamp, the formula
    // would go on using ids 0 and 1 for a list that no longer has them.
    ++names;
    EXPECT_EQ(Eval(e, "A+A*B"), "0");
    EXPECT_EQ(uv.vars.size(), 2u);
    // The expression object compiled earlier shares the ids that the evaluation by text has just
    // fetched, so the count rises once, by three, to 6.
    EXPECT_EQ(e.Evaluate(x).AsString(), "0");
    EXPECT_EQ(uv.idCalls, 6);
    // assignments in macros keep their ids too
    e.SetScript("var i; begin for i := 1 to 10 do C := C + i; end.");
    e.Run();
    // The loop variable is declared in the script, so only C goes to the host; it starts at 0 and
    // collects 1 to 10, which is 55.
    EXPECT_EQ(uv.Get("C"), 55);
    EXPECT_EQ(uv.idCalls, 8);  // one read and one write place
}

TEST(ScriptEngine, NamesWithParenthesesNeverBecomeUserVariables) {
    ScriptEngine e;
    UserVars uv;
    uv.Attach(e);
    // Parentheses make it a call. Were the name offered to the host as a variable, a misspelt
    // function would turn into a silent 0; the empty list shows that the host was not asked to
    // make one.
    EXPECT_THROW(e.Evaluate("Foo(1)"), EScriptError);
    EXPECT_TRUE(uv.vars.empty());
}

TEST(ScriptEngine, WithoutHandlersUnknownNamesAreErrors) {
    ScriptEngine e;
    // Both directions are covered: the formula reads an unknown name, the macro below assigns to
    // one.
    EXPECT_THROW(e.Evaluate("Zork + 1"), EScriptError);
    e.SetScript("begin Zork := 1; end.");
    EXPECT_THROW(e.Run(), EScriptError);
}

TEST(ScriptEngine, ErrorHandlerDecides) {
    ScriptEngine e;
    int seen = 0;
    e.OnError = [&](const EScriptError&, bool& handled) { ++seen; handled = true; };
    // An error the handler marks as handled does not throw; the evaluation gives an empty value
    // instead. Left unhandled, the same error reaches the caller. The handler runs once for each,
    // hence the count of 2.
    EXPECT_TRUE(e.Evaluate("1/0").IsEmpty());
    e.OnError = [&](const EScriptError&, bool& handled) { ++seen; handled = false; };
    EXPECT_THROW(e.Evaluate("1/0"), EScriptError);
    EXPECT_EQ(seen, 2);
}

TEST(ScriptEngine, CallsNamedRoutinesWithoutMain) {
    ScriptEngine e;
    e.SetScript("var Count: Integer = 5; function Add(a, b): Integer; begin Result := a + b + Count; end; "
                "begin Count := 100; end.");
    // The call compiles the program and gives Count its initial 5, but leaves the main block
    // alone: 1 + 2 + 5 = 8. Only after Run is Count 100 and the sum 103.
    EXPECT_EQ(e.Call("add", {Variant(1), Variant(2)}).AsInteger(), 8);  // main block not run
    EXPECT_THROW(e.Call("Missing"), EScriptError);
    e.Run();
    EXPECT_EQ(e.Call("Add", {Variant(1), Variant(2)}).AsInteger(), 103);
    EXPECT_TRUE(e.HasRoutine("ADD"));
    // a new text is compiled for the next call even without Reset
    e.SetScript("function Add(a, b): Integer; begin Result := a * b; end;");
    // 3 * 4 = 12 shows the new routine at work; the old one would have added the arguments and
    // Count.
    EXPECT_EQ(e.Call("Add", {Variant(3), Variant(4)}).AsInteger(), 12);
}

TEST(ScriptEngine, ResetDropsTheRunTime) {
    ScriptEngine e;
    e.SetScript("function F: Integer; begin Result := 3; end;");
    e.Run();
    EXPECT_EQ(Eval(e, "F + 1"), "4");
    e.Reset();
    // F went with the run-time. The engine stays usable, as the plain formula after it shows.
    EXPECT_THROW(e.Evaluate("F + 1"), EScriptError);
    EXPECT_EQ(Eval(e, "2 + 1"), "3");
}

TEST(ScriptEngine, CompileErrorLeavesAnEmptyRunTime) {
    ScriptEngine e;
    e.SetScript("function F: Integer; begin Result := 3; end;");
    e.Run();
    // The expression after := is missing. Run has to raise the error and still leave an engine
    // that evaluates formulas needing no script.
    e.SetScript("function F: Integer; begin Result := ; end;");
    EXPECT_THROW(e.Run(), EScriptError);
    EXPECT_EQ(Eval(e, "2 + 1"), "3");
}

TEST(ScriptEngine, ErrorsCarryLineAndColumn) {
    // Lines and columns count from 1. A syntax error points at the token that does not fit: the
    // semicolon in column 11 of the first program, the stray x in column 18 of the last. Open
    // texts and comments are reported where they begin, not where the input ends. A run-time error
    // points at its operator, here the div in column 10.
    struct { const char* program; int line, col; ScriptErrorKind kind; } cases[] = {
        {"begin\n  x := 1 +;\nend.", 2, 11, ScriptErrorKind::Syntax},
        {"var a;\nbegin\n  a := 'abc\nend.", 3, 8, ScriptErrorKind::Syntax},
        {"begin\n  { open comment\nend.", 2, 3, ScriptErrorKind::Syntax},
        {"var a;\nbegin\n  a := 1;\n  a := a div 0;\nend.", 4, 10, ScriptErrorKind::Runtime},
        {"procedure P;\nbegin\n  Break;\nend;", 3, 3, ScriptErrorKind::Syntax},
        {"const K = 1;\nbegin\n  K := 2;\nend.", 3, 3, ScriptErrorKind::Syntax},
        {"begin\n  NoSuch(1);\nend.", 2, 3, ScriptErrorKind::Syntax},
        {"var a;\nbegin a := 1 end x", 2, 18, ScriptErrorKind::Syntax},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.program);
        ScriptEngine e;
        try {
            e.SetScript(c.program);
            e.Run();
            ADD_FAILURE() << "no error";
        } catch (EScriptError& err) {
            EXPECT_EQ(err.Line(), c.line) << err.Describe();
            EXPECT_EQ(err.Column(), c.col) << err.Describe();
            EXPECT_EQ(err.Kind(), c.kind) << err.Describe();
        }
    }
    ScriptEngine e;
    try {
        e.Evaluate("1 + 2 / 0");
        ADD_FAILURE();
    } catch (EScriptError& err) {
        EXPECT_EQ(err.Line(), 1);
        // Column 7 is the slash, the operator that failed, not the start of the formula.
        EXPECT_EQ(err.Column(), 7);
    }
}

// What the program puts off while a script is in a call to it runs when that
// call returns to the script, before the script goes on; put off inside a run
// the call started, it runs when that run's own call returns; a call that
// raises drops it; with no script in a call nothing is kept.
TEST(ScriptEngine, WorkPutOffInACallIntoTheProgramRunsWhenTheCallReturns) {
    ScriptRegistry reg;
    ScriptBinder b(reg);
    std::vector<std::string> log;
    // Returns whether the work was accepted, which is false when no script is in a call to the
    // program.
    auto later = [&log](const std::string& what) {
        return ScriptAfterNativeCall([&log, what] { log.push_back(what); });
    };
    // A second engine on the same registry and the same log, so that the order of events across a
    // nested run can be seen.
    ScriptEngine inner(reg);
    // Asks for the later work first and logs its own line second. "call a" ahead of "a" in the log
    // therefore shows that the work waited until this routine had returned.
    b.Routine("Later", [&](const std::string& what) {
        later(what);
        log.push_back("call " + what);
    }, capPure);
    b.Routine("Note", [&](const std::string& what) { log.push_back(what); }, capPure);
    b.Routine("Fail", [&] {
        // Put off just before the exception, so the log must never contain "dropped".
        later("dropped");
        throw Exception("no");
    }, capPure);
    b.Routine("Nested", [&] {
        // Put off by the outer call, it has to wait through the whole nested run and through the
        // line logged after it.
        later("outer");
        inner.Call("Inside");
        log.push_back("nested returns");
    }, capPure);
    inner.SetScript("procedure Inside; begin Later('inner'); Note('inside goes on'); end;");
    inner.Run();
    ScriptEngine e(reg);
    e.SetScript("procedure Go; begin Later('a'); Note('b'); try Fail; except Note('c'); end; Nested; Note('d'); end;");
    e.Run();
    EXPECT_FALSE(later("no script"));
    e.Call("Go");
    // "a" comes before "b" because the work runs before the script's next statement. "inner" runs
    // at the end of the inner script's own call, ahead of "inside goes on", while "outer" waits
    // for Nested to return.
    EXPECT_EQ(log, (std::vector<std::string>{"call a", "a", "b", "c", "call inner", "inner", "inside goes on",
                                             "nested returns", "outer", "d"}));
}

TEST(ScriptEngine, LimitsStopRunawayScripts) {
    ScriptEngine e;
    // Three ways to run away: an endless loop, endless recursion, and a loop inside try whose
    // handler would hide the error if a limit could be caught.
    e.SetScript("function Loop: Integer; begin while True do ; end; "
                "function Deep(n): Integer; begin Result := Deep(n + 1); end; "
                "function Catcher: Integer; begin try while True do ; except Result := 1; end; end;");
    e.Run();
    auto kindOf = [&](const char* expr) {
        try {
            e.Evaluate(expr);
        } catch (EScriptError& err) {
            return err.Kind();
        }
        // Reached when nothing was thrown. Each check below expects Limit, so a missing error
        // fails the comparison.
        return ScriptErrorKind::Syntax;
    };
    EXPECT_EQ(kindOf("Loop"), ScriptErrorKind::Limit);
    EXPECT_EQ(kindOf("Deep(0)"), ScriptErrorKind::Limit);
    EXPECT_EQ(kindOf("Catcher"), ScriptErrorKind::Limit);  // a script cannot swallow a limit
    // Here it is the compiler that has to stop: 10000 open parentheses, and then as many nested
    // calls, would otherwise use up the native stack while parsing recursively.
    EXPECT_EQ(kindOf((std::string(10000, '(') + "1" + std::string(10000, ')')).c_str()), ScriptErrorKind::Limit);
    std::string nestedCalls;
    for (int i = 0; i < 10000; ++i) nestedCalls += "Abs(";
    nestedCalls += "1" + std::string(10000, ')');
    EXPECT_EQ(kindOf(nestedCalls.c_str()), ScriptErrorKind::Limit);
    std::string deepStmt = "begin ";
    // The blocks are never closed, so a compiler that read to the end would report a syntax error.
    // The kind Limit shows that it stopped on the way down.
    for (int i = 0; i < 5000; ++i) deepStmt += "if True then begin ";
    ScriptEngine e2;
    e2.SetScript(deepStmt);
    try {
        e2.Run();
        ADD_FAILURE();
    } catch (EScriptError& err) {
        EXPECT_EQ(err.Kind(), ScriptErrorKind::Limit);
    }
}

TEST(ScriptEngine, BooleanResultsReadAsTrueAndFalse) {
    ScriptEngine e;
    // The text is a word and not the number behind it, although True counts as -1 in arithmetic.
    EXPECT_EQ(Eval(e, "3 > 2"), "True");
    EXPECT_EQ(Eval(e, "3 < 2"), "False");
}

TEST(ScriptEngine, TwoEnginesShareTheRegistryButNotTheRunTime) {
    ScriptEngine a, b;
    a.SetScript("function F: Integer; begin Result := 1; end;");
    a.Run();
    EXPECT_EQ(Eval(a, "F"), "1");
    // Routines belong to the engine that compiled them. Engines made without a registry of their
    // own use one and the same, as the addresses show.
    EXPECT_THROW(b.Evaluate("F"), EScriptError);
    EXPECT_EQ(&a.Registry(), &b.Registry());
}

TEST(ScriptEngine, ScriptFilesTakeTheirLanguageFromTheExtension) {
    std::string dir = ProcessScratch();
    std::string pas = dir + "/macro_test.pas", other = dir + "/macro_test.vbs";
    {
        // Opened in binary mode so that the two bytes reach the disk as written; the engine has to
        // convert them to UTF-8, where each of the letters takes two bytes.
        FILE* f = fopen(pas.c_str(), "wb");
        fputs("var R; begin R := 'Gr\xFC\xDF'; end.", f);  // Windows-1252 on disk
        fclose(f);
        f = fopen(other.c_str(), "wb");
        fputs("x = 1", f);
        fclose(f);
    }
    ScriptEngine e;
    // With no language set, the file's extension has to decide.
    e.SetLanguage("");
    e.SetScriptFile(pas);
    e.Run();
    EXPECT_EQ(Eval(e, "R"), "Gr\xC3\xBC\xC3\x9F");
    e.Reset();
    e.SetScriptFile(other);
    // Setting the file is not where the error is expected; it comes when the program is to run.
    EXPECT_THROW(e.Run(), EScriptError);
}

TEST(ScriptTokenizer, NeverFailsAndKeepsComments) {
    auto toks = ScriptTokenize("begin x := 'abc' + 1.5; { c } // d\n 'open");
    // Stops the test if there are too few tokens, since entries up to index 8 are read below.
    ASSERT_GE(toks.size(), 8u);
    EXPECT_EQ(toks[0].kind, TokKind::Keyword);
    EXPECT_EQ(toks[1].kind, TokKind::Ident);
    EXPECT_EQ(toks[2].kind, TokKind::Symbol);
    EXPECT_EQ(toks[3].kind, TokKind::String);
    EXPECT_EQ(toks[5].kind, TokKind::Real);
    EXPECT_EQ(toks[7].kind, TokKind::Comment);
    EXPECT_EQ(toks[8].kind, TokKind::Comment);
    EXPECT_EQ(toks.back().kind, TokKind::Error);
    EXPECT_EQ(toks.back().line, 2);
}

TEST(ScriptEngine, HugeAllocationsRaiseInsteadOfExhaustingMemory) {
    // Each program asks for far more than it could use: a text doubled 100 times, a field width
    // taken from an argument, or a million letters each replaced by a million, which makes 10^12.
    // The size has to be checked before memory is requested. The static array is refused although
    // the program never touches it.
    const char* programs[] = {
        "var s, i; begin s := 'x'; for i := 1 to 100 do s := s + s; end.",
        "var s; begin s := Format('%*d', [2000000000, 1]); end.",
        "var a; begin SetLength(a, 1000000000); end.",
        "var s; begin s := StringOfChar('x', 1000000000000); end.",
        "var a: array[1..1000000000] of Integer; begin end.",
        "var s, i; begin s := StringOfChar('a', 1000000); s := StringReplace(s, 'a', s, [rfReplaceAll]); end.",
    };
    for (auto p : programs) {
        SCOPED_TRACE(p);
        ScriptEngine e;
        e.SetScript(p);
        EXPECT_THROW(e.Run(), EScriptError);
    }
}

TEST(ScriptEngine, ArraysAreValuesSoNoArrayContainsItself) {
    // The assignment copies: a keeps its 1 while b gets the 9, which gives "19".
    EXPECT_EQ(RunMain("var R, a, b; begin a := [1, 2]; b := a; b[0] := 9; R := IntToStr(a[0]) + IntToStr(b[0]); end."),
              "19");
    // The element receives a copy of the array as it was, with two elements. A reference would
    // make the array contain itself.
    EXPECT_EQ(RunMain("var R, a; begin a := [1, 2]; a[1] := a; R := Length(a[1]); end."), "2");
    // Nested elements are changed in place, a[1][0] to 7, while a[0][1] is still 2: together 9.
    EXPECT_EQ(RunMain("var R, a; begin a := [[1, 2], [3, 4]]; a[1][0] := 7; R := a[1][0] + a[0][1]; end."), "9");
    EXPECT_EQ(RunMain("var R, a: array[1..2] of String; begin a[1] := 'abc'; a[1][2] := 'X'; R := a[1]; end."), "aXc");
}

// Rules Free Pascal cannot serve as the oracle for, decided here.
TEST(ScriptEngine, EmptyNullAndShiftRules) {
    // -1 has all 64 bits set; shifting it right by 60 without copying the sign leaves four of
    // them, which is 15. 1 shl 63 sets the sign bit and so is negative.
    struct { const char* expr; const char* result; } cases[] = {
        {"VarIsNull(Null + 1)", "True"},    // Null propagates through arithmetic
        {"VarIsNull(-Null)", "True"},
        {"Null = Null", "True"},            // Null equals only Null
        {"Null = 0", "False"},
        {"Null <> 0", "True"},
        {"Null < 1", "False"},
        {"U + 1", "1"},                     // Empty counts as 0 ...
        {"U + 'a'", "a"},                   // ... or as ''
        {"U = 0", "True"},
        {"VarIsEmpty(U)", "True"},
        {"-1 shr 60", "15"},                // shifts are 64-bit and logical
        {"1 shl 63 < 0", "True"},
        {"VarType(1)", "3"},
        {"VarType(1.5)", "5"},
        {"VarType('x')", "258"},
        {"VarType(True)", "11"},
    };
    ScriptEngine e;
    // Declared without a type and never assigned, U stays Empty. The declaration is needed, since
    // this engine has no host handlers and an unknown name would be an error.
    e.SetScript("var U;");
    e.Run();
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(Eval(e, c.expr), c.result);
    }
}

// Text is UTF-8 inside, but positions count characters as in the
// single-byte strings scripts were written for; nothing splits a character.
TEST(ScriptEngine, StringPositionsCountCharacters) {
    // Größe has 5 characters but 7 bytes, so counting bytes would give other lengths and could cut
    // a letter in half. Replacing one letter may change the byte length, as from ü to u and back.
    // Ord('ö') is its Windows-1252 code, 246.
    struct { const char* body; const char* result; } cases[] = {
        {"R := Length('Größe');", "5"},
        {"R := Copy('Größe', 3, 2);", "öß"},
        {"R := Copy('äöü', 2, 99);", "öü"},
        {"R := Pos('e', 'Größe');", "5"},
        {"R := 'Größe'; Delete(R, 4, 1);", "Gröe"},
        {"R := 'äb'; Insert('x', R, 2);", "äxb"},
        {"R := 'Größe'; SetLength(R, 3);", "Grö"},
        {"R := 'Müller'; R[2] := 'u';", "Muller"},
        {"R := 'Muller'; R[2] := 'ü';", "Müller"},
        {"R := 'Größe'; R := R[3] + IntToStr(Ord(R[3]));", "ö246"},
        {"R := 'Größe'; R := IntToStr(High(R));", "5"},
        {"var i: Integer; s: string; begin s := 'Zäh'; R := ''; for i := Length(s) downto 1 do R := R + s[i]; end;",
         "häZ"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string body = c.body;
        // A body that declares its own variables cannot stand inside a main block, so it becomes
        // the procedure Go, which the main block calls. The other bodies are simply wrapped in
        // begin and end. R stays global in both forms, so RunMain can read it.
        std::string program = body.rfind("var ", 0) == 0 ? "procedure Go; " + body + " begin Go; end."
                                                          : "begin " + body + " end.";
        try {
            EXPECT_EQ(RunMain("var R;\n" + program), c.result);
        } catch (EScriptError& e) {
            ADD_FAILURE() << e.Describe();
        }
    }
}
