// The macro generator over the program's own bindings: every macro compiles,
// every registered entry is in its choice (dialogs, the program's globals and
// the entries that write files too), and its statements take the document's
// items down every road out of the panel program and through the editor's
// operations.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/script/engine.h"
#include "platform/script/registry.h"
#include "platform/script/scripterror.h"
#include "tests/foundation/seeded.h"
#include "tests/scripting/doc_script_env.h"
#include "tools/fuzz/macro_gen.h"

using namespace kv;

namespace {

class MacroGenBindingsTest : public test::DocScriptEnv {};

TEST_F(MacroGenBindingsTest, MacrosCompileAndReachEveryEntryAndEveryRoadOutOfThePanelProgram) {
    ScriptRegistry& reg = ScriptRegistry::Global();
    fuzz::TMacroGen gen(reg);
    gen.SaveFile = "SAVED.LDF";
    gen.Checkpoint = "Check";
    test::TSeededUniform rng{64};
    std::string all;
    ScriptEngine e(reg);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(static_cast<size_t>(rng.Int(0, 300)), '\0');
        for (char& c : bytes) c = static_cast<char>(rng.Int(0, 255));
        std::string macro = gen.Make(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // the checkpoint is the fuzz target's routine; here it does nothing
        macro = "procedure Check;\r\nbegin\r\nend;\r\n\r\n" + macro;
        try {
            e.SetScript(macro);
        } catch (const EScriptError& error) {
            FAIL() << error.Describe() << "\n" << macro;
        }
        all += macro;
    }
    // every entry a macro can name, dialogs, program globals and files written too
    size_t entries = 0;
    for (const ScriptClass* c : reg.Classes())
        for (const ScriptEntry* m : c->Members()) {
            ++entries;
            EXPECT_TRUE(gen.InChoice(m)) << c->Name() << "." << m->name;
        }
    for (const ScriptEntry* g : reg.Globals())
        if (g->kind == ScriptEntryKind::Routine || g->kind == ScriptEntryKind::Variable) {
            ++entries;
            EXPECT_TRUE(gen.InChoice(g)) << g->name;
        }
    EXPECT_GT(entries, 1000u);
    // the document's items, every road out of the panel program, its structures, the editor
    // every member of every global that holds an object, each called as one of them
    // (the document's own methods among them: its global is never a variable's class)
    EXPECT_GT(gen.GlobalMemberCount(), 200u);
    size_t fewest = ~size_t(0);
    std::string rarest;
    for (const ScriptEntry* g : reg.Globals()) {
        const ScriptClass* c = g->kind == ScriptEntryKind::Variable && g->result.kind == ScriptParam::Kind::Object
                                   ? reg.ClassOfType(g->result.type)
                                   : nullptr;
        if (!c) continue;
        std::set<std::string> seen;
        for (const ScriptClass* k = c; k; k = k->Base())
            for (const ScriptEntry* m : k->Members()) {
                if (m->kind == ScriptEntryKind::Constructor || !seen.insert(ScriptLower(m->name)).second) continue;
                const std::string call = g->name + "." + m->name;
                size_t n = 0;
                for (size_t at = all.find(call); at != std::string::npos; at = all.find(call, at + 1)) ++n;
                if (n < fewest) {
                    fewest = n;
                    rarest = call;
                }
            }
    }
    EXPECT_GE(fewest, 3u) << rarest;
    for (const char* used : {"Ini.SaveAs(", "SelkDoc.LoadFromFile(", "ReloadIni", "SelkDoc.ReloadMachineData",
                             "SelkDoc.GenerateProgram", "TItemPanel.Create(nil); SelkDoc.ItemPlatte.AddElement(",
                             "SelkDoc.SelectItem(SelkDoc.ItemPanel); SelkDoc.EditAktItem"})
        EXPECT_NE(all.find(used), std::string::npos) << used;
    for (const char* used : {"SelkDoc.AktItem", "SelkDoc.EdItem", ".DeleteElement(", ".Empty", ".Free", ".RemoveIt",
                             " := TItemList.Create(", ".AddElement(", "SelkDoc.SelectList.SelectItem(",
                             "SelkDoc.UndoList.Push(", ".Id := ", "SelkDoc.LastDisp := ", "SelkDoc.DeleteSelected",
                             "SelkDoc.Undo;", "SelkDoc.CancelEdItem", "SelkDoc.Gruppieren", "SelkDoc.GruppeAufloesen",
                             "SelkDoc.RecalcDisplay", "SelkDoc.SaveToFile('SAVED.LDF')", "  Check;"})
        EXPECT_NE(all.find(used), std::string::npos) << used;
}

}  // namespace
