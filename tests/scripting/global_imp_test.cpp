// The settings as scripts see them: variables that are the program's globals,
// object globals that scripts cannot replace, the INI class with sets, lists,
// points and paths, the records and the program's constants.
#include <string>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/legacyrecs.h"
#include "machine/maschine.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

// Fixture that puts a settings scope around the script engine: the scope is there before the
// engine is set up and goes only after the engine is torn down.
class Settings : public kvtest::BindTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, so that the settings are in place when the engine is
        // prepared.
        settings_ = std::make_unique<kvtest::SettingsScope>();
        BindTest::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the engine goes first, because scripts may still hold handles to
        // Ini and the other settings objects.
        BindTest::TearDown();
        settings_.reset();
    }
    // A pointer rather than a plain member, because gtest constructs members before SetUp runs and
    // destroys them after TearDown; only a pointer lets the fixture choose both moments.
    std::unique_ptr<kvtest::SettingsScope> settings_;
};

TEST_F(Settings, VariablesAreTheGlobalsThemselves) {
    // Kept because the variable is global and outlives this test; it is put back further down.
    const int32_t before = ExtCallThreshold;
    EXPECT_EQ(eng->Evaluate("ExtCallThreshold").AsInteger(), before);
    ExtCallThreshold = 1234;
    EXPECT_EQ(eng->Evaluate("ExtCallThreshold").AsInteger(), 1234);  // no copy: the program's change is seen
    // One assignment each for an integer, a Boolean, a real and a string. 2.5 is exact in binary,
    // so the real can be compared without a tolerance.
    Run("ExtCallThreshold := 777; SwapX := True; FDxfFactor := 2.5; OutPath := 'nc/';");
    EXPECT_EQ(ExtCallThreshold, 777);
    EXPECT_TRUE(SwapX);
    EXPECT_EQ(FDxfFactor, 2.5L);
    EXPECT_EQ(OutPath, "nc/");
    // Globals changed by the script are set back here, so that later tests in the same process do
    // not start from 777, True or 2.5.
    ExtCallThreshold = before;
    SwapX = false;
    FDxfFactor = 1;
    EXPECT_EQ(RunText("R := BaseDir;"), BaseDir);
    EXPECT_EQ(RunText("R := IntToStr(FColorPanel) + ' ' + VarToStr(UseNcThreads);"),
              std::to_string(FColorPanel) + (UseNcThreads ? " True" : " False"));
}

// Their members stay usable; the globals themselves are read-only to scripts.
TEST_F(Settings, ObjectGlobalsCannotBeReplaced) {
    for (const char* name : {"Ini", "UserIni", "LastEndPoint", "cDefPointRef", "DxfColorMap"}) {
        SCOPED_TRACE(name);
        // The error text names the variable, so it is built from the same name as the script.
        EXPECT_EQ(RunError(std::string(name) + " := nil;"),
                  "Cannot assign to the read-only variable '" + std::string(name) + "'");
    }
    EXPECT_EQ(RunText("Ini.WriteString('ScriptTest', 'Key', 'Wert'); R := Ini.ReadString('ScriptTest', 'Key', '');"), "Wert");
    // Reads natively what the script has just written, which shows that both work on one object.
    EXPECT_EQ(Ini->ReadString("ScriptTest", "Key", ""), "Wert");
    EXPECT_EQ(RunText("R := cDefPointRef.PosX.Offset;"), FloatToStr(cDefPointRef->PosX()->Offset()));
    EXPECT_EQ(RunText("R := DxfColorMap.Count;"), std::to_string(DxfColorMap.Count()));
    EXPECT_EQ(RunText("R := Ini.ClassName + ' ' + UserIni.ClassName;"), "TMyIniFile TMyIniFile");
}

// Reloading reads into the same objects here, so a handle taken before stays good.
TEST_F(Settings, ReloadIniKeepsHandlesGood) {
    // H is declared at script level because it has to keep its value between the separate calls of
    // Keep, Reload, Same and Use.
    eng->SetScript("var H; procedure Keep; begin H := Ini; end; procedure Reload; begin ReloadIni; end; "
                   "function Same: Boolean; begin Result := H = Ini; end; "
                   "function Use: String; begin Result := H.ReadString('System', 'User', '?'); end;");
    // Runs the script's main part once, before its routines are called by name.
    eng->Run();
    eng->Call("Keep");
    // Changed natively between Keep and Reload, so the old handle and the reloaded settings have
    // something new to show.
    Ini->WriteString("System", "User", "Other");
    eng->Call("Reload");
    // Compares the kept handle with the current Ini: they must still be the same object, not just
    // hold equal contents.
    EXPECT_TRUE(eng->Call("Same").AsBoolean());
    EXPECT_EQ(eng->Call("Use").AsString(), "Other");
    // The reload has also read the value into the native settings record.
    EXPECT_EQ(SystemRec.User, "Other");
}

