// Names compared without regard to case: the same pair of names in ASCII,
// German, Czech, Cyrillic and Greek, compared, folded and looked up (in the
// variables, an INI image and the file names' comparison), and the same 1 MB
// INI loaded with ASCII and with Czech sections and keys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/sysutils.h"

using namespace kv;

namespace {

// One name in two spellings, and the letters names of its script are made of.
struct TScript {
    const char* name;
    const char* spelt;
    const char* other;
    std::vector<std::string> letters;
};

const TScript kScripts[] = {
    {"ascii", "Grosse_links_7", "GROSSE_LINKS_7", {"a", "b", "e", "k", "l", "o", "r", "s", "t", "u"}},
    {"german", "Gr\u00F6\u00DFe_links_7", "GR\u00D6SSE_LINKS_7",
     {"a", "\u00E4", "e", "l", "\u00F6", "r", "\u00DF", "t", "\u00FC", "n"}},
    {"czech", "\u0160\u00ED\u0159ka_d\u00EDlu_7", "\u0160\u00CD\u0158KA_D\u00CDLU_7",
     {"\u010D", "\u00ED", "\u0159", "\u0161", "\u017E", "\u00FD", "d", "l", "u", "\u016F"}},
    {"cyrillic", "\u0428\u0438\u0440\u0438\u043D\u0430_7", "\u0428\u0418\u0420\u0418\u041D\u0410_7",
     {"\u0430", "\u0431", "\u0432", "\u0434", "\u0435", "\u0438", "\u043A", "\u043B", "\u043D", "\u0448"}},
    {"greek", "\u03A0\u03BB\u03AC\u03C4\u03BF\u03C2_7", "\u03A0\u039B\u0386\u03A4\u039F\u03A3_7",
     {"\u03B1", "\u03AC", "\u03B2", "\u03B4", "\u03BB", "\u03BF", "\u03C0", "\u03C3", "\u03C4", "\u03C2"}},
};

const TScript& Script(const benchmark::State& state) { return kScripts[state.range(0)]; }

void Scripts(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(std::size(kScripts)); ++i) b->Arg(i);
}

void Label(benchmark::State& state) { state.SetLabel(Script(state).name); }

// A name of the script's letters, different for each number.
std::string NameOf(const TScript& s, int n, bool upper) {
    std::string name;
    for (int k = 0; k < 3 || n > 0; ++k, n /= 10) name += s.letters[static_cast<size_t>(n % 10)];
    name += "_" + std::to_string(n);
    return upper ? AnsiUpperCase(name) : name;
}

void BM_SameText(benchmark::State& state) {
    const TScript& s = Script(state);
    for (auto _ : state) benchmark::DoNotOptimize(SameText(s.spelt, s.other));
    Label(state);
}
BENCHMARK(BM_SameText)->Apply(Scripts);

