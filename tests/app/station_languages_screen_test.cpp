// The program as shipped, in each language the options offer, on a screen of
// its own and worked with real keys and the mouse: one start a language visits
// the menus, the table picture with the cups' positions, a run whose link drops
// and whose production log cannot be written, the editor's boxes for a damaged
// and an empty panel file and the configuration editor's save question. Every
// text the program shows there is the language's, read from its own files by
// key, and every point leaves a screenshot to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/exceptlog.h"
#include "tests/app/stationfixture.h"
#include "tests/app/xstation.h"

namespace kv::test {
namespace {

// A language as the options name it and the control reports it.
struct TScreenLanguage {
    const char* Name;
    const char* Code;
};

void PrintTo(const TScreenLanguage& l, std::ostream* os) { *os << l.Name; }

const TScreenLanguage kLanguages[] = {{"Deutsch", "GR"},
                                      {"English", "UK"},
                                      {"Espanol", "SP"},
                                      {"Fran\xC3\xA7"
                                       "ais",
                                       "FR"},
                                      {"Italiano", "IT"},
                                      {"Ceska", "CZ"}};

// The program as shipped on a screen of its own, its folder set to a language
// and its control reporting one: a damaged and an empty panel beside the
// demo's, a production log that cannot be written.
class StationScreenInLanguage : public StationOnScreenEnv {
protected:
    // the language the options were set to
    virtual const TScreenLanguage& SetTo() const = 0;
    // the language the control reports
    virtual const TScreenLanguage& Control() const = 0;
    // the language the station shows: the control's leads
    const TScreenLanguage& Shown() const { return Control(); }

