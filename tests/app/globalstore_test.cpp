// The global store: the Extras menu from its file and the commands it starts
// (never through a shell), the program's private temporary folder and what
// its clean-up deletes, the length-unit broadcast and the splash pictures.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include <filesystem>
#include <sys/stat.h>

#include "app/globalstore.h"
#include "machine/multitool.h"
#include "operator/config/fncini.h"
#include "operator/modules/backuphooks.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/frestore.h"
#include "operator/modules/restoredata.h"
#include "foundation/baseobjs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/lengunits.h"
#include "foundation/speech.h"
#include "foundation/writeplace.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Every test gets a store built on a complete station environment. The store reads its settings
// and sets up its folder in its constructor, so a test that wants to see a start-up again changes
// the settings or files, resets the store and makes a new one.
class GlobalStoreTest : public StationEnv {
protected:
    // Neither picture exists when the store is first built. The splash test relies on this for its
    // first expectations and writes lo.png itself later.
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"ShowSplash", "1"}, {"Splash", "lo.png"}, {"SplashHi", "missing.png"}};
    }
    // A fatal assertion in the base SetUp leaves just that function, so the check here keeps the
    // store from being built on a half-made station.
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        store = std::make_unique<TGlobalStore>();
    }
    // The store goes first, while the folders and settings it was built on are still there.
    void TearDown() override {
        store.reset();
        StationEnv::TearDown();
    }
    void WriteExtras(const std::string& text) { WriteText(ConfDir + "/EXTRAS.MNU", text); }
    std::unique_ptr<TGlobalStore> store;
};

// One menu file and what it must give. A null file means that no file exists, and an empty title
// is not compared. The captions and commands run in parallel, one pair for each entry shown.
struct ExtrasCase {
    const char* what;
    const char* file;
    const char* title;
    std::vector<std::string> captions;
    std::vector<std::string> commands;
};

// A Count of 0 means that the language section says nothing, so Items is used; -1 means
// deliberately empty, so Items is not used. An entry without a caption shows its number in the
// file: with Command2 empty, Command3 appears as "3" although it is the second entry. The overlong
// Command2 of the last case is left out whole, not cut at 255 characters, and the entry before it
// stays.
const ExtrasCase kExtras[] = {
    {"no file: hidden", nullptr, "", {}, {}},
    {"language section with Count 0 falls back to Items",
     "[Deutsch]\r\nCount=0\r\n[Items]\r\nCount=1\r\nCaption=Werkzeuge\r\nCommand1=/bin/true\r\nCaption1=Wahr\r\n",
     "Werkzeuge", {"Wahr"}, {"/bin/true"}},
    {"language section with Count -1: empty, no fallback",
     "[Deutsch]\r\nCount=-1\r\n[Items]\r\nCount=1\r\nCommand1=/bin/true\r\n", "Extras", {}, {}},
    {"an empty command is skipped, its number not reused",
     "[Deutsch]\r\nCount=3\r\nCommand1=/bin/true\r\nCaption1=Eins\r\nCommand2=\r\nCaption2=Zwei\r\nCommand3=/bin/false\r\n",
     "Extras", {"Eins", "3"}, {"/bin/true", "/bin/false"}},
    {"a command over 255 characters is refused",
     "[Deutsch]\r\nCount=2\r\nCommand1=/bin/true x\r\nCommand2=/bin/echo "
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n",
     "Extras", {"1"}, {"/bin/true x"}},
};

TEST_F(GlobalStoreTest, ExtrasMenuFromItsFile) {
    for (const auto& c : kExtras) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the file of the case before has to go, or the case
        // without a file would read it.
        fs::remove(ConfDir + "/EXTRAS.MNU");
        if (c.file) WriteText(ConfDir + "/EXTRAS.MNU", c.file);
        QMenu menu;
        // Stands for the content of an earlier build. Building must replace it, as the expected
        // captions don't contain it.
        menu.addAction("old entry");
        store->BuildExtrasMenu(&menu);
        EXPECT_EQ(EntriesOf(&menu), c.captions);
        EXPECT_EQ(TGlobalStore::Commands(&menu), c.commands);
        // A menu without entries is hidden through its menu action, which is what a menu bar
        // shows.
        EXPECT_EQ(menu.menuAction()->isVisible(), !c.captions.empty());
        if (c.title[0]) {
            EXPECT_EQ(menu.title().toStdString(), c.title);
        }
    }
}

