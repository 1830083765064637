// The program as shipped, started as the operator meets it under conditions
// that once kept it from coming up: settings files with bytes no INI file
// holds, files the station reads that are folders or random bytes, a program
// folder it cannot write, a full disk, an error log that is a FIFO. The job
// list comes up every time, what could not be used is named, a signal ends
// the station cleanly, and no file that was there is changed. A signal ends
// it cleanly also while it starts and while it waits at its end.
#include <gtest/gtest.h>

#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "tests/app/stationfixture.h"
#include "tests/app/xstation.h"
#include "tests/foundation/fileseen.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

enum class TCondition { AppendToIni, ReplaceInIni, ReadOnlyFolder, FullDisk, Folder, RandomBytes, Fifo };

struct StartCase {
    const char* name;
    TCondition kind;
    const char* file;      // the file of the condition, in the program's folder
    std::string bytes;     // appended, or what the first line of the section [System] becomes
    const char* named;     // the file the message names; nullptr: no message
    const char* language;  // of the station and the control; nullptr: the demo's
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// What a file was before the start: its bytes, or that it was a folder or a FIFO.
struct TFileState {
    fs::file_type type = fs::file_type::none;
    std::string bytes;
    bool operator==(const TFileState& o) const { return type == o.type && bytes == o.bytes; }
};

std::map<std::string, TFileState> Snapshot(const std::string& folder) {
    std::map<std::string, TFileState> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        TFileState s;
        s.type = it->symlink_status().type();
        if (s.type == fs::file_type::regular) ReadExistingFile(it->path().string(), s.bytes, -1);
        out[it->path().string()] = s;
    }
    return out;
}

std::string Changed(const std::map<std::string, TFileState>& before, const std::map<std::string, TFileState>& after) {
    std::string out;
    for (const auto& [path, state] : before) {
        auto it = after.find(path);
        if (it == after.end()) out += path + " is gone\n";
        else if (!(it->second == state)) out += path + " changed\n";
    }
    return out;
}

// The main window's title in the station's language.
const char* JobListTitle(const char* language) {
    if (!language) return "Jobliste";
    if (std::string(language) == "English") return "Job list";
    if (std::string(language) == "Ceska") return "Seznam zakázek";
    return "Jobliste";
}

// The titles of a box that names a fault (information, warning, error) in
// the station's language.
std::vector<std::string> BoxTitles(const char* language) {
    if (language && std::string(language) == "English") return {"Information", "Warning", "Error"};
    if (language && std::string(language) == "Ceska") return {"Informace", "Varování", "Chyba"};
    return {"Information", "Warnung", "Fehler"};
}

const char* ControlLanguage(const char* language) {
    if (std::string(language) == "English") return "UK";
    if (std::string(language) == "Ceska") return "CZ";
    return "GR";
}