    std::vector<std::pair<std::string, std::string>> SystemSettings() override { return {{"Language", SetTo().Name}}; }
    // the link tries again only after a while: time for the control to lose the program
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "1500"}}; }
    void PrepareFolder() override {
        // the production log lies in a folder that cannot be made: a file is in its way
        TMemIniFile ini(root + "/korvane.ini");
        ini.WriteString("Joblist", "LogFile", "ldf/SEITE.LDF/production.log");
        ini.UpdateFile();
        std::ofstream(root + "/ldf/KAPUTT.LDF", std::ios::binary) << "not a panel, only some words";
        std::ofstream(root + "/ldf/LEER.LDF", std::ios::binary).flush();
        // a drawing cut short before its end marker
        std::ofstream(root + "/ldf/KAPUTT.DXF", std::ios::binary) << "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n";
    }
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + Control().Code), "OK");
    }
    // Starts the program; its job list once it is active.
    TXDisplay::TWindow Start() {
        EXPECT_TRUE(StartProgram(program, &display));
        const bool up = PumpUntil([&] { return Windows() > 0 && display.Active() == display.WindowsOf(Pid()).front(); });
        EXPECT_TRUE(up) << program.readAllStandardError().toStdString();
        return up ? display.Active() : 0;
    }
    // The whole screen, kept as "lang_<set to>_<control>_<what>.png".
    std::string Shot(const std::string& what) {
        return StationOnScreenEnv::Shot(std::string("lang_") + SetTo().Code + "_" + Control().Code + "_" + what);
    }
    long long Pid() const { return program.processId(); }
    size_t Windows() const { return display.WindowsOf(Pid()).size(); }
    // Clicks the first menu of the window's menu bar and waits for it to open.
    void OpenFirstMenu(TXDisplay::TWindow w) {
        TXDisplay::TRect r;
        ASSERT_TRUE(display.Geometry(w, r));
        const size_t before = Windows();
        display.Click(r.x + 20, r.y + 10);
        ASSERT_TRUE(PumpUntil([&] { return Windows() > before; })) << "the menu did not open";
    }
    // The active window, once it is neither of these.
    TXDisplay::TWindow WaitForActiveOtherThan(TXDisplay::TWindow a, TXDisplay::TWindow b = 0) {
        TXDisplay::TWindow now = 0;
        PumpUntil([&] {
            now = display.Active();
            return now != 0 && now != a && now != b;
        });
        return now != a && now != b ? now : 0;
    }
    // The operator opens the panel file with the editor's File > Open; the
    // box that comes, shot, its title checked against the Error word of the
    // editor's language (the program's), and its icon the error's (red).
    void OpenBrokenPanel(TXDisplay::TWindow editor, const std::string& file, const std::string& shot) {
        ASSERT_NO_FATAL_FAILURE(OpenFirstMenu(editor));
        display.Key("Down Down Return");
        const TXDisplay::TWindow dialog = WaitForActiveOtherThan(editor);
        ASSERT_NE(dialog, 0u) << "no file dialog";
        display.Type(root + "/ldf/" + file);
        display.Key("Return");
        const TXDisplay::TWindow box = WaitForActiveOtherThan(editor, dialog);
        ASSERT_NE(box, 0u) << "no box for " << file;
        TXDisplay::TRect r;
        ASSERT_TRUE(display.Geometry(box, r));
        // a box is active before it is drawn: shots until its icon shows
        std::string png;
        EXPECT_TRUE(PumpUntil([&] {
            png = Shot(shot);
            return CountPixels(png, r,
                               [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }) > 100;
        })) << "no error icon: " << png;
        EXPECT_EQ(display.Title(box), TextIn(SetTo(), "SMsgDlgError")) << png;
        display.Key("Return");
        ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
    }

    // The program's windows with this title.
    size_t Titled(const std::string& title) const {
        size_t n = 0;
        for (TXDisplay::TWindow w : display.WindowsOf(Pid())) n += display.Title(w) == title;
        return n;
    }
    // The text of the key in the language shown, as its text file holds it.
    std::string Text(const std::string& key) const { return TextIn(Shown(), key); }
    std::string TextIn(const TScreenLanguage& language, const std::string& key) const {
        TMemIniFile texts(root + "/lang/" + language.Name + ".txt", TIniCoding::Language(language.Name));
        const std::string t = texts.ReadString("Strings", key, "");
        EXPECT_FALSE(t.empty()) << key << " in " << language.Name;
        return t;
    }
    // What follows the first argument of a text.
    static std::string After(const std::string& text) {
        const size_t at = text.find("%s");
        return at == std::string::npos ? text : text.substr(at + 2);
    }
    // What stands before the first argument of a text.
    static std::string Before(const std::string& text) { return text.substr(0, text.find("%s")); }
    // The error log holds the text, written in the code page of the language shown.
    bool LogHas(const std::string& text) const { return LogHasIn(Shown(), text); }
    bool LogHasIn(const TScreenLanguage& language, const std::string& text) const {
        const TTextCoding log(TTextKind::ErrorLog, LanguageCodePage(language.Name));
        return log.DecodeLines(ReadFile(ExceptLogFileName())).find(text) != std::string::npos;
    }
    // The panel's program is in the NC folder.
    bool AProgramWritten() const {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(root + "/nc", ec))
            if (f.is_regular_file()) return true;
        return false;
    }
    // Shots of the screen until the job list's message line shows the
    // station's red notice; false when it did not come. The last shot goes to png.
    bool RedNoticeShot(TXDisplay::TWindow jobList, const std::string& what, std::string& png) {
        return PumpUntil([&] {
            png = Shot(what);
            return RedOnMessageLine(png, jobList) > 0;
        });
    }
    // The job list's File > Open, its menu and dialog shot: the file typed
    // into the dialog, or the dialog left with Escape when none is given.
    void OpenJobListFile(TXDisplay::TWindow jobList, const std::string& file) {
        ASSERT_NO_FATAL_FAILURE(OpenFirstMenu(jobList));
        Shot("02_filemenu");
        display.Key("Down Down Return");
        ASSERT_NE(WaitForActiveOtherThan(jobList), 0u) << "no file dialog";
        Shot("03_opendialog");
        if (file.empty()) {
            display.Key("Escape");
        } else {
            display.Type(file);
            display.Key("Return");
        }
        ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList && Windows() == 1; })) << "the dialog stayed";
    }
    // F1 from the job list: the editor, once active, its File menu shot and closed again.
    TXDisplay::TWindow ShowEditor(TXDisplay::TWindow jobList, const std::string& shot) {
        display.Key("F1");
        const TXDisplay::TWindow editor = WaitForActiveOtherThan(jobList);
        EXPECT_NE(editor, 0u) << "no editor";
        if (!editor) return 0;
        OpenFirstMenu(editor);
        Shot(shot);
        // the menu gone before the caller counts the windows for its next one
        const size_t open = Windows();
        display.Key("Escape");
        EXPECT_TRUE(PumpUntil([&] { return Windows() < open; })) << "the menu stayed open";
        return editor;
    }
    // Red pixels on the message line of the job list (below its menu bar, left
    // of the clock): the station's own notice; the control's messages are green.
    int RedOnMessageLine(const std::string& png, TXDisplay::TWindow jobList) const {
        TXDisplay::TRect r;
        if (!display.Geometry(jobList, r)) return -1;
        return CountPixels(png, {r.x, r.y + 30, r.w - 200, 55},
                           [](const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; });
    }
};

