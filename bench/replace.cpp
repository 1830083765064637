// A replace that ignores case, as a macro calls it: one native call over a
// long text with a match in every letter, against a replace that minds case
// over eight times the letters; and the unit names of a long formula. The
// text is folded once, so each grows with the text alone.
#include <benchmark/benchmark.h>

#include <string>

#include "document/selkdocs.h"
#include "foundation/sysutils.h"
#include "platform/script/engine.h"

using namespace kv;

namespace {

// The engine with the routine Run(S) that replaces in S as `call` says.
void Prepare(ScriptEngine& e, const std::string& call) {
    e.SetScript("function Run(S: string): Integer;\nbegin\n  Result := Length(" + call + ");\nend;\nbegin end.");
    e.Run();
}

std::string Repeated(const std::string& letter, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += letter;
    return s;
}

// 20,000 "ß", each a match of "SS" ignoring case.
void BM_ReplaceIgnoringCase20000Eszett(benchmark::State& state) {
    ScriptEngine e;
    Prepare(e, "StringReplace(S, 'SS', 'x', [rfReplaceAll, rfIgnoreCase])");
    const Variant text(Repeated("\u00DF", 20000));
    for (auto _ : state) benchmark::DoNotOptimize(e.Call("Run", {text}));
}
BENCHMARK(BM_ReplaceIgnoringCase20000Eszett)->Unit(benchmark::kMillisecond);

// 160,000 letters, each a match, minding case.
void BM_ReplaceMindingCase160000Letters(benchmark::State& state) {
    ScriptEngine e;
    Prepare(e, "StringReplace(S, 'a', 'x', [rfReplaceAll])");
    const Variant text(Repeated("a", 160000));
    for (auto _ : state) benchmark::DoNotOptimize(e.Call("Run", {text}));
}
BENCHMARK(BM_ReplaceMindingCase160000Letters)->Unit(benchmark::kMillisecond);

// Every letter of a text that mixes ASCII with folding letters, ignoring case.
void BM_ReplaceIgnoringCaseMixedText(benchmark::State& state) {
    ScriptEngine e;
    Prepare(e, "StringReplace(S, 'STRASSE', 'x', [rfReplaceAll, rfIgnoreCase])");
    const Variant text(Repeated("Stra\u00DFe ", 20000));
    for (auto _ : state) benchmark::DoNotOptimize(e.Call("Run", {text}));
}
BENCHMARK(BM_ReplaceIgnoringCaseMixedText)->Unit(benchmark::kMillisecond);

// A formula of 20,000 terms "1 Zöll", its unit replaced by its factor.
void BM_UnitNamesIn20000Terms(benchmark::State& state) {
    std::string formula;
    for (int i = 0; i < 20000; ++i) formula += i ? "+1 Z\u00F6ll" : "1 Z\u00F6ll";
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceUnitName(formula, "Z\u00F6ll", "25.4"));
}
BENCHMARK(BM_UnitNamesIn20000Terms)->Unit(benchmark::kMillisecond);

}  // namespace
