// Formulas come from panel files, DXF layer words and barcodes: they reach
// only entries that compute or read. Whatever such a formula asks for, it
// fails safely and leaves files and globals as they were; a macro may do it.
#include <filesystem>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

class SafeForms : public kvtest::BindTest {
protected:
    void SetUp() override {
        settings_ = std::make_unique<kvtest::SettingsScope>();
        BindTest::SetUp();
        // the functions script: routines a formula may call, some of which try too much
        eng->SetScript(
            "function SetThreshold: Integer; begin ExtCallThreshold := 1; Result := 0; end;\n"
            "function MovePoint: Integer; begin cDefPointRef.PosX.Offset := 5; Result := 0; end;\n"
            "function Ask: Boolean; begin Result := AskYesNo('x'); end;\n"
            "function Harmless(X): Double; begin Result := Abstand(Vektor(0, 0, 0), Vektor(X, 0, 0)); end;\n");
        eng->Run();
    }
    void TearDown() override {
        BindTest::TearDown();
        settings_.reset();
    }
    std::unique_ptr<kvtest::SettingsScope> settings_;
};

TEST_F(SafeForms, FormulasReachOnlyEntriesThatComputeOrRead) {
    const std::string copy = settings_->Dir().Path("stolen.ini");
    struct { const char* formula; } denied[] = {
        {"Ini.SaveAs('@COPY@')"},
        {"Ini.WriteString('System', 'User', 'Mallory')"},
        {"IniWriteStrings(Ini, 'System', DxfColorMap)"},
        {"ReloadIni"},
        {"GlobalStorePanel"},
        {"ChangeLanguage('English')"},
        {"AskYesNo('x')"},
        {"Ask"},
        {"Debug(0)"},
        {"SetThreshold"},
        {"MovePoint"},
        {"DxfColorMap.Clear"},
        {"TStringList.Create.Count"},
        {"TKontur.Create.Size"},
        {"cDefPointRef.SetRelPos(Vektor(1, 1, 1))"},
        {"LastEndPoint.ChangeRefAll(2, 2, 2)"},
    };
    const int32_t threshold = ExtCallThreshold;
    const std::string user = Ini->ReadString("System", "User", "");
    const std::string iniBytes = settings_->Dir().Read("bin/korvane.ini");
    const Extended defX = cDefPointRef->PosX()->Offset();
    const int colours = DxfColorMap.Count();
    bool asked = false;
    AskYesNoHook = [&asked](const std::string&) { return asked = true; };
    for (auto& c : denied) {
        std::string formula = StringReplaceAll(c.formula, "@COPY@", copy);
        SCOPED_TRACE(formula);
        try {
            eng->Evaluate(formula);
            ADD_FAILURE() << "allowed";
        } catch (EScriptError& e) {
            EXPECT_EQ(e.Kind(), ScriptErrorKind::Denied) << e.Describe();
        }
    }
    AskYesNoHook = nullptr;
    EXPECT_FALSE(asked);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(ExtCallThreshold, threshold);
    EXPECT_EQ(Ini->ReadString("System", "User", ""), user);
    EXPECT_EQ(settings_->Dir().Read("bin/korvane.ini"), iniBytes);
    EXPECT_EQ(cDefPointRef->PosX()->Offset(), defX);
    EXPECT_EQ(DxfColorMap.Count(), colours);
    // computing and reading stay open to formulas
    EXPECT_EQ(eng->Evaluate("Harmless(3) + ExtCallThreshold * 0 + Length(Ini.ReadString('System', 'User', ''))").AsDouble(),
              3.0 + static_cast<double>(user.size()));
    EXPECT_EQ(eng->Evaluate("cDefPointRef.PosX.Offset + Eins").AsDouble(), static_cast<double>(defX) + 1);
    // the same routine called as a macro may change the global
    eng->Call("SetThreshold");
    EXPECT_EQ(ExtCallThreshold, 1);
    ExtCallThreshold = threshold;
}

}  // namespace
