// Bounds of a run: callbacks keep their caller's rights and budget, the
// thread's real stack bounds recursion, formulas stop at their deadline,
// a run holds no more than its memory budget, and long flat operator chains
// or string appends cost no more than their length.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"

using namespace kv;

namespace {

struct Outcome {
    bool raised = false;
    ScriptErrorKind kind = ScriptErrorKind::Syntax;
    int line = 0, col = 0;
    std::string text, value;
};

Outcome Try(const std::function<Variant()>& f) {
    Outcome o;
    try {
        o.value = f().AsString();
    } catch (EScriptError& e) {
        o.raised = true;
        o.kind = e.Kind();
        o.line = e.Line();
        o.col = e.Column();
        o.text = e.Text();
    }
    return o;
}

// Runs f on a new thread with a stack of the given size.
void OnThreadWithStack(size_t bytes, std::function<void()> f) {
    struct Ctx {
        std::function<void()> f;
        std::exception_ptr error;
    } ctx{std::move(f), nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t t;
    auto body = [](void* p) -> void* {
        auto* c = static_cast<Ctx*>(p);
        try {
            c->f();
        } catch (...) {
            c->error = std::current_exception();
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &ctx), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    if (ctx.error) std::rethrow_exception(ctx.error);
}

}  // namespace

TEST(ScriptLimits, CallbacksKeepTheCallersRightsAndBudget) {
    ScriptRegistry reg;
    ScriptBinder b(reg);
    int touched = 0;
    std::function<void()> stored;
    b.Routine("RunCb", [](std::function<void()> f) { if (f) f(); }, capPure);
    b.Routine("KeepCb", [&](std::function<void()> f) { stored = std::move(f); }, capPure);
    b.Routine("Touch", [&] { ++touched; }, capFile);
    ScriptEngine e(reg);
    e.Limits().expressionSteps = 1000;
    e.Limits().scriptSteps = 200000;
    e.OnGetUserVarID = [](const std::string&, int& id) { id = 0; };
    e.OnSetUserVar = [&](const std::string&, int, const Variant&) { ++touched; };
    e.SetScript(
        "var N;\n"
        "procedure Writes; begin Touch; end;\n"
        "procedure Spin; begin N := 0; while True do N := N + 1; end;\n"
        "procedure SetsUser; begin Unknown := 1; end;\n"
        "procedure Go; begin RunCb(@Writes); end;");
    e.Run();

    Outcome o = Try([&] { return e.Evaluate("RunCb(@Writes)"); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Denied) << o.text;
    o = Try([&] { return e.Evaluate("RunCb(@SetsUser)"); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Denied) << o.text;
    o = Try([&] { return e.Evaluate("RunCb(@Spin)"); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
    EXPECT_LT(e.Evaluate("N").AsInteger(), 1000);  // the formula's budget, not the script's
    EXPECT_EQ(touched, 0);

    // a callback kept by the program and called later keeps the rights of the formula that gave it
    e.Evaluate("KeepCb(@Writes)");
    ASSERT_TRUE(stored);
    EXPECT_THROW(stored(), EScriptError);
    EXPECT_EQ(touched, 0);

    // a script started by the program passes its own full rights on
    e.Call("Go");
    EXPECT_EQ(touched, 1);
}

// A run started inside another run's call into the program stands on that
// call's native frames, which count as call depth too: recursion through the
// program ends at the call-depth limit after a tenth of the levels plain
// recursion gets, long before the stack would.
TEST(ScriptLimits, RecursionThroughTheProgramCountsTheCallsIntoItAsDepth) {
    ScriptRegistry reg;
    ScriptBinder b(reg);
    b.Routine("RunCb", [](std::function<void()> f) { if (f) f(); }, capPure);
    const std::pair<const char*, int> cases[] = {{"Plain", 100}, {"Through", 10}};
    for (const auto& [routine, levels] : cases) {
        SCOPED_TRACE(routine);
        ScriptEngine e(reg);
        e.Limits().scriptCallDepth = 100;
        e.SetScript("var N = 0;\n"
                    "procedure Plain; begin N := N + 1; Plain; end;\n"
                    "procedure Through; begin N := N + 1; RunCb(@Through); end;");
        e.Run();
        Outcome o = Try([&] { return e.Call(routine); });
        EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
        EXPECT_EQ(o.text, "Call depth limit exceeded");
        EXPECT_EQ(e.Evaluate("N").AsInteger(), levels);
    }
}

TEST(ScriptLimits, RecursionStopsWithinTheThreadsRealStack) {
    for (size_t kb : {256u, 1024u}) {
        SCOPED_TRACE(kb);
        OnThreadWithStack(kb << 10, [] {
            ScriptEngine e;
            e.Limits().scriptCallDepth = 1'000'000;
            e.Limits().expressionCallDepth = 1'000'000;
            e.Limits().maxNesting = 1'000'000;
            e.SetScript("function Deep(n): Integer; begin Result := Deep(n + 1); end;\n"
                        "function Loops(n): Integer; begin Result := 0; while True do Result := Loops(n + 1); end;");
            e.Run();
            for (const char* call : {"Deep", "Loops"}) {
                Outcome o = Try([&] { return e.Call(call, {0}); });
                EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << call << ": " << o.text;
            }
            Outcome o = Try([&] { return e.Evaluate("Deep(0)"); });
            EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
            std::string nested = std::string(50000, '(') + "1" + std::string(50000, ')');
            o = Try([&] { return e.Evaluate(nested); });
            EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
            std::string statements = "begin ";
            for (int i = 0; i < 50000; ++i) statements += "if True then begin ";
            e.SetScript(statements);
            o = Try([&] { e.Run(); return Variant(); });
            EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
        });
    }
}

TEST(ScriptLimits, FormulasStopAtTheirDeadline) {
    ScriptEngine e;
    e.Limits().expressionMillis = 100;
    e.SetScript(
        "function Busy: Integer;\n"
        "var s;\n"
        "begin\n"
        "  while True do\n"
        "    s := StringOfChar('x', 4000000);\n"
        "end;\n"
        "function Spin: Integer; begin while True do ; end;");
    e.Run();
    Outcome o = Try([&] { return e.Evaluate("Busy"); });
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.kind, ScriptErrorKind::Limit);
    EXPECT_EQ(o.text, "Time limit exceeded");
    EXPECT_TRUE(o.line == 4 || o.line == 5) << o.line;
    e.Limits().expressionSteps = int64_t{1} << 60;  // time, not steps, ends the loop
    o = Try([&] { return e.Evaluate("Spin"); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit && o.text == "Time limit exceeded") << o.text;
    // a script run by the program has no deadline of its own
    e.Limits().expressionMillis = 1;
    e.SetScript("var R, i; begin R := 0; for i := 1 to 200000 do R := R + Length(IntToStr(i)); end.");
    e.Run();
    EXPECT_EQ(e.Evaluate("R").AsString(), "1088895");
}

// One native call over a long text holds the run's deadline too: a replace
// that ignores case, a match in every letter, stops with the time limit
// rather than running on past it.
TEST(ScriptLimits, AReplaceOverALongTextStopsAtTheDeadline) {
    ScriptEngine e;
    e.Limits().scriptMillis = 20;
    e.SetScript("function Run(S: string): Integer;\nbegin\n  Result := Length(StringReplace(S, '\u00C9', '', "
                "[rfReplaceAll, rfIgnoreCase]));\nend;\nbegin end.");
    e.Run();
    std::string text;
    for (int i = 0; i < 4000000; ++i) text += "\u00E9";
    Outcome o = Try([&] { return e.Call("Run", {Variant(text)}); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit && o.text == "Time limit exceeded") << o.text;
    // without a deadline the same call runs through
    e.Limits().scriptMillis = 0;
    EXPECT_EQ(e.Call("Run", {Variant(text.substr(0, 20000))}).AsInteger(), 0);
}

TEST(ScriptLimits, ARunHoldsNoMoreThanItsMemoryBudget) {
    ScriptEngine e;
    e.Limits().scriptMemory = 32 << 20;
    e.Limits().expressionMemory = 8 << 20;
    e.SetScript(
        "var a: array[1..100] of String;\n"
        "    i;\n"
        "function Hold(n): Integer; var k; b: array[1..10] of String; begin\n"
        "  for k := 1 to 10 do b[k] := StringOfChar('y', n); Result := 0; end;\n"
        "procedure Fill;\n"
        "begin\n"
        "  for i := 1 to 100 do\n"
        "    a[i] := StringOfChar('x', 1000000);\n"
        "end;");
    e.Run();
    Outcome o = Try([&] { return e.Call("Fill"); });
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(o.kind, ScriptErrorKind::Limit);
    EXPECT_EQ(o.text, "Memory limit exceeded");
    EXPECT_EQ(o.line, 8);
    EXPECT_GT(e.Evaluate("i").AsInteger(), 20);  // the budget is the run's, not one string's
    // a formula has its own, smaller budget; what it held is freed, so the next one starts afresh
    o = Try([&] { return e.Evaluate("Hold(1000000)"); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
    EXPECT_EQ(e.Evaluate("Hold(100000)").AsString(), "0");
    // arrays count too
    e.SetScript("var a; begin SetLength(a, 5000000); end.");
    o = Try([&] { e.Run(); return Variant(); });
    EXPECT_TRUE(o.raised && o.kind == ScriptErrorKind::Limit) << o.text;
}

TEST(ScriptLimits, FlatOperatorChainsAreNoNesting) {
    struct { const char* what; const char* op; const char* last; const char* result; } cases[] = {
        {"sum", "+1", "", "20001"},
        {"product", "*1", "", "1"},
        {"and", " and True", "", "True"},
        {"or", " or False", "", "True"},
        {"comparisons group to the left", " = True", "", "True"},
    };
    ScriptEngine e;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string chain = c.op[1] == 'a' || c.op[1] == 'o' || c.op[1] == '=' ? "True" : "1";
        for (int i = 0; i < 20000; ++i) chain += c.op;
        Outcome o = Try([&] { return e.Evaluate(chain); });
        EXPECT_FALSE(o.raised) << o.text;
        EXPECT_EQ(o.value, c.result);
    }
    // a chain of 600 terms inside parentheses, calls and statements
    std::string terms = "1";
    for (int i = 0; i < 600; ++i) terms += "+1";
    EXPECT_EQ(e.Evaluate("Max((" + terms + "), 2) * 2").AsString(), "1202");
    e.SetScript("var R; begin if True then R := " + terms + "; end.");
    e.Run();
    EXPECT_EQ(e.Evaluate("R").AsString(), "601");
    // an error inside a long chain points at its own operator
    Outcome o = Try([&] { return e.Evaluate("1 + 2 + 3 / 0 + 4"); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.col, 11);
}

TEST(ScriptLimits, AppendsAndIndexingStayLinear) {
    ScriptEngine e;  // the default step and memory budgets of a formula
    // but not its wall-clock deadline, which a busy machine would decide;
    // what these loops cost in time is measured in bench/script.cpp
    e.Limits().expressionMillis = 0;
    e.SetScript(
        "function Bytes(n): Integer; var s, i; begin\n"
        "  s := ''; for i := 1 to n do s := s + 'x'; Result := Length(s); end;\n"
        "function Lines(n): Integer; var s, i; begin\n"
        "  s := ''; for i := 1 to n do s := s + Format('N%d G1 X%.3f', [i, i / 4]) + #13#10; Result := Length(s); end;\n"
        "function Count(n): Integer; var s, i; begin\n"
        "  s := StringOfChar('x', n); Result := 0; i := 1;\n"
        "  while i <= Length(s) do begin if s[i] = 'x' then Result := Result + 1; s[i] := 'y'; i := i + 1; end; end;\n"
        "function Keeps: String; var s, t; begin s := 'ab'; t := s; s := s + 'c'; Result := s + t; end;\n"
        "var G; function Reads: String; begin G := 'a'; G := G + Side + G; Result := G; end;\n"
        "function Side: String; begin G := 'zz'; Result := '-'; end;");
    e.Run();
    EXPECT_EQ(e.Evaluate("Bytes(300000)").AsString(), "300000");
    EXPECT_EQ(e.Evaluate("Lines(50000)").AsString(), "1044458");
    EXPECT_EQ(e.Evaluate("Count(150000)").AsString(), "150000");
    EXPECT_EQ(e.Evaluate("Keeps").AsString(), "abcab");        // a shared text is copied, not changed
    EXPECT_EQ(e.Evaluate("Reads").AsString(), "a-zz");         // operands are read left to right
    EXPECT_EQ(e.Evaluate("Length(FormatFloat(StringOfChar('0', 1000000) + '.0', 1))").AsString(), "1000002");
}

// Appending in place while the text is read between appends: every other
// holder of the text keeps its value, and the length counts characters.
TEST(ScriptLimits, AppendsBetweenReadsKeepValueSemantics) {
    const struct {
        const char* what;
        const char* script;  // sets R
        const char* result;
    } kCases[] = {
        {"a copy taken before the append",
         "var s, t, R; begin s := 'ab'; t := s; s := s + 'x'; R := s + '/' + t; end.", "abx/ab"},
        {"a copy taken between reads of the length",
         "var s, t, R; begin s := ''; while Length(s) < 5 do begin if Length(s) = 3 then t := s; s := s + 'y'; end;"
         " R := s + '/' + t + '/' + IntToStr(Length(t)); end.",
         "yyyyy/yyy/3"},
        {"the text appended to itself",
         "var s, R; begin s := 'ab'; s := s + s; s := s + s + 'c'; R := s + IntToStr(Length(s)); end.", "ababababc9"},
        {"characters of two bytes counted while growing",
         "var s, R, n; begin s := ''; n := 0; while Length(s) < 4 do begin s := s + 'ä'; n := n + 1; end;"
         " R := IntToStr(n) + ' ' + IntToStr(Length(s + 'ö')) + ' ' + s; end.",
         "4 5 ääää"},
        {"a value parameter keeps the caller's text",
         "var s, R; procedure P(a: String); begin a := a + 'q'; R := a; end;"
         " begin s := 'k'; P(s); s := s + 'z'; R := R + '/' + s; end.",
         "kq/kz"},
        {"a var parameter changes the caller's text",
         "var s, t, R; procedure P(var a: String); begin a := a + 'q'; end;"
         " begin s := 'k'; t := s; P(s); P(s); R := s + '/' + t + IntToStr(Length(s)); end.",
         "kqq/k3"},
        {"an array element holding the text",
         "var s, a, R; begin s := 'm'; a := VarArrayOf([s]); s := s + 'n'; R := a[0] + '/' + s; end.", "m/mn"},
        {"an indexed change between appends",
         "var s, R; begin s := 'aaa'; s := s + 'b'; s[1] := 'ü'; s := s + 'c'; R := s + IntToStr(Length(s)); end.",
         "üaabc5"},
        {"a text passed on by String() and VarToStr",
         "var s, t, u, R; begin s := 'ab'; t := String(s); u := VarToStr(s); s := s + 'c'; t := t + 'd';"
         " R := s + '/' + t + '/' + u; end.",
         "abc/abd/ab"},
        {"the last character read by Copy between appends",
         "var s, R; begin s := 'ä'; while Copy(s, Length(s), 1) <> 'z' do"
         " if Length(s) < 4 then s := s + 'ö' else s := s + 'z';"
         " R := s + IntToStr(Length(s)) + Copy(s, 2, 2) + Copy('abc', 2, 5) + IntToStr(Pos('z', s)); end.",
         "äöööz5ööbc5"},
        {"the routine's result built by appends",
         "var R; function F: String; begin Result := ''; while Length(Result) < 3 do Result := Result + '-'; end;"
         " begin R := F + F; end.",
         "------"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptEngine e;
        Outcome o = Try([&] {
            e.SetScript(c.script);
            e.Run();
            return e.Evaluate("R");
        });
        EXPECT_FALSE(o.raised) << o.text;
        EXPECT_EQ(o.value, c.result);
    }
}