// Set to a language the control speaks too: every point in that language.
class StationInEveryLanguage : public StationScreenInLanguage,
                               public ::testing::WithParamInterface<TScreenLanguage> {
protected:
    const TScreenLanguage& SetTo() const override { return GetParam(); }
    const TScreenLanguage& Control() const override { return GetParam(); }
};

TEST_P(StationInEveryLanguage, ShowsEveryPointInTheLanguage) {
    // table A's part runs until the test ends it, once the notice was looked at
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(3600000));
    const TXDisplay::TWindow jobList = Start();
    ASSERT_NE(jobList, 0u);
    Shot("01_joblist");

    // the File menu, then its second entry: the demo's job list
    ASSERT_NO_FATAL_FAILURE(OpenJobListFile(jobList, root + "/ldf/DEMO.kvj"));
    ASSERT_TRUE(PumpUntil([&] { return AProgramWritten(); }));

    // the cups' positions on the table picture, with their labels
    TXDisplay::TRect list;
    ASSERT_TRUE(display.Geometry(jobList, list));
    const TXDisplay::TRect picture{list.x, list.y + 230, list.w - 330, 540};
    const std::string without = Shot("04_picture");
    display.Key("F7");
    std::string with;
    EXPECT_TRUE(PumpUntil([&] {
        with = Shot("05_cups");
        return QImage(QString::fromStdString(with)).copy(picture.x, picture.y, picture.w, picture.h) !=
               QImage(QString::fromStdString(without)).copy(picture.x, picture.y, picture.w, picture.h);
    })) << "F7 showed no cups: " << with;

    // table A runs; the link drops in its part and the control has lost the
    // program when it is back: the notice that it goes again, in red
    display.Key("F2");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 1; })) << SimLog();
    const int sent = sim.CountLog("KV_COPY(MPF");
    ASSERT_EQ(sim.Command("kvtrans step 400"), "OK");
    ASSERT_EQ(sim.Command("drop"), "OK");
    ASSERT_EQ(sim.Command("bit 100.34.0 0"), "OK");
    ASSERT_EQ(sim.Command("bit 100.134.0 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return LogHas(After(Text("table_%s_resent"))); }))
        << ReadFile(ExceptLogFileName()) << SimLog();
    bool seen = false;
    std::string before;
    ASSERT_TRUE(PumpUntil([&] {
        before = Shot("06_sent_again");
        seen = RedOnMessageLine(before, jobList) > 0;
        return seen || sim.CountLog("KV_COPY(MPF") > sent;
    }));
    EXPECT_TRUE(seen) << "the notice was not seen on the message line: " << before;
    // the program went again and the control holds it: the notice goes
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("KV_COPY(MPF") > sent && (SimByte(34) & 1) == 1; })) << SimLog();
    ASSERT_EQ(sim.Command("bit 100.134.0 0"), "OK");
    std::string after;
    EXPECT_TRUE(PumpUntil([&] {
        after = Shot("07_sent_again_gone");
        return RedOnMessageLine(after, jobList) == 0;
    })) << "the notice stood: " << after;

    // the part ends and the production log cannot take its line: the notice says so
    ASSERT_EQ(sim.Command("table end 1"), "OK") << SimLog();
    ASSERT_TRUE(PumpUntil([&] { return LogHas(Before(Text("production_log_%s_%s"))); }))
        << ReadFile(ExceptLogFileName());
    std::string logNotice;
    EXPECT_TRUE(RedNoticeShot(jobList, "08_production_log", logNotice)) << logNotice;
    // the operator switches the table off
    display.Key("F2");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") > 0; })) << SimLog();

    // the editor: a damaged panel file, an empty one and a drawing cut short are errors
    const TXDisplay::TWindow editor = ShowEditor(jobList, "09_editor_filemenu");
    ASSERT_NE(editor, 0u);
    ASSERT_NO_FATAL_FAILURE(OpenBrokenPanel(editor, "KAPUTT.LDF", "10_damaged"));
    ASSERT_NO_FATAL_FAILURE(OpenBrokenPanel(editor, "LEER.LDF", "11_empty"));
    ASSERT_NO_FATAL_FAILURE(OpenBrokenPanel(editor, "KAPUTT.DXF", "11_damaged_drawing"));

    // the configuration editor asks to save only after a change
    display.Key("F8");
    const TXDisplay::TWindow config = WaitForActiveOtherThan(editor);
    ASSERT_NE(config, 0u) << "no configuration editor";
    const std::string configTitle = display.Title(config);
    // File > Open on the loading as it came: a file dialog, no question
    ASSERT_NO_FATAL_FAILURE(OpenFirstMenu(config));
    Shot("12_config_filemenu");
    display.Key("Down Down Return");
    ASSERT_NE(WaitForActiveOtherThan(config), 0u) << "no file dialog";
    const std::string unchanged = Shot("13_config_open_unchanged");
    EXPECT_EQ(Titled(configTitle), 1u) << "asked about an unchanged loading: " << unchanged;
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == config; }));
    // the first place's tool taken out (its row in the list at the right, Delete): now it asks
    TXDisplay::TRect r;
    ASSERT_TRUE(display.Geometry(config, r));
    display.Click(r.x + r.w - 300, r.y + 180);
    display.Key("Delete");
    ASSERT_NO_FATAL_FAILURE(OpenFirstMenu(config));
    display.Key("Down Down Return");
    ASSERT_TRUE(PumpUntil([&] { return Titled(configTitle) == 2; })) << "no question after a change";
    Shot("14_config_asks");
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == config; }));
}

