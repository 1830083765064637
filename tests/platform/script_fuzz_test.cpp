// Random and mutated input must give a result or an EScriptError: never a
// crash, a hang or another exception. KV_SCRIPT_FUZZ_ITERATIONS sets a
// longer run (the suite keeps it short), KV_SCRIPT_FUZZ_SEED another sequence.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/foundation/seeded.h"
#include "tools/fuzz/script_target.h"

using namespace kv;
using kv::test::TSeededUniform;

namespace {

// Drives one script engine with a repeatable stream of texts and relies on the harness in
// script_target.h to run each one. Even rounds string together random vocabulary words, while odd
// rounds take a seed program and damage it with one to four edits. The registry must be bound
// before the engine is built on it, and the engine prepared before the first round. Because rounds
// share that engine, state left by one text can reach the next until a reset.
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

std::string RandomText(TSeededUniform& rng) {
    std::string s;
    int n = int(rng.Int(0, 60));
    for (int i = 0; i < n; ++i) {
        int pick = int(rng.Int(0, 19));
        if (pick == 0) {
            // One pick in twenty adds a raw byte from 1 to 255, so never NUL. No space follows it,
            // so it sticks to the next word.
            s += static_cast<char>(int(rng.Int(1, 255)));
        } else {
            s += kVocabulary[static_cast<size_t>(rng.Int(0, std::size(kVocabulary) - 1))];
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
    // Text that is not a number reads as 0, which means no rounds at all.
    return env ? std::atoi(env) : fallback;
}

}  // namespace

TEST(ScriptFuzz, RandomAndMutatedInputNeverCrashes) {
    ScriptRegistry reg;
    fuzz::BindNode(reg);
    ScriptEngine e(reg);
    fuzz::PrepareEngine(e);
    const char* seed = std::getenv("KV_SCRIPT_FUZZ_SEED");
    TSeededUniform rng{seed ? static_cast<uint64_t>(std::atoi(seed)) : 12345u};
    int n = Iterations(3000);
    for (int i = 0; i < n; ++i) {
        std::string text;
        if (i % 2 == 0) {
            text = RandomText(rng);
        } else {
            text = kSeeds[static_cast<size_t>(rng.Int(0, std::size(kSeeds) - 1))];
            int edits = int(rng.Int(1, 4));
            // An erase can empty the text, and size() - 1 would then wrap around, so the loop
            // stops early.
            for (int k = 0; k < edits && !text.empty(); ++k) {
                size_t pos = static_cast<size_t>(rng.Int(0, text.size() - 1));
                switch (int(rng.Int(0, 2))) {
                // The count may run past the end: erase at 5 in a text of 7 with count 8 removes
                // two characters.
                case 0: text.erase(pos, static_cast<size_t>(rng.Int(1, 8))); break;
                case 1: text.insert(pos, kVocabulary[static_cast<size_t>(rng.Int(0, std::size(kVocabulary) - 1))]); break;
                default: text[pos] = static_cast<char>(int(rng.Int(32, 126)));
                }
            }
        }
        SCOPED_TRACE(text);
        fuzz::Exercise(e, text);
        // Fires after rounds 0, 500, 1000 and so on, leaving state to build up between them.
        if (i % 500 == 0) e.Reset();
    }
}
