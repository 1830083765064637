// The program as shipped, on a screen of its own, in each language the
// options offer, with files at the edges of its installation: its panel
// folder a link to a folder on another disk, the program a link out of it,
// and its main settings read-only. The operator saves everything and
// restores it from the File menu: the backup names the link it left out, the
// restore refuses nothing and the panels come back into the linked folder.
// The station ended on read-only settings leaves them as they were and says
// so in its own words. Every title, text and key is the language's, read
// from its files as the program reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "editor/korvaneform.h"
#include "editor/userbtnbar.h"
#include "formkit/multlang.h"
#include "formkit/qtlang.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/filewords.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "operator/config/fncini.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/restorezip.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/fileseen.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kArchivePatienceMs = 3 * kPatienceMs;

// A title as xdotool matches it: the whole title, its letters as they stand.
std::string Exactly(const std::string& title) {
    std::string out = "^";
    for (char c : title) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out + "$";
}

// The station's texts in a language, taken here as the program takes them:
// the language's text file, the forms' translations and Qt's words.
class TLanguageTexts {
public:
    explicit TLanguageTexts(const TStationLanguage& language) : language_(language) {
        ChangeLanguage(language.Name);
        UseQtTranslation(language.Name);
    }
    // A form's designed (German) text in the language.
    std::string Form(const char* designed) const { return LanguageFile().Translate(language_.Name, designed); }
    // A text of the language's text file (a message box's title).
    std::string Text(const char* key) const {
        const std::string t = GetString(key);
        EXPECT_TRUE(!t.empty() && t != key) << key << " in " << language_.Name;
        return t;
    }
    // The key that answers a box's button (its mnemonic, no Alt needed in a box).
    std::string ButtonKey(QMessageBox::StandardButton b) const {
        QMessageBox box(QMessageBox::Question, "", "", b);
        if (const TButtonTranslator* t = ButtonTranslator()) t->TranslateBox(box);
        const QString key = QKeySequence::mnemonic(box.button(b)->text()).toString();
        EXPECT_FALSE(key.isEmpty()) << box.button(b)->text().toStdString() << " in " << language_.Name;
        return key.section('+', -1).toLower().toStdString();
    }
    // The error log as the station writes it: in the installation's code
    // page, whatever language said a line.
    std::string ErrorLog(const std::string& root) const {
        TMemIniFile settings(root + "/korvane.ini");
        const TCodePage page = CodePageNamed(settings.ReadString("System", "CodePage", "")).value_or(LanguageCodePage(language_.Name));
        return TTextCoding(TTextKind::ErrorLog, page).DecodeLines(ReadFile(root + "/EXCEPT.TXT"));
    }

private:
    const TStationLanguage& language_;
};

// The keys that reach the entry of the menu from its top: one Down for
// every entry the keyboard stops at.
std::string DownsTo(QMenu* menu, const std::string& text) {
    const bool disabledStops = menu->style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, menu);
    std::string keys;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || (!a->isEnabled() && !disabledStops)) continue;
        keys += keys.empty() ? "Down" : " Down";
        if (a->text().toStdString() == text) return keys;
    }
    ADD_FAILURE() << "no entry " << text;
    return keys;
}

// The station's settings in the language, and its control speaking it.
template <class Param>
class StationInLanguageOnScreen : public StationOnScreenEnv, public ::testing::WithParamInterface<Param> {
protected:
    virtual const TStationLanguage& Language() const = 0;
    std::vector<std::pair<std::string, std::string>> SystemSettings() override { return {{"Language", Language().Name}}; }
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + Language().Code), "OK");
        texts = std::make_unique<TLanguageTexts>(Language());
    }
    // The whole screen, as "<case>_<language code>_<what>.png".
    std::string ShotOf(const std::string& what) {
        const std::string png = Shot(what + "_" + Language().Code);
        std::printf("screenshot: %s\n", png.c_str());
        return png;
    }
    std::unique_ptr<TLanguageTexts> texts;
};

class StationBackupOnScreen : public StationInLanguageOnScreen<TStationLanguage> {
protected:
    const TStationLanguage& Language() const override { return GetParam(); }
    // The demo's panel folder moved to another disk, a link in its place.
    void PrepareFolder() override {
        ASSERT_TRUE(disk_.isValid());
        panels_ = disk_.path().toStdString() + "/panels";
        fs::copy(root + "/ldf", panels_, fs::copy_options::recursive);
        fs::remove_all(root + "/ldf");
        fs::create_directory_symlink(panels_, root + "/ldf");
        for (const auto& e : fs::directory_iterator(panels_))
            if (e.is_regular_file() && SameText(e.path().extension().string(), ".LDF"))
                original_[e.path().filename().string()] = ReadFile(e.path().string());
    }

