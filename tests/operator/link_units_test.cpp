// The control link's pieces that need no control: addresses, values,
// templates, time-outs, the MMC's layered settings, alarm texts, the
// dispatch of numbered items and the answers without a control.
#include <QTemporaryDir>

#include <filesystem>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/cmdtemplate.h"
#include "operator/fpdfhelp.h"
#include "operator/fsoftkeydef.h"
#include "operator/mmctools.h"
#include "platform/dde/ddesocket.h"
#include "tests/foundation/fileseen.h"
#include "tests/foundation/seeded.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// One row of the address table: the text as written, then the prefixes and the item expected from
// it. Prefixes are expected in upper case, while the item keeps its own case.
struct AddressCase {
    const char* what;
    const char* address;
    std::vector<std::string> prefixes;
    const char* item;
};

TEST(LinkAddress, ParseAddress) {
    const AddressCase cases[] = {
        {"bare item", " /PLC/Memory/Word[5] ", {"NCDDE"}, "/PLC/Memory/Word[5]"},
        {"alarm server", "MbDde|AlarmList", {"MBDDE"}, "AlarmList"},
        {"exe and service", "x|svc|item", {"X", "SVC"}, "item"},
        {"all three, topic empty", "ncdde|ncdde||Item", {"NCDDE", "NCDDE", ""}, "Item"},
        {"a fourth bar stays in the item", "a|b|c|d|e", {"A", "B", "C"}, "d|e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bars split off at most three prefixes. Their position counts, so the empty topic in
        // "ncdde|ncdde||Item" stays in the list as an empty third entry. An address without a bar
        // gets NCDDE, and the blanks around it are dropped.
        const TDdeAddress a = ParseAddress(c.address);
        EXPECT_EQ(a.Prefixes, c.prefixes);
        EXPECT_EQ(a.Item, c.item);
    }
}

TEST(LinkAddress, CleanValueDropsTheFirstCrFfAndBlanks) {
    // All three kinds of removal meet here: both blanks go, the first CR FF pair goes, and the
    // second pair stays, which leaves "123" followed by CR FF.
    EXPECT_EQ(CleanValue(" 1 2\r\f3\r\f"), "123\r\f");
    EXPECT_EQ(CleanValue("12.5"), "12.5");
}

TEST(LinkTransfer, TimeOutBySize) {
    struct Case {
        const char* what;
        int64_t size;
        int32_t bps, seconds;
    } cases[] = {
        {"no rate given", 1000000, 0, 10},
        {"100 000 bytes at 100 B/s: 10.5 goes to 10", 100000, 100, 15},
        {"10 000 bytes: the minimum", 10000, 100, 10},
        {"1 500 000 bytes: 150.5 goes to 150", 1500000, 100, 155},
        {"1 700 000 bytes: 170.5 goes to 170", 1700000, 100, 175},
        {"300 000 bytes: 30.5 goes to 30", 300000, 100, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows fit one sum: size divided by a hundred times the rate, plus a half, brought to
        // a whole number, plus 5, and at least 10. For 300 000 bytes at 100 B/s that is 30.5, then
        // 30, then 35. For 10 000 bytes it stays below the minimum, so 10 is returned, as it is
        // for a rate of 0.
        EXPECT_EQ(TDdeManagerPrim::TransferTimeout(c.size, c.bps), c.seconds);
    }
}

TEST(LinkTemplates, OnlyTheExpectedSpecifiersAreAccepted) {
    struct Case {
        const char* what;
        const char* tmpl;
        const char* kinds;
        bool ok;
    } cases[] = {
        {"three texts", "KV_COPY(MPF,\"%s\",\"%s\",\"%s\")", "sss", true},
        {"fewer than expected", "KV_TABLE_ACTIVE", "d", true},
        {"percent sign", "X%%[%d]", "d", true},
        {"wrong kind", "KV_TABLE_ACTIVE[%s]", "d", false},
        {"too many", "%d %d", "d", false},
        {"width and precision", "%5d", "d", false},
        {"pointer", "%p", "s", false},
        {"lone percent", "X%", "s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        // The letters in kinds are the specifiers the caller will supply, in order. A template may
        // use fewer of them, but not more, not another kind and not a width; "%%" uses none of
        // them up.
        EXPECT_EQ(CheckTemplate(c.tmpl, c.kinds, reason), c.ok) << reason;
    }
    // Arguments arrive as ready text and fill the specifiers from left to right, also where the
    // template says %d; "%%" shrinks to one percent sign.
    EXPECT_EQ(FillTemplate("/PLC/Datablock/Bit[c%d,%d.%d] 100%%", {"100", "9", "0"}), "/PLC/Datablock/Bit[c100,9.0] 100%");
    // the arguments are inserted, never read as a format
    EXPECT_EQ(FillTemplate("L(%s)", {"%s%d%n"}), "L(%s%d%n)");
    EXPECT_EQ(FillNumbered(FillNumbered("/Tool/Compensation/edgeData[u1,c%I,%J]", 'I', "42"), 'J', "26"),
              "/Tool/Compensation/edgeData[u1,c42,26]");
    std::string reason;
    // Numbered templates know lettered placeholders, so a plain %s is refused here although
    // CheckTemplate accepts it for a text.
    EXPECT_FALSE(CheckNumberedTemplate("PI_START(%s)", reason));
    EXPECT_TRUE(IsProgramName("KORVANE_A"));
    EXPECT_FALSE(IsProgramName("A B"));
    // A quote is refused because file names are put between quotes in the control's commands and
    // it would end them early. A blank does no harm there, so the path below passes, while a
    // program name may not contain one.
    EXPECT_FALSE(IsCommandFileName("/tmp/a\"b.MPF"));
    EXPECT_TRUE(IsCommandFileName("/tmp/My Data/PRGA1.SPF"));
}

TEST(LinkMmcIni, OverlaysWinInOrderAndWritesGoToUser) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    WriteText(root + "/mmc2/MMC.INI", "[A]\nk=base\nb=1\n");
    WriteText(root + "/ADD_ON/MMC.INI", "[A]\nk=addon\n");
    WriteText(root + "/OEM/MMC.INI", "[A]\nk=oem\no=2\n[B]\nx=1\n");
    // The object is given the base folder alone; the ADD_ON, OEM and USER layers are found beside
    // it under the same root.
    TMMCInifile ini("MMC.INI", root + "/mmc2");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "oem");
    EXPECT_EQ(ini.ReadString("A", "b", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "none", "def"), "def");
    TStringList values;
    ini.ReadSectionValues("A", values);
    // The layers are merged by key: k stands in three files but counts once, so k, b and o make 3.
    EXPECT_EQ(values.Count(), 3);
    EXPECT_EQ(values.Values("k"), "oem");
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 2);
    ini.WriteString("A", "k", "user");
    ini.UpdateFile();
    // The USER layer ranks above OEM, so the written value hides "oem" at once. The base file must
    // stay byte for byte as it was.
    EXPECT_EQ(ini.ReadString("A", "k", ""), "user");
    EXPECT_NE(ReadFile(root + "/USER/MMC.INI").find("k=user"), std::string::npos);
    EXPECT_EQ(ReadFile(root + "/mmc2/MMC.INI"), "[A]\nk=base\nb=1\n");
}

