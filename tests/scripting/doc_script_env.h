// The document's scripts in a test: the program's bindings, registered once as
// the program's start-up registers them, and a macro run as a palette button
// runs it.
#pragma once

#include <string>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/document/doc_env.h"

namespace kv::test {

class DocScriptEnv : public DocEnv {
protected:
    void SetUp() override {
        static bool bound = [] {
            RegisterScriptBindings(ScriptRegistry::Global());
            return true;
        }();
        (void)bound;
        DocEnv::SetUp();
    }
    // `functions` become the document's functions, and their routine "Makro"
    // runs through a palette button's section.
    static void RunButtonMacro(TSelkDoc& doc, const std::string& functions) {
        TStringList f;
        f.SetText(functions);
        doc.Formulas().SetFunctions(f);
        UserIni->WriteInteger("Knopf", "Itemtype", -2);
        UserIni->WriteString("Knopf", "MakroName", "Makro");
        doc.CreateUserItem("Knopf");
    }
};

}  // namespace kv::test