    // Where the backup and the restore stand in the job list's File menu in
    // the language: the station built here, in the language, tells.
    void FindFileMenuEntries() {
        ASSERT_NO_FATAL_FAILURE(ShowStation());
        QMenu* file = list->MenuOfGroup(1);
        ASSERT_NE(file, nullptr);
        const std::string language = list->Translator().Language();
        backupKeys_ = DownsTo(file, LanguageFile().Translate(language, "Datensicherung"));
        restoreKeys_ = DownsTo(file, LanguageFile().Translate(language, "Datenr\xC3\xBC" "cksicherung"));
        CloseStation();
    }

    // The job list's File menu opened with the mouse, the entry picked with keys;
    // the dialog it opens, once it is active.
    TXDisplay::TWindow OpenFromFileMenu(const std::string& keys, const std::string& title) {
        const long long pid = program.processId();
        const size_t windows = display.WindowsOf(pid).size();
        display.Click(jobListRect.x + 20, jobListRect.y + 10);
        EXPECT_TRUE(PumpUntil([&] { return display.WindowsOf(pid).size() > windows; })) << "the menu did not open";
        display.Key(keys + " Return");
        const TXDisplay::TWindow w = display.WaitForWindow(Exactly(title));
        EXPECT_NE(w, 0u) << "no window titled " << title;
        EXPECT_TRUE(PumpUntil([&] { return w != 0 && display.Active() == w; })) << title << " is not active";
        return w;
    }

    // The box with this title, once it is active; its screenshot is taken.
    void BoxTitled(const std::string& title, const std::string& shot) {
        const TXDisplay::TWindow box = display.WaitForWindow(Exactly(title), kArchivePatienceMs);
        EXPECT_NE(box, 0u) << "no box " << title << " for " << shot;
        EXPECT_TRUE(PumpUntil([&] { return box != 0 && display.Active() == box; })) << title << " is not active";
        ShotOf(shot);
    }

    QTemporaryDir disk_;
    std::string panels_;
    std::map<std::string, std::string> original_;  // the panels by name: their bytes
    std::string backupKeys_, restoreKeys_;
};

TEST_P(StationBackupOnScreen, ACompleteBackupHoldsThePanelsOfALinkedFolderAndTheRestorePutsThemBackThere) {
    ASSERT_GE(original_.size(), 2u) << "the demo has panels";
    // the program's link in the folder leads out of it: the backup leaves it out
    ASSERT_TRUE(fs::is_symlink(root + "/korvane"));
    ASSERT_NO_FATAL_FAILURE(FindFileMenuEntries());
    // an operator who may restore
    ASSERT_EQ(sim.Command("access 1"), "OK");
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Exactly(texts->Form("Jobliste"))));
    const std::string backupFolder = ResolvePath(BackupDir);
    const auto archives = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backupFolder, ec))
            if (SameText(e.path().extension().string(), ".zip")) out.push_back(e.path().string());
        return out;
    };
    ASSERT_TRUE(archives().empty());

    // the backup: "complete" is the third of what to save; Return starts it
    const TXDisplay::TWindow backup = OpenFromFileMenu(backupKeys_, texts->Form("Datensicherung"));
    ASSERT_NE(backup, 0u);
    display.Key("Down Down");
    ShotOf("backup_complete_chosen");
    display.Key("Return");
    // the result names what it left out, and why
    BoxTitled(texts->Text("SMsgDlgInformation"), "backup_done_left_out");
    ASSERT_EQ(archives().size(), 1u);
    const std::string archive = archives().front();
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == backup; }));
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));

    // the archive holds every panel of the linked folder under the
    // installation's name, and not the program the link leads to
    {
        TRestoreArchive zip(archive);
        std::vector<std::string> stored;
        for (const TRestoreEntry& e : zip.Entries()) stored.push_back(e.Stored);
        for (const auto& [name, bytes] : original_)
            EXPECT_NE(std::find(stored.begin(), stored.end(), "ldf/" + name), stored.end()) << name;
        EXPECT_EQ(std::find(stored.begin(), stored.end(), "korvane"), stored.end());
    }

    // one panel removed, another changed, on the other disk
    const std::string removed = original_.begin()->first, changed = std::next(original_.begin())->first;
    fs::remove(panels_ + "/" + removed);
    WriteFileAtomic(panels_ + "/" + changed, "changed\r\n");

    // the restore: the backup folder is open; the list takes the keyboard,
    // its first file (the one archive) is chosen, then "Starten"
    const std::string restoreTitle = texts->Form("Datenr\xC3\xBC" "cksicherung");
    const TXDisplay::TWindow restore = OpenFromFileMenu(restoreKeys_, restoreTitle);
    ASSERT_NE(restore, 0u);
    display.Key("Tab Home Tab Tab");
    ShotOf("restore_archive_chosen");
    display.Key("space");
    // the plan names the files replaced, and no entry refused: yes to all
    ASSERT_TRUE(PumpUntil([&] { return display.Active() != 0 && display.Active() != restore; })) << "no plan";
    EXPECT_EQ(display.Title(display.Active()), restoreTitle);
    ShotOf("restore_plan");
    display.Type(texts->ButtonKey(QMessageBox::YesToAll));
    const auto changedBack = [&] { return ReadFile(panels_ + "/" + changed) == original_[changed]; };
    ASSERT_TRUE(PumpUntil(changedBack, kArchivePatienceMs)) << "the changed panel did not come back";
    // nothing refused: the result comes next, no error box before it
    BoxTitled(texts->Text("SMsgDlgInformation"), "restore_done");
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == restore; }));
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));

    // back in the linked folder, and the link still a link
    EXPECT_TRUE(fs::is_symlink(root + "/ldf"));
    for (const auto& [name, bytes] : original_) EXPECT_EQ(ReadFile(panels_ + "/" + name), bytes) << name;
    ASSERT_NO_FATAL_FAILURE(StopProgram());
}