// The same comparison the long way, through Qt's normalization for every
// text, as every name above ASCII was compared before the table.
void BM_SameTextLongWay(benchmark::State& state) {
    const TScript& s = Script(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(UpperCase(detail::FoldNameLongWay(s.spelt)) == UpperCase(detail::FoldNameLongWay(s.other)));
    Label(state);
}
BENCHMARK(BM_SameTextLongWay)->Apply(Scripts);

void BM_CompareText(benchmark::State& state) {
    const TScript& s = Script(state);
    for (auto _ : state) benchmark::DoNotOptimize(CompareText(s.spelt, s.other));
    Label(state);
}
BENCHMARK(BM_CompareText)->Apply(Scripts);

void BM_SameFileName(benchmark::State& state) {
    const TScript& s = Script(state);
    const std::string a = std::string("ldf\\") + s.spelt + ".ldf", b = std::string("LDF/") + s.other + ".LDF";
    for (auto _ : state) benchmark::DoNotOptimize(SameFileName(a, b));
    Label(state);
}
BENCHMARK(BM_SameFileName)->Apply(Scripts);

void BM_TextKey(benchmark::State& state) {
    const TScript& s = Script(state);
    for (auto _ : state) benchmark::DoNotOptimize(TextKey(s.other));
    Label(state);
}
BENCHMARK(BM_TextKey)->Apply(Scripts);

// 1,000 variables of the script's names, each asked for in the other case.
void BM_VariableLookup(benchmark::State& state) {
    const TScript& s = Script(state);
    TVariables vars;
    std::vector<std::string> asked;
    for (int i = 0; i < 1000; ++i) {
        vars.AddVar(NameOf(s, i, false), i);
        asked.push_back(NameOf(s, i, true));
    }
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(vars.IndexOf(asked[i++ % asked.size()]));
    Label(state);
}
BENCHMARK(BM_VariableLookup)->Apply(Scripts);

// An image of 40 sections of 25 keys, each key asked for in the other case.
void BM_IniLookup(benchmark::State& state) {
    const TScript& s = Script(state);
    TMemIniFile ini("");
    std::vector<std::pair<std::string, std::string>> asked;
    for (int sec = 0; sec < 40; ++sec)
        for (int k = 0; k < 25; ++k) {
            ini.WriteString(NameOf(s, sec, false), NameOf(s, 100 + k, false), "1");
            asked.emplace_back(NameOf(s, sec, true), NameOf(s, 100 + k, true));
        }
    size_t i = 0;
    for (auto _ : state) {
        const auto& [section, key] = asked[i++ % asked.size()];
        benchmark::DoNotOptimize(ini.ReadString(section, key, ""));
    }
    Label(state);
}
BENCHMARK(BM_IniLookup)->Apply(Scripts);

// --- the 1 MB INI -----------------------------------------------------------------------

// About 1 MB of sections of 40 keys; the names with Czech letters where asked,
// of the same length in letters.
std::string MegabyteIni(bool czech) {
    static const char* const kAscii[] = {"Sirka", "dilu", "Vyska", "hrany", "Delka", "otvoru", "Posun", "nastroje"};
    static const char* const kCzech[] = {"\u0160\u00ED\u0159ka", "d\u00EDlu", "V\u00FD\u0161ka", "hrany",
                                         "D\u00E9lka", "otvor\u016F", "Posun", "n\u00E1stroje"};
    const auto* words = czech ? kCzech : kAscii;
    std::string text = czech ? "\xEF\xBB\xBF" : "";
    for (int s = 0; text.size() < (1u << 20); ++s) {
        text += std::string("[") + words[s % 8] + "_" + words[(s / 8) % 8] + "_" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 40; ++k)
            text += std::string(words[k % 8]) + "_" + words[(k + s) % 8] + "_" + std::to_string(k) + "=" +
                    std::to_string(s * 100 + k) + ".5\r\n";
        text += "\r\n";
    }
    return text;
}

// The same INI in ASCII, with Czech names in UTF-8, and in Windows-1250 as a
// Czech installation writes its files (its sections, keys and values in its
// code page), read from the file into an image.
void BM_IniLoad1MB(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/names.ini";
    std::string text = MegabyteIni(kind != 0);
    if (kind == 2) text = *TTextCoding(TTextKind::IniFile, TCodePage::Windows1250).InCodePage(text.substr(3));
    SetInstallationCodePage(kind == 2 ? TCodePage::Windows1250 : TCodePage::Windows1252);
    WriteFileAtomic(path, text);
    for (auto _ : state) {
        TMemIniFile ini(path);
        benchmark::DoNotOptimize(ini.Dirty());
    }
    SetInstallationCodePage(TCodePage::Windows1252);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(kind == 0 ? "ascii" : kind == 1 ? "czech utf-8" : "czech windows-1250");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IniLoad1MB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same INI loaded and each of its keys read once, in the case it is
// written in: the keys are folded when a section's index is first built, so
// this is the load with every key folded.
void BM_IniLoadAndReadAll1MB(benchmark::State& state) {
    const bool czech = state.range(0) != 0;
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/names.ini";
    const std::string text = MegabyteIni(czech);
    WriteFileAtomic(path, text);
    std::vector<std::pair<std::string, std::string>> asked;
    {
        TMemIniFile ini(path);
        TStringList sections, keys;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i) {
            ini.ReadSection(sections[i], keys);
            for (int k = 0; k < keys.Count(); ++k) asked.emplace_back(sections[i], keys[k]);
        }
    }
    for (auto _ : state) {
        TMemIniFile ini(path);
        size_t found = 0;
        for (const auto& [section, key] : asked) found += ini.ReadString(section, key, "").size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["keys"] = static_cast<double>(asked.size());
    state.SetLabel(czech ? "czech utf-8" : "ascii");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IniLoadAndReadAll1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
