// The error log "EXCEPT.TXT": whole lines appended, never waiting, never
// throwing; a log that stops taking lines is told once.
#include "foundation/exceptlog.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "tests/foundation/descriptors.h"
#include "tests/foundation/fulldisk.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/patience.h"

using namespace kv;

TEST(ExceptLog, ExceptLogAppendsAndNeverTruncates) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    dir.Write("EXCEPT.TXT", "old line\r\n");
    WriteExceptLog("first");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 25; ++i) WriteExceptLog("Maß");
        });
    for (auto& w : writers) w.join();
    std::string log = dir.Read("EXCEPT.TXT");
    EXPECT_EQ(log.rfind("old line\r\n", 0), 0u);
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 102u);
    size_t second = log.find("\r\n") + 2;
    std::string first = log.substr(second, log.find("\r\n", second) - second);
    EXPECT_NE(first.find("/first"), std::string::npos) << first;
    // short date, blank, long time as the desktop shows it (no time zone), "/", text
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\S.* \d{1,2}[:.]\d{2}[:.]\d{2}( ?[AaPp]\.?[Mm]\.?)?/first)")))
        << first;
    EXPECT_NE(log.find("/Ma\xdf\r\n"), std::string::npos);  // Windows-1252 on disk

    // a missing log is created; an unwritable program folder falls back
    std::remove(dir.Path("EXCEPT.TXT").c_str());
    WriteExceptLog("new");
    EXPECT_TRUE(FileExists(dir.Path("EXCEPT.TXT")));
    std::string blocker = dir.Write("bin", "not a folder");
    SetExeFileName(blocker + "/korvane");
    SetExceptLogFallbackFolder(dir.Path("data"));
    mkdir(dir.Path("data").c_str(), 0700);
    WriteExceptLog("elsewhere");
    EXPECT_NE(dir.Read("data/EXCEPT.TXT").find("/elsewhere"), std::string::npos);
    SetExceptLogFallbackFolder("");
    SetExeFileName("");
}

// A line that no file takes goes to the terminal with the reason, and the
// caller goes on: the log is written from timers, slots and destructors.
TEST(ExceptLog, ExceptLogThatNoFileTakesGoesToTheTerminalAndNeverThrows) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string exe, fallback;
        bool noDescriptors;
        int reason;  // errno
    };
    const std::string blocker = dir.Write("bin", "not a folder");
    const Case cases[] = {
        {"a program folder that is a file, no fallback", blocker + "/korvane", "", false, ENOTDIR},
        {"a missing program folder and a missing fallback", "/nonexistent-kv-log/bin/korvane",
         "/nonexistent-kv-log/data", false, ENOENT},
        {"no descriptor left", dir.Path("korvane"), "", true, EMFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetExeFileName(c.exe);
        SetExceptLogFallbackFolder(c.fallback);
        testing::internal::CaptureStderr();
        std::optional<kv::test::OutOfDescriptors> out;
        if (c.noDescriptors) {
            out.emplace(8);
            ASSERT_TRUE(out->ok());
        }
        EXPECT_NO_THROW(WriteExceptLog("Ma\xC3\x9F lost"));
        if (out) {
            ASSERT_TRUE(out->Give());
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // the refusal once, in the station's words (here the built-in ones)
        EXPECT_NE(said.find(" cannot be written (" + SystemErrorText(c.reason) + "): "), std::string::npos) << said;
        EXPECT_NE(said.find("/Ma\xC3\x9F lost\n"), std::string::npos) << said;  // the time stamp, then the text
    }
    SetExceptLogFallbackFolder("");
    SetExeFileName("");
    EXPECT_FALSE(FileExists(dir.Path("EXCEPT.TXT")));
}

TEST(ExceptLog, ExceptLogNeverWritesADrivePathIntoTheWorkingFolder) {
    ScratchDir dir;
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    SetExeFileName("C:\\K\\BIN\\P.EXE");
    testing::internal::CaptureStderr();
    WriteExceptLog("x");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" cannot be written ("), std::string::npos);
    SetExeFileName("");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
}

