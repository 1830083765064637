// Random and mutated input must give a result or an EScriptError: never a
// crash, a hang or another exception. KV_SCRIPT_FUZZ_ITERATIONS sets a
// longer run (the suite keeps it short), KV_SCRIPT_FUZZ_SEED another sequence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tools/fuzz/script_target.h"

using namespace kv;

namespace {

const char* const kVocabulary[] = {
    "begin", "end", "end.", ";", ":=", "if", "then", "else", "while", "do", "for", "to", "downto", "repeat",
    "until", "case", "of", ":", "try", "except", "finally", "on", "E", "Exception", "raise", "with", "var",
    "const", "function", "procedure", "F", "P", "Result", "Exit", "Break", "Continue", "(", ")", "[", "]", ",",
    ".", "..", "+", "-", "*", "/", "div", "mod", "and", "or", "xor", "not", "shl", "shr", "=", "<>", "<", ">",
    "<=", ">=", "in", "is", "@", "nil", "True", "False", "0", "1", "2", "-1", "1.5", "1e308", "$FF",
    "9223372036854775807", "'s'", "''", "#65", "x", "y", "a", "DX", "Copy", "Length", "Format", "Round",
    "SetLength", "Inc", "High", "Obj", "Obj.Next", "Obj.Items", "Obj.Name", "TNode", "TNode.Create", "Free",
    "{c}", "(*c*)", "//c\n", "\n", " ", "array", "Integer", "string", "String", "Delete", "StringOfChar",
};

std::string RandomText(std::mt19937& rng) {
    std::string s;
    int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) {
        int pick = std::uniform_int_distribution<int>(0, 19)(rng);
        if (pick == 0) {
            s += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
        } else {
            s += kVocabulary[std::uniform_int_distribution<size_t>(0, std::size(kVocabulary) - 1)(rng)];
            s += ' ';
        }
    }
    return s;
}

const char* const kSeeds[] = {
    "function F(a, b): Integer; begin Result := a div b; end; var x; begin x := F(7, 2); end.",
    "var s: string; begin s := 'abc'; Delete(s, 2, 1); s := Copy(s, 1, 5) + Format('%d', [3]); end.",
    "procedure P(var a); begin while a < 10 do Inc(a); end; var y; begin y := 0; P(y); end.",
    "var a: array[1..3] of Integer; begin try a[4] := 1; except on E: Exception do a[1] := 2; end; end.",
    "var o; begin o := TNode.Create; with o do Name := 'x'; o.Next := o; o := o.Items[2]; o.Free; end.",
    "begin case 3 of 1: ; 2..4: repeat until True; else raise Exception.Create('x'); end; end.",
};

int Iterations(int fallback) {
    const char* env = std::getenv("KV_SCRIPT_FUZZ_ITERATIONS");
    return env ? std::atoi(env) : fallback;
}

}  // namespace

TEST(ScriptFuzz, RandomAndMutatedInputNeverCrashes) {
    ScriptRegistry reg;
    fuzz::BindNode(reg);
    ScriptEngine e(reg);
    fuzz::PrepareEngine(e);
    const char* seed = std::getenv("KV_SCRIPT_FUZZ_SEED");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::atoi(seed)) : 12345u);
    int n = Iterations(3000);
    for (int i = 0; i < n; ++i) {
        std::string text;
        if (i % 2 == 0) {
            text = RandomText(rng);
        } else {
            text = kSeeds[std::uniform_int_distribution<size_t>(0, std::size(kSeeds) - 1)(rng)];
            int edits = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int k = 0; k < edits && !text.empty(); ++k) {
                size_t pos = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
                switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
                case 0: text.erase(pos, std::uniform_int_distribution<size_t>(1, 8)(rng)); break;
                case 1: text.insert(pos, kVocabulary[std::uniform_int_distribution<size_t>(0, std::size(kVocabulary) - 1)(rng)]); break;
                default: text[pos] = static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
                }
            }
        }
        SCOPED_TRACE(text);
        fuzz::Exercise(e, text);
        if (i % 500 == 0) e.Reset();
    }
}
