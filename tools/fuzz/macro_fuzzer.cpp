// libFuzzer target: macros over every bound class, run on a document as a
// palette button runs them; each must end with a result or a script error,
// never a crash, a leak or a hang. The first byte picks the demo panel; the
// rest makes the macro (tools/fuzz/macro_gen.h). An input that starts with
// "{macro}" is a functions script as it stands (the saved cases read so).
// KV_MACRO_NO_HANDLERS=1 leaves the document's events out of the macros;
// KV_MACRO_PRINT=1 writes each macro to stderr before it runs.
// Build and run with tools/fuzz/run.sh macro.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/fuzz/macro_gen.h"
#include "tools/fuzz/macro_target.h"

using namespace kv;

namespace {

constexpr std::string_view kLiteral = "{macro}";

struct TMacroFuzz {
    fuzz::TMacroStation station;
    fuzz::TMacroGen gen{ScriptRegistry::Global()};
    TMacroFuzz() {
        for (const std::string& p : station.Panels()) gen.Texts.push_back(p);
        gen.Handlers = !Set("KV_MACRO_NO_HANDLERS");
    }
    static bool Set(const char* name) {
        const char* v = std::getenv(name);
        return v && *v == '1';
    }
    void Run(const std::string& functions, size_t panel) {
        static const bool print = Set("KV_MACRO_PRINT");
        if (print) std::fprintf(stderr, "--- panel %zu\n%s\n", panel, functions.c_str());
        station.Run(functions, panel);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program stays started to the end; only its copy of the demo goes.
    static TMacroFuzz* fuzz = [] {
        auto* f = new TMacroFuzz;
        static std::filesystem::path dir = f->station.Dir();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return f;
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with(kLiteral)) {
        fuzz->Run(std::string(input.substr(kLiteral.size())), 0);
        return 0;
    }
    if (size < 1) return 0;
    fuzz->Run(fuzz->gen.Make(data + 1, size - 1), data[0]);
    return 0;
}