TEST_F(Settings, IniFileSetsListsPointsAndPaths) {
    // ReadSet and ReadList add to what the variable holds: [1] joined with the stored 0, 3 and 17
    // gives the sorted 0, 1, 3, 17, and [9] followed by 5 and -2 prints as "95-2". A set is stored
    // in ascending order with a semicolon after each number. A point goes into three keys, so P
    // has its z value under PZ. For a path only the part below the base is stored, which is why
    // '/other' yields '/other/sub/f.txt'.
    const kvtest::ScriptCase cases[] = {
        {"a set as an array of bit numbers", "Ini.WriteSet('S', 'Bits', [3, 0, 17]); A := [1]; Ini.ReadSet('S', 'Bits', A); "
                                             "R := IntToStr(Length(A)) + ':' + IntToStr(A[0]) + IntToStr(A[1]) + "
                                             "IntToStr(A[2]) + IntToStr(A[3]) + ' ' + Ini.ReadString('S', 'Bits', '');",
         "4:01317 0;3;17;"},
        {"no set reads nothing", "Ini.WriteSet('S', 'Bits', [2]); A := nil; Ini.ReadSet('S', 'Bits', A); R := VarIsNull(A);",
         "True"},
        {"no set writes an empty value", "Ini.WriteSet('S', 'Bits', nil); R := '[' + Ini.ReadString('S', 'Bits', 'x') + ']';",
         "[]"},
        {"a list appends", "Ini.WriteList('S', 'L', [5, -2]); A := [9]; Ini.ReadList('S', 'L', A); "
                           "R := IntToStr(A[0]) + IntToStr(A[1]) + IntToStr(A[2]);", "95-2"},
        {"a point in three keys", "Ini.WritePoint('S', 'P', Vektor(1, 2, 3)); A := Ini.ReadPoint('S', 'P', Vektor(0, 0, 9)); "
                                  "R := FloatToStr(A.x + A.y) + ' ' + Ini.ReadString('S', 'PZ', '');", "3 3"},
        {"defaults where keys are missing", "A := Ini.ReadPoint('S', 'None', Vektor(7, 8, 9)); R := A.z;", "9"},
        {"no default point gives nothing", "R := VarIsEmpty(Ini.ReadPoint('S', 'P', nil));", "True"},
        {"a path relative to a base", "Ini.WritePath('S', 'Dir', '/base', '/base/sub/f.txt'); "
                                      "R := Ini.ReadString('S', 'Dir', '') + ' ' + Ini.ReadPath('S', 'Dir', '/other', '');",
         "sub/f.txt /other/sub/f.txt"},
        {"message texts", "R := Ini.GetString('NoSuchKey');", "NoSuchKey"},
        {"configuration lists", "A := TStringList.Create; A.Add('one'); Ini.SaveCfgList('Tools', 'Cfg1', A); "
                                "B := TStringList.Create; R := Ini.LoadCfgList('Tools', B) + ' ' + B.Text;", "Cfg1 one\r\n"},
        {"string lists in a section", "A := TStringList.Create; A.Add('x'); A.Add('y'); IniWriteStrings(Ini, 'Lines', A); "
                                      "B := TStringList.Create; IniReadStrings(Ini, 'Lines', B); R := B.CommaText;", "x,y"},
    };
    ExpectResults(cases);
    // A bit number that is too large raises an error instead of being stored.
    EXPECT_EQ(RunError("Ini.WriteSet('S', 'Bits', [70000]);"), "Range check error");
    const std::string copy = settings_->Dir().Path("copy.ini");
    // The path is put into a quoted script literal, so it must not contain a single quote.
    EXPECT_EQ(RunText("R := Ini.SaveAs('" + copy + "');"), "True");
    EXPECT_TRUE(FileExists(copy));
}