TEST_F(GlobalStoreTest, ExtrasCommandsStartWithoutAShell) {
    std::vector<std::pair<std::string, QStringList>> started;
    // The recorder takes the place of the real start, so nothing is run and the test sees the
    // program and its arguments already split.
    store->StartProcess = [&](const QString& program, const QStringList& args) {
        started.push_back({program.toStdString(), args});
        return true;
    };
    // The quotes keep "a b" together as one argument. The second command has no full path, yet it
    // still gets its entry: the path is checked when a command is run, not when the menu is built.
    WriteExtras("[Items]\r\nCount=2\r\nCommand1=/bin/echo \"a b\" c; rm -rf x\r\nCommand2=notepad.exe x\r\n");
    QMenu menu;
    store->BuildExtrasMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    menu.actions()[0]->trigger();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/bin/echo");
    // A shell would end the command at the semicolon and then run rm. Here "c;" and all that
    // follows reach echo as plain arguments, which shows that no shell reads the line.
    EXPECT_EQ(started[0].second, (QStringList{"a b", "c;", "rm", "-rf", "x"}));
    EXPECT_TRUE(messages.empty());

    struct Refusal {
        const char* command;
        const char* reason;
    };
    // Held in a variable of its own because the table below keeps just a pointer into it.
    const std::string notExecutable = ConfDir + "/DEMO.MAS";
    // in the station's German, naming the program
    const Refusal refusals[] = {{"notepad.exe x", "vollst\xC3\xA4ndigen Pfad"},
                                {"/nonexistent/tool --x", "nicht vorhanden"},
                                {notExecutable.c_str(), "kein ausf\xC3\xBChrbares"},
                                {"/tmp", "kein ausf\xC3\xBChrbares"}};
    // Each refusal must give exactly one message with both the reason and the program. The program
    // is the text up to the first blank: "notepad.exe" for "notepad.exe x". Without a blank, find
    // gives npos and substr takes the whole command.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.command);
        messages.clear();
        EXPECT_FALSE(store->RunExtrasCommand(r.command));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(r.reason), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(std::string(r.command).substr(0, std::string(r.command).find(' '))), std::string::npos)
            << messages[0];
    }
    // Still the one start from the menu above: the refused commands were stopped before
    // StartProcess was called.
    EXPECT_EQ(started.size(), 1u);

    // a start that fails is reported too
    store->StartProcess = [](const QString&, const QStringList&) { return false; };
    messages.clear();
    EXPECT_FALSE(store->RunExtrasCommand("/bin/true"));
    ASSERT_EQ(messages.size(), 1u);
    // The operator gets a message, and the log names the program, so a failed start can be traced
    // afterwards.
    EXPECT_NE(ReadFile(ExceptLogFileName()).find("/bin/true konnte nicht gestartet werden"), std::string::npos);

    // a start that raises is told; the menu's action does not pass it on
    store->StartProcess = [](const QString&, const QStringList&) -> bool { throw Exception("no process slot left"); };
    messages.clear();
    // The menu was built before StartProcess was replaced. The action looks the function up when
    // triggered, so it meets the one that throws. The exception has to end inside the action,
    // since Qt does not support exceptions that leave a slot through its event handling.
    menu.actions()[0]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "no process slot left");
}

// Menus built in different languages each start the commands they show.
TEST_F(GlobalStoreTest, EachExtrasMenuStartsItsOwnCommands) {
    std::vector<std::string> started;
    // Program and arguments are joined to one text, so a single comparison covers both the
    // commands and their order.
    store->StartProcess = [&](const QString& program, const QStringList& args) {
        started.push_back(program.toStdString() + " " + args.join(' ').toStdString());
        return true;
    };
    WriteExtras("[Deutsch]\r\nCount=1\r\nCommand1=/bin/echo de\r\n[English]\r\nCount=1\r\nCommand1=/bin/echo en\r\n");
    QMenu german, english;
    // The language holds just while the menu is built. Both actions are triggered afterwards and
    // after both builds, so commands kept in one list for the whole store would make the German
    // entry start the English command.
    InSpeech(MakeSpeech("Deutsch"), [&] { store->BuildExtrasMenu(&german); });
    InSpeech(MakeSpeech("English"), [&] { store->BuildExtrasMenu(&english); });
    ASSERT_EQ(german.actions().size(), 1);
    ASSERT_EQ(english.actions().size(), 1);
    german.actions()[0]->trigger();
    english.actions()[0]->trigger();
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo de", "/bin/echo en"}));
}

