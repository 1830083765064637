/*
 * Drives the settings start-up and shutdown against real files in a test folder. The usual path is
 * to write INI, language or job files, let InitGlobalUnits load them into process-wide globals,
 * check those globals, then let DoneGlobalUnits write back and compare the bytes on disk. The
 * remaining cases cover the link to the control, string helpers and the shutdown window without
 * settings files. Because the globals, hooks and handlers outlive a test, cases that change them
 * put them back. Input files, and the program name where it matters, must be set before
 * InitGlobalUnits runs.
 */
#include "foundation/global.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/baseobjs.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/ftransfer.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "foundation/msgtext.h"
#include "foundation/ncglobal.h"
#include "foundation/sinumerikstuff.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/settings_env.h"

using namespace kv;

using test::Settings;

// The INI beside the program only points to another file: its own Scaling=1 must lose to the 95 in
// the target. The redirect is spelled conf\main.ini while the disk has Conf/Main.ini, so both the
// separator and the letter case have to be resolved. Relative values use different bases: LangDir
// hangs below BaseDir, WorkList below the program folder, and a drive path such as C:\x stays as
// written.
TEST_F(Settings, RedirectedMainIniHoldsAllSettings) {
    dir.Write("bin/korvane.ini", "[FOREIGN]\r\nINIFILE=conf\\main.ini\r\nUPDATE=0\r\n[System]\r\nScaling=1\r\n");
    dir.Write("bin/Conf/Main.ini", "[System]\r\nScaling=95\r\nBaseDir=/data\r\nLangDir=lang\r\nHelpDir=C:\\x\r\n"
                                   "WorkList=lists/w.dat\r\n");
    InitGlobalUnits();
    EXPECT_EQ(ResolvePath(Ini->FileName()), dir.Path("bin/Conf/Main.ini"));
    EXPECT_EQ(SystemRec.Scaling, 95);
    EXPECT_FALSE(UpdateIni);
    EXPECT_EQ(BaseDir, "/data");
    EXPECT_EQ(LangDir, "/data/lang");
    EXPECT_EQ(HelpDir, "C:\\x");
    EXPECT_EQ(ConfDir, dir.Path("bin"));  // the program folder by default
    EXPECT_EQ(SystemRec.WorkList, dir.Path("bin/lists/w.dat"));
    EXPECT_EQ(BackupDir, "/data/Backup");
    EXPECT_EQ(TempDir, dir.Path("bin"));
    EXPECT_EQ(UserIni->FileName(), dir.Path("bin/Korvane.PAL"));
    // Taken before Scaling changes to 50, so a write-back that ignored UPDATE=0 would show up as a
    // difference in the file.
    const std::string before = dir.Read("bin/Conf/Main.ini");
    SystemRec.Scaling = 50;
    DoneGlobalUnits();
    EXPECT_EQ(dir.Read("bin/Conf/Main.ini"), before);  // UPDATE=0: nothing written back
}

// No INI is written here, so the values come from the built-in defaults and from the program name
// alone. For C:\K\BIN\P.EXE the program folder gives C:\K\BIN, BaseDir is its parent C:\K, and the
// INI and language file take the program's base name P.
TEST_F(Settings, DefaultsFollowTheProgramFolder) {
    SetExeFileName("C:\\K\\BIN\\P.EXE");
    InitGlobalUnits();
    // Turned off so that ending the settings does not write an INI under this made-up drive path.
    UpdateIni = false;
    EXPECT_EQ(Ini->FileName(), "C:\\K\\BIN\\P.INI");
    EXPECT_EQ(BaseDir, "C:\\K");
    EXPECT_EQ(LangDir, "C:\\K\\BIN");
    EXPECT_EQ(BackupDir, "C:\\K\\Backup");
    EXPECT_EQ(SystemRec.LangFile, "C:\\K\\BIN\\P.LAN");
    EXPECT_EQ(SystemRec.FuncFile, "C:\\K\\BIN\\SelkFunc.PAS");
    EXPECT_EQ(ProgramLanguage()->Name, "Deutsch");
    // The text file is named after the language and looked up in LangDir.
    EXPECT_EQ(ProgramLanguage()->Texts->FileName(), "C:\\K\\BIN\\Deutsch.TXT");
    EXPECT_EQ(SystemRec.Fang, 5);
    EXPECT_EQ(SystemRec.MaxUndoCount, 100);
    EXPECT_EQ(DxfColorMap.Count(), 10);
    // The default map has ten lines whose keys run with the index, so the last one, at index 9, is
    // key 9.
    EXPECT_EQ(DxfColorMap[9], "9=clSilver");
    EXPECT_EQ(Colors.MassLinie, 255);
    EXPECT_EQ(PanelRec.DZ, 19.0);
    EXPECT_EQ(FColorRunfield, 7);
    EXPECT_TRUE(ShowSplash);
    EXPECT_FALSE(HasRegie);
    EXPECT_EQ(g_ValueCallback(1), 600.0L);
    EXPECT_EQ(g_ValueCallback(4), 0.0L);
    EXPECT_EQ(BlinkInterval, 500);
}