class StationStart : public StationEnv, public ::testing::WithParamInterface<StartCase> {
protected:
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
        if (!fifo.empty()) ::unlink(fifo.c_str());
        StationEnv::TearDown();
        if (!mounted.empty()) fs::remove(mounted);
    }

    // Makes the condition; the folder the program is started from, empty when
    // the condition cannot be made here (reason says why).
    std::string Make(const StartCase& c, std::string& reason) {
        const std::string file = c.file ? root + "/" + c.file : std::string();
        switch (c.kind) {
        case TCondition::AppendToIni: {
            std::string bytes;
            ReadExistingFile(file, bytes, -1);
            WriteFileAtomic(file, bytes + c.bytes);
            return root;
        }
        case TCondition::ReplaceInIni: {
            std::string bytes;
            ReadExistingFile(file, bytes, -1);
            const size_t at = bytes.find("[System]\r\n");
            if (at == std::string::npos) {
                reason = "no [System] section in " + file;
                return {};
            }
            bytes.insert(at + 10, c.bytes);
            WriteFileAtomic(file, bytes);
            return root;
        }
        case TCondition::Folder:
            fs::remove(file);
            fs::create_directory(file);
            return root;
        case TCondition::RandomBytes: WriteFileAtomic(file, RandomBytes(4096, 4096)); return root;
        case TCondition::Fifo:
            fs::remove(file);
            if (::mkfifo(file.c_str(), 0644) != 0) {
                reason = std::string("mkfifo: ") + std::strerror(errno);
                return {};
            }
            fifo = file;
            return root;
        case TCondition::ReadOnlyFolder: {
            // as root a folder without write permission is still written: a
            // read-only view of the folder is what the station cannot write
            const std::string point = root + ".mnt";
            fs::create_directory(point);
            if (::mount(root.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                reason = std::string("a bind mount cannot be made here: ") + std::strerror(errno);
                return {};
            }
            mounted = point;
            if (::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                reason = std::string("the bind mount cannot be made read-only: ") + std::strerror(errno);
                return {};
            }
            return point;
        }
        case TCondition::FullDisk: {
            const std::string point = root + ".mnt";
            fs::create_directory(point);
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
                reason = std::string("a small file system cannot be mounted here: ") + std::strerror(errno);
                return {};
            }
            mounted = point;
            // the installation, then nothing more fits
            for (const auto& e : fs::recursive_directory_iterator(root)) {
                const std::string to = point + e.path().string().substr(root.size());
                const auto type = e.symlink_status().type();
                if (type == fs::file_type::directory) fs::create_directory(to);
                else if (type == fs::file_type::symlink) fs::copy_symlink(e.path(), to);
                else if (type == fs::file_type::regular) fs::copy_file(e.path(), to);
            }
            const int fd = ::open((point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const std::string block(4096, 'x');
            while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
            }
            for (char c = 'y'; fd >= 0 && ::write(fd, &c, 1) > 0;) {
            }
            if (fd >= 0) ::close(fd);
            return point;
        }
        }
        return {};
    }

    QProcess program;
    std::string mounted, fifo;
};

// Under each condition the job list comes up within a minute on a screen of
// its own; where something could not be used, a box names the file (and the
// error log or the terminal says it); a terminating signal, with the box
// still open, ends the station with 0; and every file that was there stays
// as it was.
TEST_P(StationStart, TheJobListComesUpTheFileIsNamedAndNothingIsWrittenOver) {
    const StartCase& c = GetParam();
    TXDisplay display;
    std::string reason;
    ASSERT_TRUE(display.Start(reason)) << reason;
    if (c.language) {
        TMemIniFile ini(root + "/korvane.ini");
        ini.WriteString("System", "Language", c.language);
        ini.UpdateFile();
        ASSERT_EQ(sim.Command(std::string("lang ") + ControlLanguage(c.language)).substr(0, 2), "OK");
    }
    std::string iniBefore;
    ReadExistingFile(root + "/korvane.ini", iniBefore, -1);
    const std::string folder = Make(c, reason);
    if (folder.empty()) GTEST_SKIP() << reason;
    // the file of the condition, or every file of a folder the station cannot
    // write (the simulated control's own log aside)
    auto tableFiles = [&] {
        auto all = Snapshot(folder);
        std::map<std::string, TFileState> out;
        for (auto& [path, state] : all)
            if (c.file ? path == folder + "/" + c.file : fs::path(path).filename() != "controlsim.log")
                out[path] = state;
        return out;
    };
    const auto before = tableFiles();
    ASSERT_FALSE(before.empty());

    auto env = display.Environment();
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(folder + "/korvane"));
    ASSERT_TRUE(program.waitForStarted(kPatienceMs));
    const std::string title = std::string("^") + JobListTitle(c.language) + "$";
    const TXDisplay::TWindow window = display.WaitForWindow(title);
    if (!window) {
        for (auto w : display.WindowsOf(program.processId())) std::cerr << "window: " << display.Title(w) << "\n";
        if (const char* pngs = std::getenv("KV_PNG_DIR"))
            display.Screenshot(std::string(pngs) + "/start_" + c.name + "_nowindow.png");
    }
    ASSERT_NE(window, 0u) << "no job list\n" << program.readAllStandardError().toStdString();
    std::string said;
    if (c.named) {
        // the box over the job list, titled by its kind in the station's language
        const auto titles = BoxTitles(c.language);
        EXPECT_TRUE(PumpUntil([&] {
            for (auto w : display.WindowsOf(program.processId()))
                if (std::find(titles.begin(), titles.end(), display.Title(w)) != titles.end()) return true;
            return false;
        })) << "no box";
        const std::string file = folder + "/" + c.named;
        ASSERT_TRUE(PumpUntil([&] {
            said += program.readAllStandardError().toStdString();
            // a look at the log, never from a FIFO
            return CountOf(said + test::BytesSeen(folder + "/EXCEPT.TXT"), file) > 0;
        })) << "nothing names " << file << "\n" << said;
    }
    display.Screenshot(root + "/" + c.name + ".png");
    if (const char* pngs = std::getenv("KV_PNG_DIR"))
        display.Screenshot(std::string(pngs) + "/start_" + c.name + ".png");

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program)) << "the signal did not end the station";
    said += program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 0) << said;

    if (c.kind == TCondition::AppendToIni && !c.named) {
        // read, so written back at the end as the station writes its settings:
        // what the file held stays, the end-of-file mark goes
        std::string bytes;
        ASSERT_TRUE(ReadExistingFile(folder + "/korvane.ini", bytes, -1));
        EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
        TMemIniFile was(""), now(folder + "/korvane.ini");
        was.SetText(iniBefore);
        EXPECT_EQ(now.Fault(), "");
        for (const auto& [section, key] : {std::pair{"NC-MODUL", "MASCHINE"}, std::pair{"System", "LangDir"},
                                           std::pair{"System", "Language"}, std::pair{"System", "WaitMSecEnd"}})
            EXPECT_EQ(now.ReadString(section, key, "?"), was.ReadString(section, key, "!")) << section << " " << key;
    } else {
        EXPECT_EQ(Changed(before, tableFiles()), "");
    }
}