// The error log is a record like the production log: a line cut by a full
// disk is taken back (it goes to the terminal), and the next line never
// continues a cut one, nor a line left open in the file.
TEST(ExceptLog, ExceptLogKeepsWholeLinesWhateverTheDiskTakes) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    struct Case {
        const char* what;
        std::string before;  // the log's bytes before the cut line
        off_t room;          // bytes the file may grow by
    };
    const std::string ended = "15.12.2026 10:00:00/an earlier line\r\n";
    const Case cases[] = {
        {"a disk that takes part of the line", ended, 12},
        {"a disk that takes the line's first byte only", ended, 1},
        {"a log left inside a line", "15.12.2026 10:00:00/cut by hand", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir.Write("EXCEPT.TXT", c.before);
        testing::internal::CaptureStderr();
        {
            kv::test::FileSizeLimit limit(off_t(c.before.size()) + c.room);
            ASSERT_TRUE(limit.ok());
            WriteExceptLog("a line longer than the room the disk has left");
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // (the captured terminal is a file under the same limit: only its head is there)
        EXPECT_EQ(said.rfind("The error log ", 0), 0u) << said;
        EXPECT_EQ(dir.Read("EXCEPT.TXT"), c.before) << "a cut line stayed in the log";
        WriteExceptLog("the next line");
        const std::string after = dir.Read("EXCEPT.TXT");
        const std::string head = c.before.ends_with("\n") ? c.before : c.before + "\r\n";
        ASSERT_EQ(after.substr(0, head.size()), head);
        const std::string next = after.substr(head.size());
        EXPECT_TRUE(std::regex_match(next, std::regex("[^\r\n]+/the next line\r\n"))) << next;
    }
    SetExeFileName("");
}

// The log never waits: an EXCEPT.TXT that is no regular file (a FIFO nobody
// reads, a FIFO someone holds open, a device) takes no line; the line goes to
// the terminal with why, and the writer goes on at once.
TEST(ExceptLog, ExceptLogThatIsNoRegularFileTakesNoLineAndNeverWaits) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const std::string log = dir.Path("EXCEPT.TXT");
    struct Case {
        const char* what;
        bool fifo, reader;
    };
    const Case cases[] = {
        {"a FIFO nobody reads", true, false},
        {"a FIFO someone holds open to read", true, true},
        {"a link to a device", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        WriteExceptLog("a regular file takes lines");  // each case a log that stops anew
        std::filesystem::remove(log);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0) << std::strerror(errno);
        } else {
            // a device node of the test's own, never a system device
            const std::string node = dir.Path("node");
            std::filesystem::remove(node);
            if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) continue;  // needs the rights of root
            std::filesystem::create_symlink("node", log);
        }
        const int reader = c.reader ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        testing::internal::CaptureStderr();
        auto writing = std::async(std::launch::async, [] { WriteExceptLog("Ma\xC3\x9F waits for nobody"); });
        const bool ended = writing.wait_for(std::chrono::milliseconds(kv::test::kPatienceMs)) ==
                           std::future_status::ready;
        if (!ended) {
            // a reader sets the writer free
            const int late = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
            writing.wait();
            ::close(late);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended) << "the log waited";
        EXPECT_NE(said.find(ExceptLogNotWrittenText(log, SystemErrorText(kNotRegularFile))), std::string::npos) << said;
        EXPECT_NE(said.find("/Ma\xC3\x9F waits for nobody\n"), std::string::npos) << said;
        if (reader >= 0) {
            char b;
            EXPECT_LE(::read(reader, &b, 1), 0) << "a line went into the FIFO";
            ::close(reader);
        }
        std::string file, why;
        EXPECT_TRUE(ExceptLogProblem(file, why));
        EXPECT_EQ(file, log);
        EXPECT_EQ(why, SystemErrorText(kNotRegularFile));
        EXPECT_FALSE(ExceptLogProblem(file, why)) << "told once";
    }
    std::filesystem::remove(log);
    WriteExceptLog("a regular file again");
    std::string file, why;
    EXPECT_FALSE(ExceptLogProblem(file, why)) << file << ": " << why;
    SetExeFileName("");
}