TEST_F(GlobalStoreTest, CleansOnlyItsOwnFilesInItsOwnFolder) {
    const std::string temp = store->PrivateTempDir();
    ASSERT_FALSE(temp.empty());
    // The store points the global TempDir at its own subfolder, so code that writes to TempDir
    // lands in the folder the clean-up works on.
    EXPECT_EQ(TempDir, temp);
    EXPECT_EQ(ExtractFileName(temp), "KorvaneTemp");
    struct stat st {};
    // lstat looks at the entry itself, whereas stat would follow a link and report the rights of
    // its target. The mode 0700 leaves the folder to its owner.
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string outside = root + "/keep.MPF";
    WriteText(outside, "kept");
    // The first four names count as leftovers of runs, whatever the case of their letters; the
    // last two don't. ZLaser.Txt goes while notes.txt stays, so the ending .txt alone does not
    // decide.
    for (const char* f : {"A.MPF", "b.spf", "ZLaser.Txt", "x.tmp", "tempjob.kvj", "notes.txt"})
        WriteText(temp + "/" + f, "x");
    // A folder and a link with a matching ending: the name alone must not be enough to have them
    // deleted.
    fs::create_directory(temp + "/sub.MPF");
    fs::create_symlink(outside, temp + "/link.MPF");
    // The expected list is in byte order, where capitals come before small letters: "ZLaser.Txt"
    // stands before "b.spf".
    EXPECT_EQ(SweepLeftovers(temp, TLeftovers::OfRuns).Removed,
              (std::vector<std::string>{"A.MPF", "ZLaser.Txt", "b.spf", "x.tmp"}));
    // symlink_status sees the link itself; a plain exists would ask about the file it points to.
    for (const char* f : {"tempjob.kvj", "notes.txt", "sub.MPF", "link.MPF"}) EXPECT_TRUE(fs::exists(fs::symlink_status(temp + "/" + f))) << f;
    // The link leads here, so a clean-up that followed it would have damaged this file.
    EXPECT_EQ(ReadFile(outside), "kept");

    // the start-up cleans the folder of an earlier run
    WriteText(temp + "/KORVANE_WZW.MPF", "x");
    store.reset();
    store = std::make_unique<TGlobalStore>();
    EXPECT_FALSE(fs::exists(temp + "/KORVANE_WZW.MPF"));
    EXPECT_TRUE(fs::exists(temp + "/tempjob.kvj"));
}

