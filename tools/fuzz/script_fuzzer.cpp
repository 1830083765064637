// libFuzzer target for the script engine: any input must give a result or
// an EScriptError. Build and run with tools/fuzz/run.sh script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/fuzz/script_target.h"

using namespace kv;

namespace {

ScriptRegistry& Registry() {
    static ScriptRegistry* reg = [] {
        auto* r = new ScriptRegistry;
        fuzz::BindNode(*r);
        return r;
    }();
    return *reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptEngine e(Registry());
    fuzz::PrepareEngine(e);
    fuzz::Exercise(e, text);
    return 0;
}
