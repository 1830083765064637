// What the script fuzzer and the suite's short random run feed every input
// to: an engine with step limits and user variables, a tracked node class to
// reach through it, and the input evaluated, then run as a script.
#pragma once

#include <string>

#include "platform/script/engine.h"
#include "platform/script/lexer.h"
#include "platform/script/scriptbind.h"

namespace kv::fuzz {

class TNode : public ScriptTracked {
public:
    std::string name = "n";
    TNode* next = nullptr;
    TNode* Item(int i) {
        if (i < 0 || i > 3) throw EListError("List index out of bounds");
        return this;
    }
};

inline void BindNode(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    b.Class<TNode>("TNode")
        .Constructor<>("Create")
        .Property("Name", &TNode::name, &TNode::name, capRead, capWrite)
        .Property("Next", &TNode::next, &TNode::next, capRead, capWrite)
        .IndexedProperty("Items", &TNode::Item, true);
}

// Step limits keep a looping input short; every user variable reads 2.5.
inline void PrepareEngine(ScriptEngine& e) {
    e.Limits().scriptSteps = 20000;
    e.Limits().expressionSteps = 20000;
    e.OnGetUserVarID = [](const std::string&, int& id) { id = 0; };
    e.OnGetUserVar = [](const std::string&, int, Variant& v) { v = Variant(2.5); };
    e.OnSetUserVar = [](const std::string&, int, const Variant&) {};
}

// Any text gives a result or an EScriptError; anything else escapes.
inline void Exercise(ScriptEngine& e, const std::string& text) {
    (void)ScriptTokenize(text);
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
}

}  // namespace kv::fuzz