std::string StartCaseName(const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; }

const StartCase kStartCases[] = {
    {"IniEndsInEndOfFileMark", TCondition::AppendToIni, "korvane.ini", "\x1A", nullptr, "English"},
    {"IniControlByteInComment", TCondition::ReplaceInIni, "korvane.ini", "; old note\x01\r\n", "korvane.ini", nullptr},
    {"IniEscInValue", TCondition::ReplaceInIni, "korvane.ini", "Remark=\x1B[1m\r\n", "korvane.ini", nullptr},
    {"IniNulAtEnd", TCondition::AppendToIni, "korvane.ini", std::string(1, '\0'), "korvane.ini", nullptr},
    {"ReadOnlyProgramFolder", TCondition::ReadOnlyFolder, nullptr, "", "korvane.ini", nullptr},
    {"FullDisk", TCondition::FullDisk, nullptr, "", "korvane.ini", "English"},
    {"StoreIsFolder", TCondition::Folder, "KORVANE.CFG", "", "KORVANE.CFG", nullptr},
    {"StoreIsRandomBytes", TCondition::RandomBytes, "KORVANE.CFG", "", "KORVANE.CFG", "English"},
    {"LinkSettingsIsFolder", TCondition::Folder, "korvane.DDE", "", "korvane.DDE", nullptr},
    {"LinkSettingsIsRandomBytes", TCondition::RandomBytes, "korvane.DDE", "", "korvane.DDE", nullptr},
    {"LanguageMapIsFolder", TCondition::Folder, "korvane.LNG", "", "korvane.LNG", nullptr},
    {"LanguageMapIsRandomBytes", TCondition::RandomBytes, "korvane.LNG", "", "korvane.LNG", nullptr},
    {"ManualSettingsIsFolder", TCondition::Folder, "MANUELL.INI", "", "MANUELL.INI", nullptr},
    {"ManualSettingsIsRandomBytes", TCondition::RandomBytes, "MANUELL.INI", "", "MANUELL.INI", "Ceska"},
    {"ErrorLogIsFifo", TCondition::Fifo, "EXCEPT.TXT", "", "EXCEPT.TXT", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Conditions, StationStart, ::testing::ValuesIn(kStartCases), StartCaseName);

// A terminating signal ends the program as shipped cleanly from its start to
// the end of its shutdown: during the start-up pause (nothing is made, no
// window), and during the wait at its end (the wait ends at once).
class StationEndSignal : public StationEnv {
protected:
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        // far longer than any test waits
        return {{"WaitMSec", std::to_string(10 * kPatienceMs)}, {"WaitMSecEnd", std::to_string(10 * kPatienceMs)}};
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        StationEnv::TearDown();
    }
    bool Logged(const std::string& text) { return ReadFile(root + "/EXCEPT.TXT").find(text) != std::string::npos; }
    QProcess program;
};