// A link without control (Dummy) over the demo's files.
class LinkOffline : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        root = dir.path().toStdString();
        settings = InstallLinkFiles(root, {{"Dummy", "1"}, {"SocketPath", root + "/run/none.sock"}});
        // The error log is written beside the program's file name, so the name has to point into
        // the temporary folder before the link is built.
        SetExeFileName(root + "/korvane");
        link = std::make_unique<TDdeManagerX>(settings);
        // The form registers after the link has read its files, because registration is what hands
        // it the state already known; SettingsAndMmcFilesAreRead relies on that.
        SoftkeyFormList().Add(&form);
    }
    void TearDown() override {
        // The form list outlives the fixture and was given the form's address, so the form must be
        // taken out before it is destroyed.
        SoftkeyFormList().Remove(&form);
        link.reset();
    }
    // Declared first so that it is destroyed last: the folder is still there while the other
    // members go.
    QTemporaryDir dir;
    std::string root, settings;
    std::unique_ptr<TDdeManagerX> link;
    RecordingForm form;
};

TEST_F(LinkOffline, SettingsAndMmcFilesAreRead) {
    EXPECT_EQ(link->DhPath, root + "/dh");
    EXPECT_EQ(link->DisplayDigits, 3);  // from the USER layer
    EXPECT_EQ(SoftkeyFormList().DisplayDigits, 3);
    EXPECT_EQ(SoftkeyFormList().GetMPFName(1), "KORVANE_A.MPF");
    EXPECT_EQ(SoftkeyFormList().GetMPFName(0), "KV_WECHSEL.MPF");
    EXPECT_EQ(link->MMCLanguage, "GR");
    // The digit in front belongs to the answer: alarm texts come with one leading character. A
    // number without a text, as 123 below, comes back as itself behind a blank.
    EXPECT_EQ(link->GetAlarmText("700001"), "1Vakuum fehlt");
    EXPECT_EQ(link->GetAlarmText("700002"), "0T\xc3\xbcr offen");  // Windows-1252 on disk
    EXPECT_EQ(link->GetAlarmText("510001"), "0Druckluft fehlt");
    EXPECT_EQ(link->GetAlarmText("123"), " 123");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xa7 escape.
    EXPECT_EQ(link->GetLanguageMap("FR"), "Fran\xc3\xa7" "ais");
    EXPECT_EQ(link->GetLanguageMap("XY"), "");
    EXPECT_EQ(link->GetAccessLevel(), TDdeManagerPrim::cLowestAccessLevel);
    // the form got the state when it registered
    EXPECT_TRUE(form.Has("data -5=3"));
    EXPECT_TRUE(form.Has("data -6=GR"));
    EXPECT_TRUE(form.Has("notify 200"));
}

