// libFuzzer target: macros over every bound class, run on a document as a
// palette button runs them; each must end with a result or a script error,
// never a crash, a leak, a hang or a document that names what it does not
// hold. The first byte picks the demo panel, the second what the document
// holds when the button is pressed (tools/fuzz/macro_target.h); the rest makes
// the macro (tools/fuzz/macro_gen.h). An input that starts with "{macro}" is a
// functions script as it stands, run on the first panel (the saved cases read
// so); "{macro P Q}" runs it on panel P primed with Q.
// KV_MACRO_NO_HANDLERS=1 leaves the document's events out of the macros;
// KV_MACRO_PRINT=1 writes each macro to stderr before it runs.
// KV_MACRO_RUNS=N makes the target run N macros of its own and end, without
// libFuzzer: the bytes come from the seed KV_MACRO_SEED (else from the clock;
// printed either way), and KV_MACRO_SAVE names a file that holds the macro
// running, in the saved cases' form, for when one ends the process.
// Build and run with tools/fuzz/run.sh macro.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "tests/foundation/seeded.h"
#include "tools/fuzz/macro_gen.h"
#include "tools/fuzz/macro_target.h"

using namespace kv;

namespace {

constexpr std::string_view kLiteral = "{macro";

struct TMacroFuzz {
    fuzz::TMacroStation station;
    fuzz::TMacroGen gen{ScriptRegistry::Global()};
    TMacroFuzz() {
        for (const std::string& f : station.Files()) gen.Texts.push_back(f);
        gen.Texts.push_back(station.SaveFile());
        gen.Handlers = !Set("KV_MACRO_NO_HANDLERS");
        gen.Checkpoint = fuzz::TMacroStation::kCheckpoint;
        gen.SaveFile = station.SaveFile();
    }
    static bool Set(const char* name) {
        const char* v = std::getenv(name);
        return v && *v == '1';
    }
    void Run(const std::string& functions, size_t panel, unsigned prime) {
        static const bool print = Set("KV_MACRO_PRINT");
        if (print) std::fprintf(stderr, "--- panel %zu primed %u\n%s\n", panel, prime, functions.c_str());
        station.Run(functions, panel, prime);
    }
    // The script an input makes, with its panel and priming.
    struct TCase {
        std::string functions;
        size_t panel = 0;
        unsigned prime = 0;
    };
    TCase Make(std::string_view input) {
        TCase c;
        if (input.starts_with(kLiteral)) {
            const size_t end = input.find('}');
            if (end == std::string_view::npos) return c;
            unsigned long panel = 0, prime = 0;
            std::sscanf(std::string(input.substr(kLiteral.size(), end - kLiteral.size())).c_str(), "%lu %lu", &panel, &prime);
            c.functions = std::string(input.substr(end + 1));
            c.panel = panel;
            c.prime = static_cast<unsigned>(prime);
            return c;
        }
        if (input.size() < 2) return c;
        const auto* data = reinterpret_cast<const uint8_t*>(input.data());
        c.functions = gen.Make(data + 2, input.size() - 2);
        c.panel = data[0];
        c.prime = data[1];
        return c;
    }
};

TMacroFuzz*& FuzzSlot() {
    static TMacroFuzz* fuzz = nullptr;
    return fuzz;
}

// The program stays started over all inputs.
TMacroFuzz& Fuzz() {
    TMacroFuzz*& fuzz = FuzzSlot();
    if (!fuzz) {
        fuzz = new TMacroFuzz;
        // libFuzzer ends the process itself: then only the copy of the demo goes
        static std::filesystem::path dir = fuzz->station.Dir();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
    }
    return *fuzz;
}

// Ends the program as the station does, while all it uses still lives: a
// setting a macro changed is written into the copy, which then goes. (Left to
// the end of the process, the settings would be written while the program's
// statics go.)
void EndFuzz() { delete std::exchange(FuzzSlot(), nullptr); }

// N macros from a seed, each written where KV_MACRO_SAVE says before it runs.
int RunSeeded(long runs) {
    const char* s = std::getenv("KV_MACRO_SEED");
    const uint64_t seed = s && *s ? std::strtoull(s, nullptr, 10)
                                  : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
    const char* save = std::getenv("KV_MACRO_SAVE");
    std::fprintf(stderr, "macro generator: KV_MACRO_SEED=%llu, %ld macros\n", static_cast<unsigned long long>(seed), runs);
    TMacroFuzz& fuzz = Fuzz();
    test::TSeededUniform rng{seed};
    for (long i = 0; i < runs; ++i) {
        std::string bytes(static_cast<size_t>(rng.Int(2, 400)), '\0');
        for (char& b : bytes) b = static_cast<char>(rng.Int(0, 255));
        const TMacroFuzz::TCase c = fuzz.Make(bytes);
        if (save && *save) {
            std::ofstream out(save, std::ios::binary | std::ios::trunc);
            out << "{macro " << c.panel << " " << c.prime << "}" << c.functions;
        }
        std::fprintf(stderr, "macro %ld of seed %llu\n", i + 1, static_cast<unsigned long long>(seed));
        fuzz.Run(c.functions, c.panel, c.prime);
    }
    std::fprintf(stderr,
                 "macro generator: %ld macros of seed %llu ran, %llu statements, the document whole after every step\n",
                 runs, static_cast<unsigned long long>(seed), fuzz::TMacroStation::Statements());
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* runs = std::getenv("KV_MACRO_RUNS"); runs && *runs) {
        const int rc = RunSeeded(std::strtol(runs, nullptr, 10));
        EndFuzz();
        std::exit(rc);
    }
    return 0;
}

// The replay's end (tools/fuzz/replay_main.cpp).
extern "C" void KvFuzzEnd() { EndFuzz(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMacroFuzz& fuzz = Fuzz();
    const TMacroFuzz::TCase c = fuzz.Make(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!c.functions.empty()) fuzz.Run(c.functions, c.panel, c.prime);
    return 0;
}
