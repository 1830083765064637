// The engine against the Free Pascal results of data/script_golden.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/script/engine.h"

using namespace kv;

namespace {

// Compares engine results, as strings, with recorded ones. Single-line cases go from ReadGolden
// through EngineResult, which builds a fresh engine for each, so no variable carries over. Whole
// programs are joined by name with a second file of results, and each leaves its answer in R.
struct GoldenCase {
    std::string setup, expr, expected;
};

std::vector<GoldenCase> ReadGolden() {
    std::vector<GoldenCase> out;
    std::ifstream f(std::string(KV_TEST_DATA) + "/script_golden.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto tab = line.find('\t');
        auto bar = line.find(" | ");
        // Lines lacking either separator are skipped, not reported.
        if (tab == std::string::npos || bar == std::string::npos) continue;
        // "x := 1; | x + 1", a tab and "2" has bar 7 and tab 15, giving setup "x := 1;", a
        // five-character expr "x + 1" and expected "2".
        out.push_back({line.substr(0, bar), line.substr(bar + 3, tab - bar - 3), line.substr(tab + 1)});
    }
    return out;
}

std::string EngineResult(const GoldenCase& c) {
    ScriptEngine e;
    try {
        e.SetScript("var a, b, c, d, x, y: Variant; s, t: string; i, j: Integer; f, g: Double; k: Int64;\nbegin " +
                    c.setup + " end.");
        e.Run();
        return e.Evaluate(c.expr).AsString();
    } catch (EScriptError&) {
        // An error while compiling, running or evaluating gives the same word, so a case can
        // expect failure but not say which.
        return "ERROR";
    }
}

}  // namespace

TEST(ScriptGolden, MatchesFreePascal) {
    auto cases = ReadGolden();
    // An unreadable file gives no cases, and without this check the loop would pass having
    // compared nothing.
    ASSERT_GT(cases.size(), 150u);
    for (auto& c : cases) {
        SCOPED_TRACE(c.setup + " | " + c.expr);
        EXPECT_EQ(EngineResult(c), c.expected);
    }
}

// Where Free Pascal and Delphi disagree the engine follows Delphi.
TEST(ScriptGolden, DelphiWhereFreePascalDiffers) {
    struct { const char* expr; const char* delphi; } cases[] = {
        {"FloatToStr(0.00001)", "1E-5"},  // fpc writes 0.00001
        {"Format('%e', [12345.678])", "1.23456780000000E+004"},  // fpc uses 17 digits
    };
    ScriptEngine e;
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(e.Evaluate(c.expr).AsString(), c.delphi);
    }
}

TEST(ScriptGolden, ProgramsMatchFreePascal) {
    std::map<std::string, std::string> programs, expected;
    {
        std::ifstream f(std::string(KV_TEST_DATA) + "/script_programs.txt");
        std::string line, name;
        while (std::getline(f, line)) {
            if (line.rfind("=== ", 0) == 0) {
                name = line.substr(4);
                continue;
            }
            // Lines before the first "=== " header belong to no program and are dropped.
            if (!name.empty()) programs[name] += line + "\n";
        }
        std::ifstream g(std::string(KV_TEST_DATA) + "/script_programs_golden.txt");
        while (std::getline(g, line)) {
            auto tab = line.find('\t');
            if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
            expected[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    ASSERT_GE(expected.size(), 10u);
    for (auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ScriptEngine e;
        try {
            // R is declared here, ahead of the program text, so that Evaluate can read it after
            // the run.
            e.SetScript("var R;\n" + programs[name]);
            e.Run();
            EXPECT_EQ(e.Evaluate("R").AsString(), want);
        } catch (EScriptError& err) {
            // Caught inside the loop, so one failing program does not stop the others.
            ADD_FAILURE() << err.Describe();
        }
    }
}