TEST_F(GlobalStoreTest, AFolderThatIsNotItsOwnIsNotUsed) {
    // The first store has already moved TempDir. It has to go before TempDir is set to another
    // folder, which the next constructor then reads.
    store.reset();
    const std::string configured = root + "/temp2";
    fs::create_directories(configured);
    fs::create_directories(root + "/elsewhere");
    WriteText(root + "/elsewhere/data.MPF", "user data");
    // The name the store wants for its folder is already taken by a link into a folder with user
    // data. Using it would put that data within reach of the clean-up at start-up.
    fs::create_directory_symlink(root + "/elsewhere", configured + "/KorvaneTemp");
    TempDir = configured;
    store = std::make_unique<TGlobalStore>();
    // With the folder refused, PrivateTempDir is empty and TempDir keeps the configured folder.
    // The operator is told once, and the file behind the link, although its ending matches a
    // leftover, is untouched.
    EXPECT_TRUE(store->PrivateTempDir().empty());
    EXPECT_EQ(TempDir, configured);
    EXPECT_EQ(ReadFile(root + "/elsewhere/data.MPF"), "user data");
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(GlobalStoreTest, LengthUnitChangeReachesTheSubscribersOfThatUnit) {
    TUnitUpdateObj display;  // follows the display unit
    TUpdateObj edit;
    // This subscriber is entered by hand and must be removed by hand before it goes out of scope,
    // or the global unit would keep a pointer to a dead object.
    g_EditLengUnit.Add(&edit);
    int displayUpdates = 0, editUpdates = 0;
    // An update counts just when the sender is the expected unit, so a call from the other unit
    // would leave the counter too low.
    display.OnUpdate = [&](TObject* sender) { displayUpdates += sender == &g_LengUnit; };
    edit.OnUpdate = [&](TObject* sender) { editUpdates += sender == &g_EditLengUnit; };
    g_EditLengUnit.SetUnitId(1);
    EXPECT_EQ(displayUpdates, 0);
    EXPECT_EQ(editUpdates, 1);
    g_LengUnit.SetUnitId(1);
    EXPECT_EQ(displayUpdates, 1);
    EXPECT_EQ(editUpdates, 1);
    // The units are global and outlive the test, so both go back to 0 for the tests that follow.
    g_LengUnit.SetUnitId(0);
    g_EditLengUnit.SetUnitId(0);
    g_EditLengUnit.Remove(&edit);
}

TEST_F(GlobalStoreTest, SplashPicturesComeFromTheirOwnFiles) {
    // SplashHi names a missing file: both pictures come from the SplashLo file
    EXPECT_EQ(store->SplashHiFile, store->SplashLoFile);
    EXPECT_EQ(ExtractFileName(store->SplashLoFile), "lo.png");
    EXPECT_TRUE(store->PictureHiRes.isNull());  // the file itself is missing too
    // The two sizes tell the pictures apart: a width of 80 can only come from hi.png and 40 only
    // from lo.png.
    QImage lo(40, 25, QImage::Format_RGB32), hi(80, 50, QImage::Format_RGB32);
    lo.fill(Qt::blue);
    hi.fill(Qt::red);
    lo.save(QString::fromStdString(root + "/lo.png"));
    hi.save(QString::fromStdString(root + "/hi.png"));
    // The pictures are loaded when the store is built, so the new files and the new setting need a
    // new store.
    store.reset();
    Ini->WriteString("System", "SplashHi", "hi.png");
    store = std::make_unique<TGlobalStore>();
    EXPECT_EQ(store->PictureHiRes.width(), 80);
    EXPECT_EQ(store->PictureLoRes.width(), 40);
    EXPECT_FALSE(store->SplashActive);
}

// Adds nothing to the default behaviour of TArchiveEvents; writing an archive needs some events
// object, and this test has no wish to steer it.
struct ScriptedEventsNone : TArchiveEvents {};

// Puts the file and the kind of run into one text, so that a single list shows what was reported
// and in which order.
struct RecordingListener : IBackupListener {
    void BackupFinished(const std::string& file, bool restored) override {
        calls.push_back(file + (restored ? " restored" : " written"));
    }
    std::vector<std::string> calls;
};

// One table switched on, number 2, is enough to hold back the machine data.
struct TablesOn : ITableStates {
    bool TableActiveOrRunning(int table) override { return table == 2; }
};

TEST_F(GlobalStoreTest, BackupAndRestoreGoThroughTheirDialogs) {
    RecordingListener listener;
    // The store is given a pointer to a local object, so the listener has to be removed before the
    // test ends.
    store->AddBackupListener(&listener);
    // no dialog registered: nothing happens
    auto savedBackup = ShowBackupHook, savedRestore = ShowRestoreHook;
    ShowBackupHook = nullptr;
    ShowRestoreHook = nullptr;
    store->Backup();
    store->Restore();
    EXPECT_TRUE(listener.calls.empty());

    ShowBackupHook = [](const TBackupDoneEvent& onDone, TObject*) { onDone(nullptr, "a.zip"); };
    ShowRestoreHook = [](const TBackupDoneEvent& onDone, TObject*) { onDone(nullptr, "b.zip"); };
    store->Backup();
    store->Restore();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"a.zip written", "b.zip restored"}));
    EXPECT_TRUE(messages.empty());

    // a table switched on: the restored files stay, the machine data does not go out
    TablesOn tables;
    SetTableStates(&tables);
    store->Restore();
    SetTableStates(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], GetString("program_active"));
    // The third call is the restore with the table on: listeners hear of it even though the
    // machine data was held back, because the files were restored all the same.
    EXPECT_EQ(listener.calls.size(), 3u);
    store->RemoveBackupListener(&listener);
    ShowBackupHook = savedBackup;
    ShowRestoreHook = savedRestore;
}

// A restore reads the settings anew: the language the options chose (the
// settings name it only once saved) stays, unless the restored settings name
// another one.
TEST_F(GlobalStoreTest, ARestoreKeepsTheLanguageUnlessTheRestoredSettingsNameAnother) {
    auto savedRestore = ShowRestoreHook;
    // Changes the language in use without saving it, so the settings that are read anew have
    // nothing to say about it.
    ChangeLanguage("English");
    ShowRestoreHook = [](const TBackupDoneEvent& onDone, TObject*) { onDone(nullptr, "b.zip"); };
    store->Restore();
    EXPECT_EQ(ProgramLanguage()->Name, "English");
    EXPECT_EQ(GetString("save_changes"), "Save changes?");

    ShowRestoreHook = [](const TBackupDoneEvent& onDone, TObject*) {
        // The setting is written before onDone, in the order of a real restore: the files arrive
        // first, then the store reads them.
        Ini->WriteString("System", "Language", "Italiano");  // what the archive brought
        onDone(nullptr, "c.zip");
    };
    store->Restore();
    EXPECT_EQ(ProgramLanguage()->Name, "Italiano");
    EXPECT_EQ(GetString("save_changes"), "Salvare le modifiche?");
    ShowRestoreHook = savedRestore;
    ChangeLanguage("Deutsch");
}