INSTANTIATE_TEST_SUITE_P(Languages, StationBackupOnScreen, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

// --- read-only settings ---------------------------------------------------------------------------

enum class TEnd { Menu, Window };

struct TEndCase {
    const char* what;
    const char* shot;
    TEnd end;
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.what; }

const TEndCase kEnds[] = {
    {"File Exit", "readonly_ini_menu", TEnd::Menu},
    {"the window closed", "readonly_ini_window", TEnd::Window},
};

using TReadOnlyCase = std::tuple<TStationLanguage, TEndCase>;

class StationReadOnlySettingsOnScreen : public StationInLanguageOnScreen<TReadOnlyCase> {
protected:
    const TStationLanguage& Language() const override { return std::get<0>(GetParam()); }
    const TEndCase& End() const { return std::get<1>(GetParam()); }
    void PrepareFolder() override { ASSERT_EQ(::chmod((root + "/korvane.ini").c_str(), 0444), 0); }
};

TEST_P(StationReadOnlySettingsOnScreen, TheyAreLeftAsTheyWereAndTheRefusalIsSaidOnce) {
    const std::string ini = root + "/korvane.ini";
    const std::string before = Seen(ini);
    const auto mode = [&] {
        struct stat st {};
        return ::stat(ini.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    ASSERT_TRUE(StartProgram(program, &display));
    jobList = display.WaitForWindow(Exactly(texts->Form("Jobliste")));
    ASSERT_NE(jobList, 0u) << program.readAllStandardError().toStdString();
    // the first write the start tries is refused, and the operator is told in a box
    const TXDisplay::TWindow box = display.WaitForWindow(Exactly(texts->Text("SMsgDlgError")));
    ASSERT_NE(box, 0u) << "no box told of the refusal";
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == box; }));
    ShotOf(std::string(End().shot) + "_start");
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));
    ASSERT_TRUE(display.Geometry(jobList, jobListRect));
    if (End().end == TEnd::Menu) {
        // Exit is the File menu's last entry
        const size_t windows = display.WindowsOf(program.processId()).size();
        display.Click(jobListRect.x + 20, jobListRect.y + 10);
        ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > windows; }))
            << "the menu did not open";
        ShotOf(std::string(End().shot) + "_filemenu");
        display.Key("Up Return");
    } else {
        display.Key("alt+F4");
    }
    // the end asks nothing and shows no second box
    ASSERT_TRUE(Ended(program)) << "the station did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Seen(ini), before) << "the settings were written";
    EXPECT_EQ(mode(), 0444);
    // in the error log once, in the station's words
    const std::string log = texts->ErrorLog(root);
    const std::string said = FileNotSavedText(ini, SystemErrorText(kReadOnlyFile));
    const size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << said << "\n" << log;
    if (at != std::string::npos) {
        EXPECT_EQ(log.find("korvane.ini", at + said.size()), std::string::npos) << "said again:\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, StationReadOnlySettingsOnScreen,
                         ::testing::Combine(::testing::ValuesIn(StationLanguages()), ::testing::ValuesIn(kEnds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Code) + "_" + std::get<1>(info.param).shot;
                         });

