// The program as shipped, on a screen of its own, with files at the edges of
// its installation: its panel folder a link to a folder on another disk, and
// its main settings read-only. The operator saves everything and restores it
// from the File menu, and the panels come back into the linked folder; the
// station ended on read-only settings leaves them as they were and says so in
// its own words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "operator/modules/restorezip.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/fileseen.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// The job list's File menu: Neu, Öffnen, Speichern, Speichern als, then these.
constexpr const char* kBackupEntry = "Down Down Down Down Down";
constexpr const char* kRestoreEntry = "Down Down Down Down Down Down";
constexpr int kArchivePatienceMs = 3 * kPatienceMs;

std::string ErrorLog(const std::string& root) {
    return TTextCoding(TTextKind::ErrorLog).DecodeLines(ReadFile(root + "/EXCEPT.TXT"));
}

class StationBackupOnScreen : public StationOnScreenEnv {
protected:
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

    // The job list's File menu opened with the mouse, the entry picked with keys;
    // the dialog it opens, once it is active.
    TXDisplay::TWindow OpenFromFileMenu(const char* keys, const std::string& title) {
        const long long pid = program.processId();
        const size_t windows = display.WindowsOf(pid).size();
        display.Click(jobListRect.x + 20, jobListRect.y + 10);
        EXPECT_TRUE(PumpUntil([&] { return display.WindowsOf(pid).size() > windows; })) << "the menu did not open";
        display.Key(std::string(keys) + " Return");
        const TXDisplay::TWindow w = display.WaitForWindow(title);
        EXPECT_NE(w, 0u) << "no window titled " << title;
        EXPECT_TRUE(PumpUntil([&] { return w != 0 && display.Active() == w; })) << title << " is not active";
        return w;
    }

    // The box with this title ("Information", "Fehler"), once it is active;
    // its screenshot is taken. The archive holds the program itself (tens of
    // megabytes): a loaded machine takes its time.
    void BoxTitled(const std::string& title, const std::string& shot) {
        const TXDisplay::TWindow box = display.WaitForWindow(title, kArchivePatienceMs);
        EXPECT_NE(box, 0u) << "no box " << title << " for " << shot;
        EXPECT_TRUE(PumpUntil([&] { return box != 0 && display.Active() == box; })) << title << " is not active";
        std::printf("screenshot: %s\n", Shot(shot).c_str());
    }

    QTemporaryDir disk_;
    std::string panels_;
    std::map<std::string, std::string> original_;  // the panels by name: their bytes
};