TEST_F(StationEndSignal, DuringTheStartUpPauseItEndsWithoutMakingAnything) {
    ASSERT_TRUE(StartProgram(program));
    ASSERT_TRUE(PumpUntil([&] { return Logged("Start-up pause: ") || program.state() != QProcess::Running; }))
        << program.readAllStandardError().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program)) << "the pause held the end";
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 0) << said;
    EXPECT_EQ(sim.CountLog("OPEN "), 0) << "the station was made";
}

TEST_F(StationEndSignal, DuringTheShutdownWaitASecondSignalEndsItAtOnce) {
    // no pause at the start for this one
    TMemIniFile ini(root + "/korvane.ini");
    ini.WriteString("System", "WaitMSec", "0");
    ini.UpdateFile();
    ASSERT_TRUE(StartProgram(program));
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("OPEN ") > 0; })) << program.readAllStandardError().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return Logged("Shutdown: waiting ") || program.state() != QProcess::Running; }));
    ASSERT_EQ(program.state(), QProcess::Running) << "no wait at the end";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program)) << "the wait held the end";
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 0) << said;
    EXPECT_TRUE(Logged("Shutdown: the wait was ended by a signal"));
    // the settings were still written back
    EXPECT_NE(ReadFile(root + "/korvane.ini").find("[VersionInfo]"), std::string::npos);
}

// The program as shipped under a limit of open files: it raises its own
// limit to the hard one as it starts, and where that stays too low for Qt it
// says so on the terminal and in the error log and ends with a status, never
// with a core.
struct TFileLimit {
    rlim_t soft, hard;
    bool starts;
};

class StationFileLimit : public StationEnv, public ::testing::WithParamInterface<TFileLimit> {
protected:
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        StationEnv::TearDown();
    }
    QProcess program;
};

TEST_P(StationFileLimit, ItStartsOrEndsWithAStatusAndAMessage) {
    const TFileLimit limit = GetParam();
    program.setChildProcessModifier([limit] {
        const rlimit l{limit.soft, limit.hard};
        ::setrlimit(RLIMIT_NOFILE, &l);
    });
    ASSERT_TRUE(StartProgram(program));
    std::string said;
    ASSERT_TRUE(PumpUntil([&] {
        said += program.readAllStandardError().toStdString();
        return sim.CountLog("OPEN ") > 0 || program.state() == QProcess::NotRunning;
    })) << said;
    if (limit.starts) {
        ASSERT_EQ(program.state(), QProcess::Running) << said;
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(Ended(program));
        said += program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(program.exitCode(), 0) << said;
        return;
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning) << said;
    said += program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no core: " << said;
    EXPECT_NE(program.exitCode(), 0) << said;
    const std::string words = "it may open only " + std::to_string(limit.hard) + " files at once";
    EXPECT_NE(said.find(words), std::string::npos) << said;
    EXPECT_NE(ReadFile(root + "/EXCEPT.TXT").find(words), std::string::npos);
    EXPECT_EQ(sim.CountLog("OPEN "), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, StationFileLimit,
                         ::testing::Values(TFileLimit{8, 8, false}, TFileLimit{16, 16, false},
                                           TFileLimit{20, 20, false}, TFileLimit{8, 1024, true},
                                           TFileLimit{16, 1024, true}),
                         [](const auto& info) {
                             return "Soft" + std::to_string(info.param.soft) + "Hard" + std::to_string(info.param.hard);
                         });

}  // namespace
}  // namespace kv::test
