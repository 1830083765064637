// Script engine speed: formulas run ~10^4 times per rebuild of a panel.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/sysutils.h"
#include "platform/script/engine.h"

using namespace kv;

namespace {

struct Vars {
    std::vector<std::pair<std::string, double>> list{{"DX", 2400}, {"A", 1.5}};
    void Attach(ScriptEngine& e) {
        e.OnGetUserVarID = [this](const std::string& name, int& id) {
            for (size_t i = 0; i < list.size(); ++i)
                if (SameText(list[i].first, name)) { id = static_cast<int>(i); return; }
            list.emplace_back(name, 0.0);
            id = static_cast<int>(list.size()) - 1;
        };
        e.OnGetUserVar = [this](const std::string&, int id, Variant& v) { v = Variant(list[id].second); };
    }
};

// Evaluate(text) on a cache hit, result converted to text as the document does.
void BM_EvaluateCachedFormula(benchmark::State& state) {
    ScriptEngine e;
    Vars v;
    v.Attach(e);
    std::string text = "DX/2+A*3";
    e.Evaluate(text);
    for (auto _ : state) {
        std::string r = e.Evaluate(text).AsString();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EvaluateCachedFormula);

// The evaluation core of a compiled expression, no text lookup or formatting.
void BM_EvaluateCompiledCore(benchmark::State& state) {
    ScriptEngine e;
    Vars v;
    v.Attach(e);
    ScriptExpression x = e.CompileExpression("DX/2+A*3");
    for (auto _ : state) {
        Variant r = e.Evaluate(x);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EvaluateCompiledCore);

std::string FunctionsScript(int lines) {
    std::string s = "const Eps = 0.001;\nvar Count: Integer;\n";
    int n = 0;
    while (true) {
        s += "function F" + std::to_string(n) + "(a, b: Double; var c: Double): Double;\n"
             "var i: Integer; t: Double;\n"
             "begin\n"
             "  t := 0;\n"
             "  for i := 1 to 10 do\n"
             "    if (a > b) and (i mod 2 = 0) then t := t + a * i / 2 - Sqrt(Abs(b)) else t := t - b;\n"
             "  case Round(t) of\n"
             "    0: c := 1;\n"
             "    1..5: c := Max(a, b);\n"
             "  else\n"
             "    c := Format('%d', [Round(t)]) + 'x';\n"
             "  end;\n"
             "  Result := t * Eps + Count;\n"
             "end;\n\n";
        n += 15;
        if (n >= lines) break;
    }
    return s;
}

// Compiling a functions script of about 1,000 lines (done at every document load).
void BM_CompileFunctionsScript(benchmark::State& state) {
    std::string script = FunctionsScript(1000);
    ScriptEngine e;
    for (auto _ : state) {
        e.Reset();
        e.SetScript(script);
        e.Run();
    }
    state.counters["lines"] = static_cast<double>(std::count(script.begin(), script.end(), '\n'));
}
BENCHMARK(BM_CompileFunctionsScript)->Unit(benchmark::kMicrosecond);

// Building a text byte by byte in a formula's routine (300,000 appends), and
// formatting with a mask of a million zeros: both linear.
void BM_AppendBytes(benchmark::State& state) {
    ScriptEngine e;
    e.SetScript("function Bytes(n): Integer; var s, i; begin s := ''; for i := 1 to n do s := s + 'x'; "
                "Result := Length(s); end;");
    e.Run();
    for (auto _ : state) {
        Variant r = e.Evaluate("Bytes(300000)");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AppendBytes)->Unit(benchmark::kMillisecond);

// The same growth with the text read between the appends, in script mode (no
// deadline): `while Length(s) < n do s := s + 'x'` for 50k, 100k, 200k characters.
void BM_AppendWhileReadingLength(benchmark::State& state) {
    ScriptEngine e;
    e.SetScript("var s; begin s := ''; while Length(s) < " + std::to_string(state.range(0)) +
                " do s := s + 'x'; end.");
    for (auto _ : state) e.Run();
}
BENCHMARK(BM_AppendWhileReadingLength)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_FormatFloatLongMask(benchmark::State& state) {
    std::string mask(1'000'000, '0');
    for (auto _ : state) {
        std::string r = FormatFloat(mask, 12345.678);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FormatFloatLongMask)->Unit(benchmark::kMillisecond);

}  // namespace