// A log that stops taking lines, at any time (a link that leads out of its
// folder, a file nobody may write): the operator is told once, in the
// station's words, the refusal goes to the terminal once, and every line after
// it goes there as it is, without an English frame.
static int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(ExceptLog, ALogThatStopsIsToldOnceInTheStationsWords) {
    ScratchDir dir;
    SetExeFileName(dir.Path("inst/korvane"));
    std::filesystem::create_directories(dir.Path("inst"));
    const std::string log = dir.Path("inst/EXCEPT.TXT");
    const TGetStringFunc saved = SetGetStringFunc([](std::string_view key) -> std::string {
        if (key == "except_log_%s_not_written_%s") return "~Protokoll %s: %s~";
        if (key == "os_error_link_refused") return "~Verknuepfung~";
        if (key == "file_read_only") return "~schreibgeschuetzt~";
        return std::string(key);
    });
    std::vector<std::string> told;
    SetExceptLogRefusalHook([&](const std::string& text) { told.push_back(text); });
    WriteExceptLog("taken");
    EXPECT_TRUE(told.empty());
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a link that leads out of the folder", [&] { std::filesystem::create_symlink(dir.Path("outside.txt"), log); },
         "~Verknuepfung~"},
        {"a file nobody may write",
         [&] {
             WriteFileAtomic(log, "old\r\n");
             ::chmod(log.c_str(), 0444);
         },
         "~schreibgeschuetzt~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        std::filesystem::remove(log);
        WriteExceptLog("taken again");
        std::filesystem::remove(log);
        c.make();
        testing::internal::CaptureStderr();
        WriteExceptLog("second");
        WriteExceptLog("third");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string refusal = "~Protokoll " + log + ": " + c.reason + "~";
        ASSERT_EQ(told.size(), 1u) << "told once";
        EXPECT_EQ(told.front(), refusal);
        EXPECT_EQ(Occurrences(said, refusal), 1) << said;
        EXPECT_EQ(Occurrences(said, "/second\n"), 1) << said;
        EXPECT_EQ(Occurrences(said, "/third\n"), 1) << said;
        EXPECT_EQ(said.find("Cannot"), std::string::npos) << said;
        std::string file, why;
        EXPECT_FALSE(ExceptLogProblem(file, why)) << "the operator was told already";
        EXPECT_FALSE(std::filesystem::exists(dir.Path("outside.txt")));
    }
    std::filesystem::remove(log);
    SetExceptLogRefusalHook(nullptr);
    SetGetStringFunc(saved);
    SetExeFileName("");
}

namespace {
// Writes the log's last line as a static destructor does at the very end of
// the program, after Qt's own statics are gone.
struct TLastLine {
    ~TLastLine() { WriteExceptLog("the last line"); }
};

// A program's life in short: a line while its application object exists, one
// after, and the last at its end.
[[noreturn]] void WriteAroundTheApplication(const std::string& exe) {
    SetExeFileName(exe);
    static TLastLine last;
    {
        int argc = 1;
        char name[] = "korvane";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        PrepareExceptLog();
        WriteExceptLog("with the application");
    }
    WriteExceptLog("after the application");
    std::exit(0);
}
}  // namespace

// Lines written once the application object is gone (static destructors at
// the end of the program) run no Qt and keep the locale's date and time as
// the lines before them.
TEST(ExceptLogDeathTest, TheLogsLastLinesRunNoQtAfterTheApplication) {
    // a program of its own: Qt's statics are made after the last line's object
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // the child runs this test anew: it takes the parent's folder
    const char* given = std::getenv("KV_LAST_LINE_DIR");
    std::optional<ScratchDir> dir;
    if (!given) {
        dir.emplace();
        ::setenv("KV_LAST_LINE_DIR", dir->Root().c_str(), 1);
    }
    const std::string folder = given ? given : dir->Root();
    EXPECT_EXIT(WriteAroundTheApplication(folder + "/korvane"), ::testing::ExitedWithCode(0), "");
    ::unsetenv("KV_LAST_LINE_DIR");
    std::string text;
    ReadExistingFile(folder + "/EXCEPT.TXT", text, -1);
    std::vector<std::string> stamps;
    for (const char* line : {"/with the application\r\n", "/after the application\r\n", "/the last line\r\n"}) {
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        const size_t start = text.rfind('\n', at);
        stamps.push_back(
            text.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1)));
    }
    // the same shape: digits may differ, the rest not
    auto shape = [](std::string s) {
        for (char& c : s)
            if (c >= '0' && c <= '9') c = '9';
        return s;
    };
    EXPECT_EQ(shape(stamps[1]), shape(stamps[0]));
    EXPECT_EQ(shape(stamps[2]), shape(stamps[0]));
}