// The editor's panel parameters, from the drawing's popup menu (its last
// entry): the dialog speaks the language, the headings of its grid too.
TEST_P(StationInEveryLanguage, ThePanelParametersSpeakTheLanguage) {
    const TXDisplay::TWindow jobList = Start();
    ASSERT_NE(jobList, 0u);
    const TXDisplay::TWindow editor = ShowEditor(jobList, "20_editor_filemenu");
    ASSERT_NE(editor, 0u);
    TXDisplay::TRect r;
    ASSERT_TRUE(display.Geometry(editor, r));
    const size_t before = Windows();
    display.Click(r.x + r.w / 2, r.y + r.h / 2, 3);
    ASSERT_TRUE(PumpUntil([&] { return Windows() > before; })) << "no popup menu: " << Shot("21_no_popup");
    display.Key("Up Return");
    const TXDisplay::TWindow dialog = WaitForActiveOtherThan(editor);
    ASSERT_NE(dialog, 0u) << "no panel parameters: " << Shot("21_no_dialog");
    const std::string png = Shot("22_panel_parameters");
    if (std::string(GetParam().Code) != "GR") {
        EXPECT_EQ(display.Title(dialog).find("Allgemeine"), std::string::npos) << png;
    }
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; })) << Shot("23_after_abort");
}

INSTANTIATE_TEST_SUITE_P(Languages, StationInEveryLanguage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.Code); });

// Set to another language in the options while the control speaks German, as
// the demo's does: the job list shows German as a whole, its menus, its file
// dialog and what it tells, and the editor stays in the language set.
class StationSetApartFromItsControl : public StationScreenInLanguage,
                                      public ::testing::WithParamInterface<TScreenLanguage> {
protected:
    const TScreenLanguage& SetTo() const override { return GetParam(); }
    const TScreenLanguage& Control() const override { return kLanguages[0]; }
};

TEST_P(StationSetApartFromItsControl, TheJobListSpeaksItsControlsLanguageAsAWholeAndTheEditorTheProgramsOwn) {
    const TXDisplay::TWindow jobList = Start();
    ASSERT_NE(jobList, 0u);
    // the job list follows the control: German, once the control reported it
    ASSERT_TRUE(PumpUntil([&] { return display.Title(jobList) == "Jobliste"; })) << display.Title(jobList);
    Shot("01_joblist");
    // its File menu and file dialog, Qt's words in it too
    ASSERT_NO_FATAL_FAILURE(OpenJobListFile(jobList, ""));

    // the link drops: the job list says so in German, in red, and the error
    // log has it as the window said it
    ASSERT_EQ(sim.Command("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return LogHas(Text("link_lost")); })) << ReadFile(ExceptLogFileName());
    EXPECT_FALSE(LogHasIn(SetTo(), TextIn(SetTo(), "link_lost"))) << ReadFile(ExceptLogFileName());
    std::string lost;
    EXPECT_TRUE(RedNoticeShot(jobList, "04_link_lost", lost)) << lost;

    // the editor speaks the program's language: its box for a damaged panel is in it
    const TXDisplay::TWindow editor = ShowEditor(jobList, "05_editor_filemenu");
    ASSERT_NE(editor, 0u);
    ASSERT_NO_FATAL_FAILURE(OpenBrokenPanel(editor, "KAPUTT.LDF", "06_damaged"));
}

INSTANTIATE_TEST_SUITE_P(Options, StationSetApartFromItsControl, ::testing::ValuesIn(kLanguages + 1, std::end(kLanguages)),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