TEST_F(LinkOffline, DummyAnswers) {
    link->SetActive(true);
    // With Dummy set, writes, transfers and program selection report success without a control, so
    // callers carry on. Peek has no value to give and returns an empty text, and Execute returns
    // false.
    EXPECT_TRUE(link->SetBit(100, 1, 2, true));
    EXPECT_TRUE(link->Poke("X", "1"));
    EXPECT_TRUE(link->SetAxisLimits(1, 0, 1));
    EXPECT_TRUE(link->SetUserFrame(1, 0, 0, 0));
    EXPECT_TRUE(link->WriteToolData(std::vector<uint8_t>(122)));
    EXPECT_TRUE(link->CopyToSPF("/tmp/x.SPF", true));
    EXPECT_TRUE(link->SelectProgram("/tmp/x.MPF"));
    EXPECT_EQ(link->Peek("NcState"), "");
    EXPECT_FALSE(link->Execute("KV_LOGOUT"));
}

TEST_F(LinkOffline, NumberedItemsReachTheForms) {
    form.calls.clear();
    link->DispatchId(nullptr, 6, "1_2_3");  // the field after the last "_" is not sent
    link->DispatchId(nullptr, 15, "");
    link->DispatchId(nullptr, 26, "Hallo");
    link->DispatchId(nullptr, 150, "ignored");
    link->DispatchId(nullptr, 250, "x");
    link->DispatchId(nullptr, 300, "y");
    // Item 6 spreads its fields over consecutive numbers, so "1_2_3" gives 6=1 and 7=2. The empty
    // 15 and the 150 leave no call, 250 arrives as a notification without its value, and 300
    // arrives as data.
    const std::vector<std::string> expected = {"data 6=1", "data 7=2", "data 26=Hallo", "notify 250", "data 300=y"};
    EXPECT_EQ(form.calls, expected);
    link->DispatchId(nullptr, 100, "0102ZZ04");  // a broken group reads 0, missing ones too
    ASSERT_EQ(form.plc.size(), 40u);
    EXPECT_EQ(form.plc[0], 1);
    EXPECT_EQ(form.plc[1], 2);
    EXPECT_EQ(form.plc[2], 0);
    EXPECT_EQ(form.plc[3], 4);
    EXPECT_EQ(form.plc[39], 0);
    // Four hex digits make one integer here, against two per byte for item 100: FFFF is 65535 and
    // 0001 is 1. The values show up both in the link's UserInts and in the form list's
    // configuration.
    link->DispatchId(nullptr, 200, "FFFF0001");
    EXPECT_EQ(link->UserInts[0], 65535);
    EXPECT_EQ(SoftkeyFormList().AktConfig().Ints[1], 1);
    // Bits are counted from the first byte on: 04 is the first byte and sets bit 2. Read as one
    // 16-bit number, the same text would set bit 10 instead.
    link->DispatchId(nullptr, 210, "0400");
    EXPECT_TRUE(SoftkeyFormList().AktConfig().GetBit(2));
    EXPECT_FALSE(SoftkeyFormList().AktConfig().GetBit(0));
}