TEST_F(Settings, StartupPauseAndBlinkInterval) {
    dir.Write("bin/korvane.ini", "[System]\r\nWaitMSec=120\r\nBlinkInterval=250\r\n");
    InitGlobalUnits();
    UpdateIni = false;
    EXPECT_EQ(BlinkInterval, 250);
    // The lambda given to StartupPause takes the place of the real sleep and records each request.
    // A wait of 0 or below must produce no call at all, which is why those rows expect an empty
    // list and not a single 0.
    struct Case { int32_t wait; std::vector<int32_t> slept; };
    const Case cases[] = {{120, {120}}, {1, {1}}, {0, {}}, {-50, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        WaitMSec = c.wait;
        std::vector<int32_t> slept;
        StartupPause([&](int32_t ms) { slept.push_back(ms); });
        EXPECT_EQ(slept, c.slept);
    }
    // without a clock of its own it really waits
    WaitMSec = 20;
    // A steady clock cannot be set back, so the measured time is not upset by a change of the
    // system time. Only a lower bound is checked, since a sleep may last longer than asked.
    const auto start = std::chrono::steady_clock::now();
    StartupPause();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // WaitMSec is a global; left at 20 it would still be set when later tests run.
    WaitMSec = 0;
}

TEST_F(Settings, DemoDataFolder) {
    UseDemo("[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\n");
    // Read before the settings start, to serve as the base for the byte comparison after the
    // write-back.
    const std::string demoIni = dir.Read("demo/korvane.ini");
    InitGlobalUnits();
    const std::string demo = dir.Path("demo");
    EXPECT_EQ(BaseDir, demo);
    EXPECT_EQ(ConfDir, demo + "/conf");
    EXPECT_EQ(LangDir, demo + "/lang");
    EXPECT_EQ(GetString("left"), "links");
    EXPECT_EQ(GetString("illegal_objecttype"), "Unzulässiger Objekttyp");
    // A key without a text comes back unchanged, so a missing translation shows its key and not an
    // empty label.
    EXPECT_EQ(GetString("no such text"), "no such text");
    EXPECT_EQ(EdgeNames(1, 2), "oben");
    EXPECT_EQ(EdgeNames(2, 0), "");
    EXPECT_EQ(ResolvePath(ApplicationHelpFile), demo + "/lang/korvane.hlp");
    // The default "?" tells a missing entry apart from a stored 0.
    EXPECT_EQ(UserIni->ReadString("TItemBase", "Side", "?"), "0");
    EXPECT_EQ(Margin1.Top, 15.0L);
    EXPECT_EQ(NcEps, 0.001L);

    // the exit write-back changes only what it owns
    SystemRec.Scaling = 120;
    DoneGlobalUnits();
    std::string expected = demoIni;
    // The 10 is the length of "Scaling=80"; the longer "Scaling=120" moves the rest along by one
    // byte. Everything else must survive unchanged, with the version section added at the very
    // end.
    expected.replace(expected.find("Scaling=80"), 10, "Scaling=120");
    expected += "[VersionInfo]\r\nExeName=" + dir.Path("bin/korvane") + "\r\nVersion=***\r\nFileVersion=53\r\n\r\n";
    EXPECT_EQ(dir.Read("demo/korvane.ini"), expected);
}

// MinVersionStore is capped at 53: the 60 in the file becomes 53, while the 50 written later is
// taken as it is. A single mapped DXF colour is enough to suppress the ten default lines.
TEST_F(Settings, ReloadKeepsTheObjectsAndClampsTheStoreVersion) {
    dir.Write("bin/korvane.ini", "[System]\r\nMinVersionStore=60\r\n[DXFColorMap]\r\n1=clRed\r\n"
                                 "[LastPoint]\r\nXVal=12.5\r\nYRef=2\r\n");
    InitGlobalUnits();
    UpdateIni = false;
    EXPECT_EQ(MinVersionStore, 53);
    EXPECT_EQ(DxfColorMap.Text(), "1=clRed\r\n");
    // The checks below dereference both points, so the test has to stop here if either is missing.
    ASSERT_TRUE(LastEndPoint && cDefPointRef);
    EXPECT_EQ(LastEndPoint->PosX()->Offset(), 12.5);
    EXPECT_EQ(LastEndPoint->PosY()->RefType(), 2);
    EXPECT_EQ(cDefPointRef->PosY()->Offset(), 50.0);
    EXPECT_EQ(cDefPointRef->PosZ()->Offset(), 0.0);
    EXPECT_EQ(cDefPointRef->PosX()->RefType(), 0);
    EXPECT_EQ(cDefPointRef->Parent(), nullptr);
    // These pointers are compared after the reload: the INI objects must be refreshed in place,
    // because a holder of the old pointer would otherwise be left with a replaced object.
    TMyIniFile* main = Ini;
    TMyIniFile* user = UserIni;
    Ini->WriteInteger("System", "MinVersionStore", 50);
    ReloadIni();
    EXPECT_EQ(Ini, main);
    EXPECT_EQ(UserIni, user);
    EXPECT_EQ(MinVersionStore, 50);
}

// Stores the panel values, wipes the record and loads it again, so that values found afterwards
// can only come from the INI. The nine characters in Fields are cut to eight on the way out.
TEST_F(Settings, PanelDefaultsRoundTrip) {
    InitGlobalUnits();
    PanelRec.DX = 812.25;
    PanelRec.Safe[5] = 3.5;
    PanelRec.Fields = "123456789";
    PanelRec.UseFinY = false;
    GlobalStorePanel();
    EXPECT_EQ(Ini->ReadString("Panel", "Fields", ""), "12345678");
    PanelRec = TPanelRec();
    GlobalLoadPanel();
    EXPECT_EQ(PanelRec.DX, 812.25);
    EXPECT_EQ(PanelRec.Safe[5], 3.5);
    EXPECT_FALSE(PanelRec.UseFinY);
    TStringList keys;
    Ini->ReadSection("Panel", keys);
    // Pins the order in which the keys are written as well as their number; adding or moving a
    // panel key means changing these two checks.
    EXPECT_EQ(keys[6], "DefOfsZ");
    EXPECT_EQ(keys.Count(), 22);
}

// The fields text takes 8 letters, whole, whatever code page they have.
TEST_F(Settings, PanelFieldsKeepEightWholeLetters) {
    InitGlobalUnits();
    // Each of these letters takes two bytes in UTF-8, so the text is 16 bytes long. A limit
    // counted in bytes would keep only four letters; the limit counts letters and drops just the
    // "12".
    const std::string czech = "\u017D\u0160\u010C\u0158\u010E\u0164\u0147\u00DA";  // ŽŠČŘĎŤŇÚ
    PanelRec.Fields = czech + "12";
    GlobalStorePanel();
    EXPECT_EQ(Ini->ReadString("Panel", "Fields", ""), czech);
    PanelRec = TPanelRec();
    DoneGlobalUnits();
    // With the INI cache emptied, the second start has to take the text from the file, which
    // proves it survives encoding and decoding on disk.
    FastIniFreeCache();
    InitGlobalUnits();
    EXPECT_EQ(PanelRec.Fields, czech);
}

// The unknown unit 7 falls back to 0, millimetres. Unit 1 is inches, where 10 mm gives 10 / 25.4 =
// 0.3937. FormatLength keeps a fixed number of decimals ("1.0000"), while DisplayLength drops
// trailing zeros ("1").
TEST_F(Settings, LengthUnits) {
    dir.Write("bin/korvane.ini", "[System]\r\nUnitId=7\r\n");
    InitGlobalUnits();
    EXPECT_EQ(g_LengUnit.UnitId(), 0);
    EXPECT_EQ(g_LengUnit.FormatLength(25.4L), "25.400");
    int fired = 0;
    // The handler passes the change on to the subscribers itself. Since told ends at 1, SetUnitId
    // does not notify them a second time on top of that.
    g_LengUnit.SetOnChange([&](TObject* sender) {
        ++fired;
        EXPECT_EQ(sender, &g_LengUnit);
        g_LengUnit.NotifySubscribers();
    });
    int told = 0;
    {
        // The inner block ends the subscriber's life, and its destructor must sign it off: the
        // count goes from 1 back to 0.
        TUnitUpdateObj sub;
        sub.SetOnUpdate([&](TObject*) { ++told; });
        EXPECT_EQ(g_LengUnit.Count(), 1);
        g_LengUnit.SetUnitId(1);
        // Setting the unit already in force is no change, so fired stays at 1.
        g_LengUnit.SetUnitId(1);
    }
    EXPECT_EQ(g_LengUnit.Count(), 0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(told, 1);
    struct Case { long double mm; const char* print; const char* display; } inch[] = {
        {25.4L, "1.0000", "1"}, {10.0L, "0.3937", "0.3937"}, {-50.8L, "-2.0000", "-2"}, {0, "0.0000", "0"},
    };
    for (auto& c : inch) {
        SCOPED_TRACE(c.print);
        EXPECT_EQ(g_LengUnit.FormatLength(c.mm), c.print);
        EXPECT_EQ(g_LengUnit.DisplayLength(c.mm), c.display);
    }
    EXPECT_EQ(g_LengUnit.GetEditMask(), "####.###");
    EXPECT_EQ(g_LengUnit.GetUnitName(), "in");
    OverrideLocalDecimalSeparator(',');
    EXPECT_EQ(g_LengUnit.FormatLength(25.4L), "1,0000");
    OverrideLocalDecimalSeparator(0);
    // The handler refers to local variables of this test while g_LengUnit lives on, so it has to
    // be removed before the test returns.
    g_LengUnit.SetOnChange(nullptr);
    // The edit unit is a separate object: it still works in millimetres with three decimals
    // although g_LengUnit was switched to inches.
    EXPECT_EQ(g_EditLengUnit.GetEditMask(), "#####.##");
    EXPECT_EQ(g_EditLengUnit.DisplayLength(1.23456L), "1.235");
}

TEST_F(Settings, NcSettings) {
    dir.Write("bin/korvane.ini", "[NC-MODUL]\r\nCFG-PATH=C:\\cfg\r\nEps=0.01\r\n");
    InitGlobalUnits();
    UpdateIni = false;
    // The path gets a closing backslash when it is loaded, so file names can be appended directly.
    EXPECT_EQ(NcCfgPath, "C:\\cfg\\");
    EXPECT_EQ(NcEps, 0.01L);
    ENcError e("illegal_objecttype");
    EXPECT_EQ(e.Code, 0);
}

namespace {
// Table numbers start at 1, hence the t - 1; only 1 and 2 are valid. Both flags start as true so
// that a false written by InitClient can be seen.
struct Form : ISoftKeyForm {
    bool tables[2] = {true, true};
    bool GetTableActive(int t) override { return tables[t - 1]; }
    void SetTableActive(int t, bool a) override { tables[t - 1] = a; }
    int32_t GetAccessLevel() override { return 0; }
    void SetAccessLevel(int32_t) override {}
    void NotifyData(int32_t) override {}
    void SetData(int32_t, const std::string&) override {}
    void SetPLCBytes(std::span<const uint8_t>) override {}
    void SetPLCBytes32(std::span<const uint8_t>) override {}
};
}  // namespace

TEST(ControlLink, DummyAnswersWithoutAControl) {
    KvCommonInit();
    auto dde = DdeManager();
    ASSERT_TRUE(dde);
    EXPECT_EQ(dde->Peek("/Channel/State"), "");
    EXPECT_TRUE(dde->Poke("/Channel/State", "1"));
    EXPECT_FALSE(dde->IsNcIdle());
    EXPECT_FALSE(dde->GetTableRunning(1));
    EXPECT_EQ(dde->GetAlarmText("700001"), "700001");
    EXPECT_EQ(dde->GetAccessLevel(), 0);
    std::array<uint8_t, 122> tool{};
    EXPECT_TRUE(dde->WriteToolData(tool));
    EXPECT_TRUE(dde->WriteToolCarrier(TToolCarrierData{1, 0, 0, 0}));
    EXPECT_TRUE(dde->SetAxisLimits(1, -10, 10));
    EXPECT_FALSE(dde->GetActive());
    dde->SetActive(true);
    EXPECT_TRUE(dde->GetActive());
    // Only table 2 is switched on. InitClient copies the link's state into the form, so table 1
    // must turn false there and table 2 stay true.
    dde->SetTableActive(2, true);
    Form form;
    dde->InitClient(form);
    EXPECT_FALSE(form.tables[0]);
    EXPECT_TRUE(form.tables[1]);
    // 3 and 0 lie just outside the valid table numbers 1 and 2 on either side.
    EXPECT_THROW(dde->GetTableActive(3), ERangeError);
    EXPECT_THROW(dde->SetTableActive(0, true), ERangeError);
    EXPECT_FALSE(DataServer());

    // a link publishes itself and puts the previous value back
    auto link = std::make_shared<TDummyDdeManager>();
    // SetDdeManager hands back the link it replaces; the caller keeps it and installs it again
    // when its own link ends.
    auto previous = SetDdeManager(link);
    EXPECT_EQ(DdeManager(), link);
    SetDdeManager(previous);
    EXPECT_EQ(DdeManager(), dde);
    SetDdeManager(nullptr);
    EXPECT_TRUE(DdeManager());  // never empty
    KvCommonDone();
    EXPECT_TRUE(DdeManager());
    // A second call must do no harm, even though KvCommonInit ran only once.
    KvCommonDone();
}

// Field numbers start at 1; number 0 and numbers past the last field give an empty string.
// StrToFloatDef ignores surrounding blanks and returns the default for empty or non-numeric text.
TEST(KvCommon, StringHelpers) {
    EXPECT_EQ(GetStrField(2, "a;b;c", ';'), "b");
    EXPECT_EQ(GetStrField(3, "a;b;c", ';'), "c");
    EXPECT_EQ(GetStrField(4, "a;b;c", ';'), "");
    EXPECT_EQ(GetStrField(1, "", ';'), "");
    EXPECT_EQ(GetStrField(0, "a", ';'), "");
    EXPECT_EQ(kvcommon::StrToFloatDef(" 1.5 ", 9), 1.5L);
    EXPECT_EQ(kvcommon::StrToFloatDef("x", 9), 9.0L);
    EXPECT_EQ(kvcommon::StrToFloatDef("", 9), 9.0L);
    OverrideLocalDecimalSeparator(',');
    EXPECT_EQ(kvcommon::StrToFloatDef("2,5", 9), 2.5L);
    // The separator override is process-wide; 0 lifts it again for the code that follows.
    OverrideLocalDecimalSeparator(0);
}

// A null map in a row means that the ten default lines are expected. Blank lines alone count as
// nothing mapped, but once a mapping exists the section is kept as it stands, blank line included.
TEST_F(Settings, DxfColorMapFallsBackOnlyWhenNothingIsMapped) {
    struct Case { const char* what; const char* ini; const char* map; } cases[] = {
        {"missing", "[System]\r\nScaling=80\r\n", nullptr},
        {"without lines", "[DXFColorMap]\r\n[DXF]\r\nType=0\r\n", nullptr},
        {"blank lines only", "[DXFColorMap]\r\n\r\n  \r\n[DXF]\r\nType=0\r\n", nullptr},
        {"mapped, kept verbatim", "[DXFColorMap]\r\n1=clRed\r\n\r\n[DXF]\r\n", "1=clRed\r\n\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("bin/korvane.ini", c.ini);
        InitGlobalUnits();
        UpdateIni = false;
        if (c.map) {
            EXPECT_EQ(DxfColorMap.Text(), c.map);
        } else {
            ASSERT_EQ(DxfColorMap.Count(), 10);
            EXPECT_EQ(DxfColorMap[0], "0=clWhite");
        }
        DoneGlobalUnits();
        // Every round reuses the same file name, so the cached content of the previous round has
        // to go first.
        FastIniFreeCache();
    }
}

namespace {
// Records the calls as text in one list, so a single comparison checks both their order and their
// values.
struct ShutdownForm : TTransferForm {
    std::vector<std::string> calls;
    void SetCaption(const std::string& s) override { calls.push_back("caption " + s); }
    void SetFileName(const std::string& s) override { calls.push_back("label " + s); }
    void SetProgress(int32_t p) override { calls.push_back(std::to_string(p)); }
    void Show() override { calls.push_back("show"); }
    void Close() override { calls.push_back("close"); }
};
}  // namespace

// The wait is divided by 100 and rounded, halves going to the even number: 250 gives 2 steps, 350
// gives 4. A positive wait gets at least one step, so 40 gives 1 and not 0. Progress is the share
// of steps done, for 4 steps 25, 50, 75 and 100. With no steps the window is still shown and
// closed.
TEST(ControlLink, ShutdownWaitsInStepsOf100Ms) {
    struct Case { int32_t wait; int32_t steps; std::vector<std::string> progress; } cases[] = {
        {250, 2, {"50", "100"}},  // 2.5 rounds to even
        {350, 4, {"25", "50", "75", "100"}},
        {40, 1, {"100"}},
        {0, 0, {}},
        {-5, 0, {}},
    };
    ShutdownForm form;
    TransferForm = &form;
    for (auto& c : cases) {
        SCOPED_TRACE(c.wait);
        EXPECT_EQ(ShutdownSteps(c.wait), c.steps);
        if (c.wait > 300) continue;  // the step count says it; keep the test short
        form.calls.clear();
        WaitMSecEnd = c.wait;
        auto start = std::chrono::steady_clock::now();
        ShowShutdown();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(ms.count(), 100 * c.steps);
        std::vector<std::string> expected = {"caption Shutdown", "label Korvane wird beendet...", "0", "show"};
        expected.insert(expected.end(), c.progress.begin(), c.progress.end());
        expected.push_back("close");
        EXPECT_EQ(form.calls, expected);
    }
    // The global points to a local form and must be cleared before that form goes out of scope.
    TransferForm = nullptr;
    WaitMSecEnd = 40;
    ShowShutdown();  // without the window it still waits
    WaitMSecEnd = 0;
}

TEST(ControlLink, ControlLinkUnitSwitchesToControlPcMode) {
    // Cleared first, so the true found below must come from SinumerikStuffInit.
    SinumerikMode = false;
    SinumerikStuffInit();
    EXPECT_TRUE(SinumerikMode);
    SinumerikMode = false;
    HmiTrace("ApplicationActivate");
}

// A language file refused while another is spoken keeps the language spoken,
// and its notice says so, once per choice: in the error log alone, through
// the station's hook as it comes, or at the end of a scope that held it back
// (a restore reading the settings again). The second choice of it finds the
// file read before.
TEST_F(Settings, ALanguageFileRefusedWhileOneIsSpokenIsToldOnceAsTheLanguageKept) {
    // The second text belongs to a different notice; it is there so that the checks on "Vorgaben"
    // below can catch the wrong one being used.
    dir.Write("lang/Deutsch.TXT", "[Strings]\r\nlanguage_kept=Sprache bleibt.\r\n"
                                  "file_defaults_not_saved=Vorgaben gelten.\r\n");
    // The explicit length carries the NUL into the file. Without it the string would end after
    // "Cer" and the file would hold ordinary text.
    dir.Write("lang/Espanol.TXT", std::string("[Strings]\r\nclosed=Cer\0rado\r\n", 24));
    LangDir = dir.Path("lang");
    ChangeLanguage("Deutsch");
    const auto log = [] {
        std::string bytes;
        ReadExistingFile(ExceptLogFileName(), bytes, -1);
        return bytes;
    };
    enum class TTold { LogOnly, Hook, HeldBack };
    std::vector<std::string> told;
    for (const TTold way : {TTold::LogOnly, TTold::Hook, TTold::HeldBack}) {
        SCOPED_TRACE(int(way));
        told.clear();
        int calls = 0;
        if (way != TTold::LogOnly) {
            // TakeIniNotices hands over the waiting notices; calls and told are counted apart, so
            // one call bringing two notices would be noticed too.
            SetIniNoticeHook([&] {
                ++calls;
                for (const std::string& text : TakeIniNotices()) told.push_back(text);
            });
        }
        const std::string logBefore = log();
        {
            // Left empty except for HeldBack. The inner block's end closes the scope, and only
            // then may the hook be called.
            std::optional<TIniNoticeScope> held;
            if (way == TTold::HeldBack) held.emplace();
            ChangeLanguage("Espanol");
            if (held) {
                EXPECT_EQ(calls, 0) << "told before the scope ends";
            }
        }
        // Removed before the round ends, because the hook refers to this round's own counter.
        SetIniNoticeHook(nullptr);
        EXPECT_EQ(ProgramLanguage()->Name, "Deutsch");
        // The log only grows at its end, so cutting off the earlier length leaves what this round
        // added.
        const std::string logged = log().substr(logBefore.size());
        size_t lines = 0;
        for (size_t at = logged.find("Espanol.TXT"); at != std::string::npos; at = logged.find("Espanol.TXT", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << logged;
        // alone, the log takes the built-in words: no text is looked up there
        EXPECT_NE(logged.find(way == TTold::LogOnly ? "Korvane keeps the language it speaks" : "Sprache bleibt."),
                  std::string::npos)
            << logged;
        EXPECT_EQ(logged.find("Vorgaben"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("defaults"), std::string::npos) << logged;
        if (way == TTold::LogOnly) continue;
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("Espanol.TXT"), std::string::npos) << told[0];
        // The notice has the refused file first and the sentence about the language kept on a new
        // line.
        EXPECT_NE(told[0].find("\nSprache bleibt."), std::string::npos) << told[0];
    }
}

// A Czech installation of an earlier version wrote its files in Windows-1250
// without a mark: its main INI, INI files, job files and Extras menu read in
// that code page whatever language the station speaks, and a program the
// station wrote reads as it was written after a switch of language. The code
// page is kept in the main INI, so a later change of language leaves it.
TEST_F(Settings, ACzechInstallationsFilesReadInItsCodePageWhateverTheStationSpeaks) {
    // The same words as raw Windows-1250 bytes and as UTF-8. The choice of letters matters: F8 and
    // C8 are ř and Č in Windows-1250 but ø and È in Windows-1252, so a wrong code page is visible.
    const std::string bytes = "d\xEDl_\xF8 \xC8\xE1p", czech = "d\u00EDl_\u0159 \u010C\u00E1p";  // díl_ř Čáp
    dir.Write("bin/korvane.ini", "[System]\r\nLanguage=Ceska\r\nLangDir=lang\r\nTempName=" + bytes + "\r\n");
    dir.Write("bin/parts.ini", "[D\xEDl_\xF8]\r\n\xC8\xE1p=" + bytes + "\r\n");
    dir.Write("bin/parts.kvj", "1," + bytes + "\r\n");
    // The literal is split after \xDF because the "e" would otherwise be read as another hex
    // digit.
    dir.Write("bin/EXTRAS.MNU", "[Items]\r\nCaption1=" + bytes + "\r\n[Deutsch]\r\nCaption1=Gr\xF6\xDF" "e\r\n");
    InitGlobalUnits();
    EXPECT_EQ(TempName, czech);
    std::string program;
    for (const char* language : {"Ceska", "Deutsch", "Ceska"}) {
        SCOPED_TRACE(language);
        ChangeLanguage(language);
        TMemIniFile ini(dir.Path("bin/parts.ini"));
        EXPECT_EQ(ini.ReadString("D\u00EDl_\u0159", "\u010C\u00E1p", ""), czech);
        TStringList job;
        job.LoadFromFile(dir.Path("bin/parts.kvj"));
        EXPECT_EQ(job.Text(), "1," + czech + "\r\n");
        // With LanguageSections a section named after a language is read in that language's
        // coding, so Czech and German entries can share one file.
        TMemIniFile extras(dir.Path("bin/EXTRAS.MNU"), TIniCoding::LanguageSections());
        EXPECT_EQ(extras.ReadString("Items", "Caption1", ""), czech);
        EXPECT_EQ(extras.ReadString("Deutsch", "Caption1", ""), "Gr\u00F6\u00DF" "e");
        // the program written in the first language reads as written in every other
        if (program.empty()) program = TTextCoding(TTextKind::NcProgram).EncodeFile("; Sk\u0159\u00ED\u0148\r\n", "P.MPF");
        // The bytes were made in the first round, under Ceska. The second round decodes them under
        // Deutsch and must still give the Czech text.
        EXPECT_EQ(TTextCoding(TTextKind::NcProgram).DecodeFile(program), "; Sk\u0159\u00ED\u0148\r\n");
        FastIniFreeCache();
    }
    DoneGlobalUnits();
    FastIniFreeCache();
    // the installation speaks German now; its files are what they were
    std::string ini = dir.Read("bin/korvane.ini");
    // The 14 is the length of "Language=Ceska". The file edited is the one the station wrote back,
    // so the code page noted there stays in it.
    ini.replace(ini.find("Language=Ceska"), 14, "Language=Deutsch");
    dir.Write("bin/korvane.ini", ini);
    InitGlobalUnits();
    EXPECT_EQ(ProgramLanguage()->Name, "Deutsch");
    EXPECT_EQ(TempName, czech);
    TStringList job;
    job.LoadFromFile(dir.Path("bin/parts.kvj"));
    // The job file still holds its original bytes; they read as Czech only if the noted code page
    // wins over the German one.
    EXPECT_EQ(job.Text(), "1," + czech + "\r\n");
}

// The settings written back at the end onto a file nobody may write: the
// station tries at its shutdown and once more as the settings go, and the
// refusal is logged once, in the station's words, whatever spelling of the
// name each try uses; the file stays as it was.
TEST_F(Settings, ASettingsSaveRefusedAtTheEndIsLoggedOnceInTheStationsWords) {
    dir.Write("bin/korvane.ini", "[System]\r\nScaling=80\r\nLanguage=Deutsch\r\nLangDir=" + dir.Path("bin/lang") + "\r\n");
    // The key itself contains %s; the text has two places to fill, the file name and then the
    // reason.
    dir.Write("bin/lang/Deutsch.TXT", "[Strings]\r\nfile_%s_not_saved_%s=%s nicht gespeichert: %s\r\n"
                                      "file_read_only=schreibgeschuetzt\r\n");
    const std::string file = dir.Path("bin/korvane.ini");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    InitGlobalUnits();
    const std::string before = dir.Read("bin/korvane.ini");
    // Gives the write-back a real change to save, so an unchanged file at the end means the
    // refusal held.
    SystemRec.Scaling = 50;
    // the station's shutdown, then the end of the settings
    try {
        // Must throw, otherwise the next line fails the test. The catch logs the first refusal;
        // DoneGlobalUnits then tries again, and that second refusal must add no further entry.
        WriteBackSettings();
        ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
        ReportWriteFailure(Ini->FileName(), e.what());
    }
    DoneGlobalUnits();
    EXPECT_EQ(dir.Read("bin/korvane.ini"), before);
    const std::string log = dir.Read("bin/EXCEPT.TXT");
    // Folding the letter case lets the search find the name in upper or mixed case too, so a
    // second entry cannot hide behind another spelling.
    const std::string folded = FoldName(log);
    size_t lines = 0;
    for (size_t at = folded.find("korvane.ini"); at != std::string::npos; at = folded.find("korvane.ini", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("/korvane.ini nicht gespeichert: schreibgeschuetzt\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not saved"), std::string::npos) << log;
    // A path right after the colon would mean that a finished message had been inserted as the
    // reason of another one.
    EXPECT_EQ(log.find("nicht gespeichert: /"), std::string::npos) << "wrapped: " << log;
}