TEST_F(Settings, RecordsAndRoutines) {
    // Naming a record type in a script makes a record whose numbers are 0, strings empty and
    // Booleans False, so scripts can rely on fields they have not set.
    const kvtest::ScriptCase cases[] = {
        {"a panel record is zeroed when made", "A := TPanelRec; R := FloatToStr(A.DX + A.DZ) + VarToStr(A.UseFinX);", "0False"},
        {"so is a system record", "A := TSystemRec; R := '[' + A.Language + ']' + IntToStr(A.MaxUndoCount);", "[]0"},
        {"and a colour record", "A := TColorRec; R := A.BackGround + A.Grid2;", "0"},
        {"fields are read and written", "A := TMarginRec; A.Left := 2.5; A.Bottom := 1; R := A.Left + A.Bottom;", "3.5"},
    };
    ExpectResults(cases);
    // Edge 5 has no name, so the expected text ends with the second slash.
    EXPECT_EQ(RunText("R := EdgeNames(0, 2) + '/' + EdgeNames(1, 0) + '/' + EdgeNames(5, 0);"),
              EdgeNames(0, 2) + "/" + EdgeNames(1, 0) + "/");
    std::string asked;
    // The hook answers instead of the user and keeps the question, so both the text passed in and
    // the answer handed back can be checked.
    AskYesNoHook = [&asked](const std::string& text) {
        asked = text;
        return true;
    };
    EXPECT_EQ(RunText("R := AskYesNo('Weiter?');"), "True");
    EXPECT_EQ(asked, "Weiter?");
    // Must be cleared: the lambda refers to the local variable asked, which is gone when the test
    // ends.
    AskYesNoHook = nullptr;
}

// A wrapper holds the whole record: the fields scripts do not see go back unchanged.
TEST_F(Settings, HiddenFieldsSurviveARoundTrip) {
    TPanelRec panel;
    TKonturRecOld kontur{};
    // The Give routines fill fields the script does not touch, and the Take routines copy what
    // comes back into locals, where it can be inspected natively.
    UseOwnRegistry([&](ScriptBinder& b) {
        b.Routine("GivePanel", [] {
            TPanelRec r;
            r.Safe[3] = 42;
            r.Fields = "0;1";
            return r;
        });
        b.Routine("TakePanel", [&panel](const TPanelRec& r) { panel = r; });
        b.Routine("GiveKontur", [] {
            TKonturRecOld r{};
            r.Diameter = 8;
            r.Start.Y.Value = 3;
            return r;
        });
        b.Routine("TakeKontur", [&kontur](const TKonturRecOld& r) { kontur = r; });
    });
    // Changes only DX, Nr and Stop1; a wrapper that copied field by field would lose the rest on
    // the way back.
    Run("A := GivePanel; A.DX := 1; TakePanel(A); B := GiveKontur; B.Nr := 5; B.Stop1 := True; TakeKontur(B);");
    EXPECT_EQ(panel.DX, 1);
    // Set in GivePanel and not mentioned by the script, so 42 proves that the whole record
    // travelled.
    EXPECT_EQ(panel.Safe[3], 42);
    EXPECT_EQ(panel.Fields, "0;1");
    EXPECT_EQ(kontur.Nr, 5);
    EXPECT_TRUE(kontur.Stop1);
    EXPECT_EQ(kontur.Diameter, 8);
    // A value nested two levels deep has to survive as well.
    EXPECT_EQ(kontur.Start.Y.Value, 3);
    EXPECT_EQ(RunText("A := TKonturRecOld; R := IntToStr(A.Nr) + VarToStr(A.Stop0) + FloatToStr(A.DeltaDepth);"), "0False0");
}

TEST_F(Settings, ProgramConstants) {
    // Values are compared as text, so numbers and strings can share one table: 10004 is matched as
    // "10004".
    struct { const char* expr; const char* value; } cases[] = {
        {"sSafe", "SafetyDist"},   {"sClock", "Clockwise"}, {"sDiameter", "Diameter"}, {"sC_Count", "CheckCount"},
        {"sPriority", "Priority"}, {"sCollDist", "CollisionDistance"}, {"sGrad1", "Deg1"},
        {"pkIntersect2", "10004"}, {"pkMid2", "10005"},      {"pkNeu", "12"},          {"c2DLaser", "31"},
        {"cPanel", "1"},           {"cSaugerKontur", "30"},  {"cVersion", "***"},      {"cAppName", "Korvane"},
        {"cExecuteScript", "-2"},  {"cFileVersion", "53"},   {"cStreamVersion", "4098"}, {"crZoom", "102"},
        {"cExtPalette", "PAL"},    {"cMaxOpt", "16"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eng->Evaluate(c.expr).AsString(), c.value);
    }
}

}  // namespace