// --- files refused while the station runs ----------------------------------------------------------

// The station in the language, its control speaking it; on the screen the
// operator meets files that turned bad while it runs: a palette made
// read-only under the editor, a language file and the Extras menu damaged.
class StationFilesOnScreenWhileRunning : public StationInLanguageOnScreen<TStationLanguage> {
protected:
    const TStationLanguage& Language() const override { return GetParam(); }
    void PrepareFolder() override {
        std::ofstream(root + "/conf/Schrank.pal", std::ios::binary)
            << "[Pages]\r\nCount=2\r\n[Page0]\r\nCaption=Schrank\r\n[Page1]\r\nCaption=Regal\r\n";
    }

    // Where the editor's menus, the free part of its button row and the
    // options' language list lie at the size the window manager gives them,
    // and the keys that reach the palette's load: the station built here tells.
    void Measure() {
        ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen(Language().JobList));
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        TKorvaneForm* form = ShowEditorAsOnScreen();
        ASSERT_NE(form, nullptr);
        QMenuBar* bar = form->menuBar();
        const auto onBar = [&](QMenu* m) { return bar->mapTo(form, bar->actionGeometry(m->menuAction()).center()); };
        fileMenu_ = onBar(form->MenuFile);
        for (QAction* a : bar->actions())
            if (a->menu() && a->menu()->findChild<QAction*>("MOptions")) optionsMenu_ = onBar(a->menu());
        ASSERT_FALSE(optionsMenu_.isNull()) << "no options menu";
        paletteKeys_ = DownsTo(form->MenuFile, LanguageFile().Translate(Language().Name, "Palette laden"));
        // right of the buttons, on their row: a click there adds a button to the page
        QToolButton* first = form->PanelUserBtns->UserButton(1);
        ASSERT_NE(first, nullptr);
        freeOnRow_ = QPoint(form->PanelUserBtns->mapTo(form, QPoint(form->PanelUserBtns->width() - 30, 0)).x(),
                            first->mapTo(form, first->rect().center()).y());
        {
            TConfiguration dlg(form);
            dlg.show();
            PumpPosted();
            languageList_ = dlg.MultLang1->mapTo(&dlg, dlg.MultLang1->rect().center());
            for (int i = 0; i < dlg.MultLang1->count(); ++i) listed_.push_back(dlg.MultLang1->itemText(i).toStdString());
        }
        CloseStation();
    }
    // The place of the language in the options' list.
    int Listed(const std::string& language) const {
        for (size_t i = 0; i < listed_.size(); ++i)
            if (listed_[i] == language) return int(i);
        ADD_FAILURE() << language << " is not offered";
        return 0;
    }
    // The operator opens the options' language list with the mouse and picks
    // the language with the keys, from the one it shows.
    void PickLanguage(TXDisplay::TWindow options, const std::string& shown, const std::string& language) {
        TXDisplay::TRect r;
        ASSERT_TRUE(display.Geometry(options, r));
        const size_t windows = display.WindowsOf(program.processId()).size();
        display.Click(r.x + languageList_.x(), r.y + languageList_.y());
        ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > windows; }))
            << "the language list did not open";
        const int steps = Listed(language) - Listed(shown);
        std::string keys;
        for (int i = 0; i < std::abs(steps); ++i) keys += steps > 0 ? "Down " : "Up ";
        display.Key(keys + "Return");
    }
    // The box with the title, once active: shot, then answered with Return,
    // and the window before it active again.
    void ToldInBox(const std::string& title, const std::string& shot, TXDisplay::TWindow back) {
        const TXDisplay::TWindow box = display.WaitForWindow(Exactly(title));
        ASSERT_NE(box, 0u) << "no box " << title << " for " << shot << ": " << ShotOf(shot + "_no_box");
        ASSERT_TRUE(PumpUntil([&] { return display.Active() == box; })) << title << " is not active";
        ShotOf(shot);
        display.Key("Return");
        ASSERT_TRUE(PumpUntil([&] { return display.Active() == back; })) << ShotOf(shot + "_after");
    }
    // The error log has a line naming the file and holding the text.
    bool Logged(const std::string& file, const std::string& text) const {
        for (const std::string& line : SplitLines(texts->ErrorLog(root)))
            if (line.find(file) != std::string::npos && line.find(text) != std::string::npos) return true;
        return false;
    }
    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at <= text.size()) {
            const size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    }

    QPoint fileMenu_, optionsMenu_, freeOnRow_, languageList_;
    std::string paletteKeys_;
    std::vector<std::string> listed_;
};

