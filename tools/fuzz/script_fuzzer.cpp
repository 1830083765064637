// libFuzzer target for the script engine: any input must give a result or
// an EScriptError. Build and run with tools/fuzz/run_script_fuzzer.sh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/script/engine.h"
#include "platform/script/lexer.h"
#include "platform/script/scriptbind.h"

using namespace kv;

namespace {

class TNode : public ScriptTracked {
public:
    std::string name = "n";
    TNode* next = nullptr;
    TNode* Item(int i) {
        if (i < 0 || i > 3) throw EListError("List index out of bounds");
        return this;
    }
};

ScriptRegistry& Registry() {
    static ScriptRegistry* reg = [] {
        auto* r = new ScriptRegistry;
        ScriptBinder b(*r);
        b.Class<TNode>("TNode")
            .Constructor<>("Create")
            .Property("Name", &TNode::name, &TNode::name, capRead, capWrite)
            .Property("Next", &TNode::next, &TNode::next, capRead, capWrite)
            .IndexedProperty("Items", &TNode::Item, true);
        return r;
    }();
    return *reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)ScriptTokenize(text);
    ScriptEngine e(Registry());
    e.Limits().scriptSteps = 20000;
    e.Limits().expressionSteps = 20000;
    e.OnGetUserVarID = [](const std::string&, int& id) { id = 0; };
    e.OnGetUserVar = [](const std::string&, int, Variant& v) { v = Variant(2.5); };
    e.OnSetUserVar = [](const std::string&, int, const Variant&) {};
    try {
        e.Evaluate(text).AsString();
    } catch (EScriptError&) {
    }
    try {
        e.SetScript(text);
        e.Run();
        e.Evaluate("x");
    } catch (EScriptError&) {
    }
    return 0;
}