TEST_F(LinkOffline, HelpOpensOnlyInsideTheHelpFolder) {
    HelpDir = root + "/help";
    WriteText(root + "/help/manual.pdf", "%PDF");
    // The text file beside the PDF maps a keyword to its page, so K1 opens page 4.
    WriteText(root + "/help/manual.txt", "x K1 4\n");
    WriteText(root + "/secret.pdf", "%PDF");
    std::vector<std::string> shown;
    // The hook records the call instead of opening a viewer. It holds a reference to the local
    // list, so it has to be reset before the test returns.
    ShowPdfHelpHook = [&](const std::string& pdf, int32_t page, bool) {
        shown.push_back(ExtractFileName(pdf) + "@" + std::to_string(page));
    };
    link->ShowHelp(0, "manual.pdf", "K1");
    link->ShowHelp(0, "../secret.pdf", "K1");
    link->ShowHelp(0, root + "/secret.pdf", "K1");
    link->ShowHelp(0, "manual.doc", "K1");
    ShowPdfHelpHook = nullptr;
    HelpDir.clear();
    // Of the four requests one gets through. The others fail for climbing out with "..", for an
    // absolute path outside the folder, and for not being a PDF.
    EXPECT_EQ(shown, std::vector<std::string>{"manual.pdf@4"});
    EXPECT_NE(ReadFile(root + "/EXCEPT.TXT").find("help file refused: ../secret.pdf"), std::string::npos);
}

TEST(LinkSettings, RefusedTemplatesAreNotUsed) {
    EnsureApp();
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string settings = InstallLinkFiles(root, {{"SocketPath", root + "/run/none.sock"}});
    {
        TMemIniFile ini(settings);
        ini.WriteString("FmtString", "SetActive", "KV_TABLE_ACTIVE[%s]");
        // Under printf rules %n writes to memory instead of printing, so a template from a
        // settings file must not bring it in.
        ini.WriteString("FmtString", "Login", "KV_LOGIN(%s,%n)");
        ini.UpdateFile();
    }
    SetExeFileName(root + "/korvane");
    TDdeManagerX link(settings);
    // The log is read before any activation, so the templates have to be checked while the link is
    // being constructed.
    const std::string log = ReadFile(root + "/EXCEPT.TXT");
    EXPECT_NE(log.find("template SetActive refused"), std::string::npos);
    EXPECT_NE(log.find("template Login refused"), std::string::npos);
    // no control: the link stays inactive and says why once
    link.SetActive(true);
    EXPECT_FALSE(link.GetActive());
    link.SetActive(false);
}

// A settings file of the link that cannot be used (a folder, random bytes, a
// control byte, a NUL) is named with why, as the main settings are: in the
// error log beside the default socket the link then takes, and once to the
// operator; nothing of it is used, and the file stays as it was.
TEST(LinkSettings, ASettingsFileThatCannotBeUsedIsNamedWithWhy) {
    EnsureApp();
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* why;
    } cases[] = {
        {"a folder", [](const std::string& p) { std::filesystem::remove(p), std::filesystem::create_directory(p); },
         "it is a folder"},
        {"random bytes", [](const std::string& p) { WriteFileAtomic(p, RandomBytes(4096, 4096)); }, "NUL bytes"},
        {"a control byte", [](const std::string& p) { WriteFileAtomic(p, "[Global]\r\nDummy=1\x02\r\n"); },
         "control byte 0x02"},
        {"a NUL at the end", [](const std::string& p) { WriteFileAtomic(p, std::string("[Global]\r\nDummy=1\r\n") + '\0'); },
         "NUL bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        const std::string settings = InstallLinkFiles(root, {{"Dummy", "1"}, {"SocketPath", root + "/run/none.sock"}});
        c.damage(settings);
        // Taken after the damage and before the link starts, so the comparison at the end shows
        // whether the link touched the file.
        const std::string before = Seen(settings);
        SetExeFileName(root + "/korvane");
        std::vector<std::string> notices;
        {
            TIniNoticeScope waiting;
            TDdeManagerX link(settings);
            // The installed file had Dummy=1, and two of the damaged ones still contain that line
            // in readable form. A true value here would mean the file was used in part.
            EXPECT_FALSE(link.Dummy) << "nothing of the file is used";
            notices = TakeIniNotices();
        }
        const std::string log = ReadFile(root + "/EXCEPT.TXT");
        const std::string line = "Control link: the settings file \"" + settings + "\" is not used (";
        EXPECT_EQ(CountOf(log, line), 1) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        // The configured SocketPath is lost together with the file, so the log has to name the
        // socket the link falls back to.
        EXPECT_NE(log.find("default socket " + dde::DefaultSocketPath()), std::string::npos) << log;
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(settings), std::string::npos) << notices[0];
        EXPECT_EQ(Seen(settings), before);
    }
    // The program's file name is global and still points into the last case's deleted folder, so
    // it is cleared for the tests that follow.
    SetExeFileName("");
}

}  // namespace
}  // namespace kv::test