TEST_P(StationFilesOnScreenWhileRunning, EachIsToldInTheLanguageSpokenAndTheStationGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Measure());
    const std::string spoken = Language().Name;
    // the language the operator picks, whose file is damaged, and one that reads
    const int at = Listed(spoken), count = int(listed_.size());
    const std::string damaged = listed_[size_t(at + 1 < count ? at + 1 : at - 1)];
    std::string other;
    for (int d : {-1, 2, -2, 3})
        if (at + d >= 0 && at + d < count && listed_[size_t(at + d)] != damaged) {
            other = listed_[size_t(at + d)];
            break;
        }
    ASSERT_FALSE(other.empty());
    // the words each says them in, taken before a file is damaged
    const TStationLanguage* otherLanguage = nullptr;
    for (const TStationLanguage& l : StationLanguages())
        if (l.Name == other) otherLanguage = &l;
    ASSERT_NE(otherLanguage, nullptr) << other;
    std::string otherWords, otherError;
    {
        TLanguageTexts words(*otherLanguage);
        otherWords = words.Text("file_defaults_not_saved");
        otherError = words.Text("SMsgDlgError");
    }
    texts = std::make_unique<TLanguageTexts>(Language());
    const std::string spokenWords = texts->Text("language_kept");
    const std::string readOnly = SystemErrorText(kReadOnlyFile);

    ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen(Language().JobList));
    ShotOf("running_editor");

    // the palette in use turns read-only: a button added to it is refused
    const std::string palette = root + "/conf/Korvane.pal";
    ASSERT_EQ(::chmod(palette.c_str(), 0444), 0);
    const std::string paletteBefore = Seen(palette);
    ClickOnEditor(freeOnRow_);
    ASSERT_NO_FATAL_FAILURE(ToldInBox(texts->Text("SMsgDlgError"), "palette_refused", editor));
    // another palette loads all the same, and the one that kept its change is told
    ClickOnEditor(fileMenu_);
    ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > 2; })) << "no File menu";
    display.Key(paletteKeys_ + " Return");
    TXDisplay::TWindow dialog = 0;
    ASSERT_TRUE(PumpUntil([&] {
        dialog = display.Active();
        return dialog != 0 && dialog != editor;
    })) << "no file dialog";
    ShotOf("palette_dialog");
    display.Type(root + "/conf/Schrank.pal");
    display.Key("Return");
    ASSERT_NO_FATAL_FAILURE(ToldInBox(texts->Text("SMsgDlgWarning"), "palette_not_saved", editor));
    ShotOf("palette_other_loaded");
    EXPECT_EQ(Seen(palette), paletteBefore) << "the read-only palette was written";
    struct stat st {};
    ASSERT_EQ(::stat(palette.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(Logged("Korvane.pal", readOnly)) << texts->ErrorLog(root);

    // a language file and the Extras menu damaged while the station runs
    const std::string damagedFile = root + "/lang/" + damaged + ".txt";
    std::ofstream(damagedFile, std::ios::binary | std::ios::trunc) << std::string("\0\0\0\0", 4);
    std::ofstream(root + "/conf/EXTRAS.MNU", std::ios::binary | std::ios::trunc) << std::string("\0\0\0\0", 4);
    ClickOnEditor(optionsMenu_);
    ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > 2; })) << "no options menu";
    display.Key("Down Return");
    const std::string optionsTitle = texts->Form("Konfiguration");
    const TXDisplay::TWindow options = display.WaitForWindow(Exactly(optionsTitle));
    ASSERT_NE(options, 0u) << "no options: " << ShotOf("options_missing");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == options; }));
    ShotOf("options");
    // the damaged language is refused: told in the language spoken, which stays
    ASSERT_NO_FATAL_FAILURE(PickLanguage(options, spoken, damaged));
    ASSERT_NO_FATAL_FAILURE(ToldInBox(texts->Text("SMsgDlgError"), "language_refused", options));
    EXPECT_EQ(display.Title(options), optionsTitle) << ShotOf("language_kept");
    EXPECT_TRUE(Logged(damaged + ".txt", spokenWords)) << texts->ErrorLog(root);
    // a language that reads: the Extras menu is built again in it and its refusal told in it
    ASSERT_NO_FATAL_FAILURE(PickLanguage(options, spoken, other));
    ASSERT_NO_FATAL_FAILURE(ToldInBox(otherError, "extras_refused", options));
    EXPECT_TRUE(Logged("EXTRAS.MNU", otherWords)) << texts->ErrorLog(root);
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; })) << ShotOf("options_stayed");
    ShotOf("editor_in_other_language");
}

INSTANTIATE_TEST_SUITE_P(Languages, StationFilesOnScreenWhileRunning, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