// The operator saves a configuration, changes settings in the options and
// restores the configuration: the settings and the work list are those of the
// archive again, also what the end of the program writes back, whether the
// settings were last read shared (as at the start) or directly (as the
// station reads them once the control link runs).
TEST_F(GlobalStoreTest, ARestoredConfigurationIsTakenAndKeptAtTheEnd) {
    const std::string workList = SystemRec.WorkList;
    // a recipe that names itself: the check of the work list marks it
    WriteText(workList, ReadFile(workList) + "\r\n[30]\r\nCount=1\r\n1=Self\r\n\r\n[Self]\r\nTooltype=30\r\n");
    ReloadWorkList();
    ASSERT_TRUE(IsCyclicRecipe(30));
    auto savedRestore = ShowRestoreHook;
    auto savedPick = TConfiguration::PickColor;
    // The second round starts from what the first one restored, so it also shows that a restore
    // leaves a usable state behind.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "read directly" : "read shared");
        SinumerikMode = direct;
        const std::string archive = BackupDir + "/CONFIG.ZIP";
        fs::create_directories(BackupDir);
        ScriptedEventsNone none;
        // The archive has to be written before anything is changed; the values remembered next are
        // therefore those it contains.
        ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsConfig).Files, none).Result,
                  TBackupResult::Successful);
        const int32_t background = Colors.BackGround;
        const int32_t scaling = SystemRec.Scaling;

        // another background colour saved, the work list without the recipe
        const QColor other = direct ? QColor(4, 5, 6) : QColor(1, 2, 3);
        // Answers in place of the colour dialog, which would wait for an operator.
        TConfiguration::PickColor = [other](QWidget*, QColor& c) {
            c = other;
            return true;
        };
        {
            // The dialog lives in a block of its own, so it is gone before the restore changes the
            // settings under it.
            TConfiguration dlg;
            dlg.EditColor(dlg.ColorBox("ColorBackGround"));
            dlg.FldWorkList->selectAll();
            // Replaces the whole work list. Recipe 20 now has the single step Rough, against two
            // steps in the archived list.
            dlg.FldWorkList->insertPlainText("[20]\r\nCount=1\r\n1=Rough\r\n\r\n[Rough]\r\nTooltype=3\r\n");
            dlg.BtnSave->click();
        }
        // Proves that the saved changes took effect. Without this, the comparisons after the
        // restore could succeed because nothing had changed.
        ASSERT_EQ(Colors.BackGround, RGBToColor(other.red(), other.green(), other.blue()));
        ASSERT_FALSE(IsCyclicRecipe(30));
        // This value differs in memory but not in the file. If the restore did not read it anew,
        // the write-back at the end would put scaling + 40 over the restored setting.
        SystemRec.Scaling = scaling + 40;  // kept in memory until the end

        ShowRestoreHook = [&](const TBackupDoneEvent& onDone, TObject*) {
            TFormRestore form;
            form.ShowText = [](const std::string&) {};
            form.ShowFault = form.ShowText;
            form.ConfirmPlan = [](const auto&, const auto&) { return TAnswer::All; };
            // Hands the store's own callback to the real restore form, so the store rereads the
            // settings while StartRestore is still running.
            form.OnDone = onDone;
            form.SelectFile(archive);
            form.StartRestore();
            EXPECT_TRUE(form.Restored());
        };
        store->Restore();
        EXPECT_EQ(Colors.BackGround, background);
        EXPECT_EQ(SystemRec.Scaling, scaling);
        EXPECT_TRUE(IsCyclicRecipe(30));
        auto recipe = GetMultiTools(20);
        ASSERT_NE(recipe, nullptr);
        EXPECT_EQ(recipe->size(), 2u);

        WriteBackSettings();
        // A new reader on the resolved path sees what is really on the disk, not what Ini holds in
        // memory. The default -1 shows up a missing key.
        TMemIniFile disk(ResolvePath(Ini->FileName()));
        EXPECT_EQ(disk.ReadInteger("Colors", "BackGround", -1), background);
        EXPECT_EQ(disk.ReadInteger("System", "Scaling", -1), scaling);
    }
    ShowRestoreHook = savedRestore;
    TConfiguration::PickColor = savedPick;
}

}  // namespace
}  // namespace kv::test
