// A replace that ignores case, as a macro calls it: one native call over a
// long text with a match in every letter, against a replace that minds case
// over eight times the letters; and the unit names of a long formula. The
// text is folded once, so each grows with the text alone. And the replace
// ignoring case over a replace minding case of the same text and word, in
// German, Czech, Russian and English prose, with and without matches (the
// goal: at most 5 times the time for German, Czech and Russian), and the
// searches alone.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>

#include "document/selkdocs.h"
#include "bench/benchutil.h"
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

// Prose of a panel's machining in one language, a word found in it (in
// several spellings of case) and a word it does not hold in any.
struct TProse {
    const char* language;
    const char* sentence;
    const char* found;
    const char* missing;
};
const TProse kProse[] = {
    {"German",
     "Die Platte wird an der Kante gefr\u00E4st; die Bohrungen f\u00FCr D\u00FCbel liegen au\u00DFen, gro\u00DFe "
     "Taschen in der Mitte. Ma\u00DFe pr\u00FCfen, Sp\u00E4ne absaugen, die Oberfl\u00E4che schlie\u00DFen. "
     "STRASSE 5: Ma\u00DFe der \u00DCBERSTANDE. ",
     "Ma\u00DFe", "Zylinder"},
    {"Czech",
     "Deska se fr\u00E9zuje na hran\u011B; otvory pro kol\u00EDky jsou vn\u011B, velk\u00E9 kapsy "
     "uprost\u0159ed. Zkontrolujte rozm\u011Bry, ods\u00E1jte t\u0159\u00EDsky a uzav\u0159ete "
     "povrch. \u0158EZN\u00DD n\u00E1stroj \u010D. 5, T\u0158\u00CDSKY pry\u010D. ",
     "t\u0159\u00EDsky", "\u0161roub"},
    {"Russian",
     "\u041F\u043B\u0438\u0442\u0430 \u0444\u0440\u0435\u0437\u0435\u0440\u0443\u0435\u0442\u0441\u044F "
     "\u043F\u043E \u043A\u0440\u043E\u043C\u043A\u0435; \u043E\u0442\u0432\u0435\u0440\u0441\u0442\u0438"
     "\u044F \u0434\u043B\u044F \u0448\u043A\u0430\u043D\u0442\u043E\u0432 \u0441\u043D\u0430\u0440\u0443"
     "\u0436\u0438, \u0431\u043E\u043B\u044C\u0448\u0438\u0435 \u043A\u0430\u0440\u043C\u0430\u043D\u044B "
     "\u0432 \u0441\u0435\u0440\u0435\u0434\u0438\u043D\u0435. \u041A\u0420\u041E\u041C\u041A\u0415 "
     "5: \u0441\u0442\u0440\u0443\u0436\u043A\u0443 \u0443\u0434\u0430\u043B\u0438\u0442\u044C. ",
     "\u043A\u0440\u043E\u043C\u043A\u0435", "\u0432\u0438\u043D\u0442"},
    {"English",
     "The panel is milled along the edge; holes for dowels lie outside, large pockets in the middle. "
     "Check the sizes, remove the chips and close the surface. EDGE 5: the Edge of the board. ",
     "edge", "screw"},
};

// 64 KB of the prose.
std::string ProseText(const TProse& prose) {
    std::string text;
    while (text.size() < 65536) text += prose.sentence;
    return text;
}

void ReportRatio(benchmark::State& state, const TProse& prose, double ignoringMs, double mindingMs) {
    state.SetLabel(std::string(prose.language) + (state.range(1) ? ", matches" : ", no match"));
    state.counters["ignoring_ms"] = ignoringMs;
    state.counters["minding_ms"] = mindingMs;
    state.counters["ratio"] = ignoringMs / mindingMs;
}

// Each round replaces the word in 64 KB of prose ignoring case, then minding
// case, through the script engine; ratio = ignoring / minding, the least
// processor time of the rounds on each side.
void BM_ReplaceIgnoringCaseOverMindingCase(benchmark::State& state) {
    const TProse& prose = kProse[state.range(0)];
    const std::string word = state.range(1) ? prose.found : prose.missing;
    const std::string text = ProseText(prose);
    // the replaced text is the result as it stands (Length would count its letters on both sides)
    const auto prepare = [&](ScriptEngine& e, const std::string& flags) {
        e.SetScript("function Run(S: string): string;\nbegin\n  Result := StringReplace(S, '" + word + "', 'x', [" +
                    flags + "]);\nend;\nbegin end.");
        e.Run();
    };
    ScriptEngine ignoring, minding;
    prepare(ignoring, "rfReplaceAll, rfIgnoreCase");
    prepare(minding, "rfReplaceAll");
    const Variant arg(text);
    double ignoringMs = 1e300, mindingMs = 1e300;
    for (auto _ : state) {
        double t = kv::bench::CpuMs();
        benchmark::DoNotOptimize(ignoring.Call("Run", {arg}));
        ignoringMs = std::min(ignoringMs, kv::bench::CpuMs() - t);
        t = kv::bench::CpuMs();
        benchmark::DoNotOptimize(minding.Call("Run", {arg}));
        mindingMs = std::min(mindingMs, kv::bench::CpuMs() - t);
    }
    ReportRatio(state, prose, ignoringMs, mindingMs);
}
BENCHMARK(BM_ReplaceIgnoringCaseOverMindingCase)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"language", "found"})
    ->Unit(benchmark::kMillisecond);

// The same searches without the engine and without the replaced text: every
// match found by a TTextFinder, then by std::string::find.
void BM_SearchIgnoringCaseOverMindingCase(benchmark::State& state) {
    const TProse& prose = kProse[state.range(0)];
    const std::string word = state.range(1) ? prose.found : prose.missing;
    const std::string text = ProseText(prose);
    double ignoringMs = 1e300, mindingMs = 1e300;
    for (auto _ : state) {
        size_t found = 0;
        double t = kv::bench::CpuMs();
        TTextFinder finder(text, word);
        for (size_t at = 0, length = 0; (at = finder.Next(at, length)) != std::string::npos; at += length) ++found;
        ignoringMs = std::min(ignoringMs, kv::bench::CpuMs() - t);
        t = kv::bench::CpuMs();
        for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) ++found;
        mindingMs = std::min(mindingMs, kv::bench::CpuMs() - t);
        benchmark::DoNotOptimize(found);
    }
    ReportRatio(state, prose, ignoringMs, mindingMs);
}
BENCHMARK(BM_SearchIgnoringCaseOverMindingCase)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"language", "found"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