TEST_F(StationBackupOnScreen, ACompleteBackupHoldsThePanelsOfALinkedFolderAndTheRestorePutsThemBackThere) {
    ASSERT_GE(original_.size(), 2u) << "the demo has panels";
    // an operator who may restore
    ASSERT_EQ(sim.Command("access 1"), "OK");
    ASSERT_NO_FATAL_FAILURE(StartOnScreen());
    const std::string backupFolder = ResolvePath(BackupDir);
    const auto archives = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backupFolder, ec))
            if (SameText(e.path().extension().string(), ".zip")) out.push_back(e.path().string());
        return out;
    };
    ASSERT_TRUE(archives().empty());

    // Datensicherung: "complete" is the third of what to save; Return starts it
    const TXDisplay::TWindow backup = OpenFromFileMenu(kBackupEntry, "^Datensicherung$");
    ASSERT_NE(backup, 0u);
    display.Key("Down Down");
    std::printf("screenshot: %s\n", Shot("backup_complete_chosen").c_str());
    display.Key("Return");
    BoxTitled("^Information$", "backup_done");
    ASSERT_EQ(archives().size(), 1u);
    const std::string archive = archives().front();
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == backup; }));
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));

    // the archive holds every panel of the linked folder under the installation's name
    {
        TRestoreArchive zip(archive);
        std::vector<std::string> stored;
        for (const TRestoreEntry& e : zip.Entries()) stored.push_back(e.Stored);
        for (const auto& [name, bytes] : original_)
            EXPECT_NE(std::find(stored.begin(), stored.end(), "ldf/" + name), stored.end()) << name;
    }

    // one panel removed, another changed, on the other disk
    const std::string removed = original_.begin()->first, changed = std::next(original_.begin())->first;
    fs::remove(panels_ + "/" + removed);
    WriteFileAtomic(panels_ + "/" + changed, "changed\r\n");

    // Datenrücksicherung: the backup folder is open; the list takes the
    // keyboard, its first file (the one archive) is chosen, then "Starten"
    const TXDisplay::TWindow restore = OpenFromFileMenu(kRestoreEntry, "^Datenr.*cksicherung$");
    ASSERT_NE(restore, 0u);
    display.Key("Tab Home Tab Tab");
    std::printf("screenshot: %s\n", Shot("restore_archive_chosen").c_str());
    display.Key("space");
    // the plan names the files replaced and the entries refused: "Ja, alle"
    ASSERT_TRUE(PumpUntil([&] { return display.Active() != 0 && display.Active() != restore; })) << "no plan";
    std::printf("screenshot: %s\n", Shot("restore_plan").c_str());
    display.Key("a");
    const auto changedBack = [&] { return ReadFile(panels_ + "/" + changed) == original_[changed]; };
    ASSERT_TRUE(PumpUntil(changedBack, kArchivePatienceMs))
        << "the changed panel did not come back";
    // the refused entry is told (the program's link here leads out of the
    // installation), then the result
    BoxTitled("^Fehler$", "restore_refused");
    display.Key("Return");
    BoxTitled("^Information$", "restore_done");
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == restore; }));
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));

    // back in the linked folder, and the link still a link
    EXPECT_TRUE(fs::is_symlink(root + "/ldf"));
    for (const auto& [name, bytes] : original_) EXPECT_EQ(ReadFile(panels_ + "/" + name), bytes) << name;
    ASSERT_NO_FATAL_FAILURE(StopProgram());
}

// --- read-only settings ---------------------------------------------------------------------------

enum class TEnd { Menu, Window };

struct TEndCase {
    const char* what;
    const char* shot;
    TEnd end;
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.what; }

const TEndCase kEnds[] = {
    {"Datei Beenden", "readonly_ini_menu", TEnd::Menu},
    {"the window closed", "readonly_ini_window", TEnd::Window},
};

class StationReadOnlySettingsOnScreen : public StationOnScreenEnv, public ::testing::WithParamInterface<TEndCase> {
protected:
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
    jobList = display.WaitForWindow("^Jobliste$");
    ASSERT_NE(jobList, 0u) << program.readAllStandardError().toStdString();
    // the first write the start tries is refused, and the operator is told in a box
    const TXDisplay::TWindow box = display.WaitForWindow("^Fehler$");
    ASSERT_NE(box, 0u) << "no box told of the refusal";
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == box; }));
    std::printf("screenshot: %s\n", Shot(std::string(GetParam().shot) + "_start").c_str());
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));
    ASSERT_TRUE(display.Geometry(jobList, jobListRect));
    if (GetParam().end == TEnd::Menu) {
        // "Beenden" is the File menu's last entry
        const size_t windows = display.WindowsOf(program.processId()).size();
        display.Click(jobListRect.x + 20, jobListRect.y + 10);
        ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > windows; }))
            << "the menu did not open";
        display.Key("Up Return");
    } else {
        display.Key("alt+F4");
    }
    // the end asks nothing and shows no second box
    ASSERT_TRUE(program.waitForFinished(kPatienceMs)) << "the station did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(Seen(ini), before) << "the settings were written";
    EXPECT_EQ(mode(), 0444);
    // in the error log once, in the station's words
    const std::string log = ErrorLog(root);
    const std::string said = "korvane.ini\" nicht gespeichert: sie ist schreibgesch\xC3\xBCtzt";
    const size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    if (at != std::string::npos) {
        EXPECT_EQ(log.find("korvane.ini", at + said.size()), std::string::npos) << "said again:\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(End, StationReadOnlySettingsOnScreen, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.shot); });

}  // namespace
}  // namespace kv::test
