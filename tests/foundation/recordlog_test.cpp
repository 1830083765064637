// Records appended a whole line at a time: a write that stops half way (a
// file size limit, a full tmpfs) leaves the file ending with its last whole
// line, the lines not written are said and can follow later, and a record
// never continues a line left open.
#include "foundation/recordlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>

#include "foundation/classes.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "tests/foundation/fulldisk.h"
#include "tests/foundation/patience.h"

using namespace kv;

namespace {

std::string Read(const std::string& path) {
    std::string bytes;
    ReadExistingFile(path, bytes, -1);
    return bytes;
}

std::string Lines(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += lines[i] + "\r\n";
    return out;
}

// Lines as long as the production log's (more than the 136 bytes the full
// disk of the report had left).
const std::vector<std::string> kRecords = {
    "01.02.2026 10:00:01,1,/home/station/korvane/ldf/Meier/Kueche 2026/Unterschrank links 600.LDF,600,000,400,000,"
    "19,000,0,000,0,000,0,000,0,1,1,Unterschrank mit Schubkasten",
    "01.02.2026 10:03:12,1,/home/station/korvane/ldf/Meier/Kueche 2026/Unterschrank rechts 800.LDF,800,000,300,000,"
    "19,000,0,000,0,000,0,000,0,0,1,Unterschrank mit Tuer",
    "01.02.2026 10:07:40,3,/home/station/korvane/ldf/Meier/Kueche 2026/Haengeschrank 450.LDF,450,000,450,000,"
    "16,000,0,000,0,000,0,000,1,0,0,Haengeschrank",
};

}  // namespace

// How far the file may grow, in bytes after what it holds; each row says how
// many of the three records fit whole.
// A log looked at for the lines of a record after a crash: how many of them,
// the first on, it holds; a missing log holds none and is not made by looking
// (its folder entry is synced only when a line makes it), a folder holds none.
TEST(RecordLog, ALookForLinesHeldCountsThemAndMakesNoLog) {
    QTemporaryDir dir;
    const std::string log = dir.path().toStdString() + "/production.log";
    const std::vector<std::string> lines = {"part 7 A", "part 7 B", "part 7 C"};
    EXPECT_EQ(LinesHeldFrom(log, 0, lines), 0u);
    EXPECT_FALSE(std::filesystem::exists(log)) << "looking made the log";
    EXPECT_EQ(LinesHeldFrom(dir.path().toStdString(), 0, lines), 0u);
    ASSERT_EQ(AppendWholeLines(log, {"earlier", lines[0], lines[1]}).Written, 3u);
    EXPECT_EQ(LinesHeldFrom(log, 9, lines), 2u);   // right at the offset
    EXPECT_EQ(LinesHeldFrom(log, 0, lines), 2u);   // at a line start further on
    EXPECT_EQ(LinesHeldFrom(log, -1, lines), 2u);  // in the file's last bytes
    EXPECT_EQ(LinesHeldFrom(log, 0, {lines[1]}), 1u);
    EXPECT_EQ(LinesHeldFrom(log, 0, {lines[2]}), 0u);
}

TEST(RecordLog, ALineIsWrittenWholeOrNotAtAll) {
    const std::string before = "earlier record\r\n";
    const size_t one = kRecords[0].size() + 2, two = one + kRecords[1].size() + 2;
    struct Case { const char* what; size_t room; size_t written; };
    const Case cases[] = {
        {"the first line cut", 10, 0},
        {"nothing fits", 0, 0},
        {"the second line cut", one + 136, 1},
        {"two fit exactly", two, 2},
        {"the line end of the third cut", two + kRecords[2].size() + 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string log = dir.path().toStdString() + "/production.log";
        WriteFileAtomic(log, before);
        TAppendResult r;
        {
            test::FileSizeLimit limit(off_t(before.size() + c.room));
            ASSERT_TRUE(limit.ok());
            r = AppendWholeLines(log, kRecords);
        }
        EXPECT_EQ(r.Written, c.written);
        EXPECT_EQ(r.Error, std::strerror(EFBIG));
        EXPECT_EQ(Read(log), before + Lines(kRecords, 0, c.written)) << "the file ends with its last whole line";
        // Room again: the rest follows in order.
        const std::vector<std::string> rest(kRecords.begin() + std::ptrdiff_t(r.Written), kRecords.end());
        const TAppendResult again = AppendWholeLines(log, rest);
        EXPECT_EQ(again.Written, rest.size());
        EXPECT_EQ(again.Error, "");
        EXPECT_EQ(Read(log), before + Lines(kRecords, 0, kRecords.size()));
    }
}

TEST(RecordLog, ARecordNeverContinuesALineLeftOpen) {
    struct Case { const char* what; const char* before; const char* after; };
    const Case cases[] = {
        {"a line cut by an older program", "whole\r\ncut sho", "whole\r\ncut sho\r\nnew\r\n"},
        {"a line ended by LF alone", "whole\n", "whole\nnew\r\n"},
        {"a line end cut after its CR", "whole\r", "whole\r\nnew\r\n"},
        {"an empty file", "", "new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string log = dir.path().toStdString() + "/production.log";
        WriteFileAtomic(log, c.before);
        EXPECT_EQ(AppendWholeLines(log, {"new"}).Written, 1u);
        EXPECT_EQ(Read(log), c.after);
    }
    QTemporaryDir dir;
    const std::string fresh = dir.path().toStdString() + "/new.log";
    EXPECT_EQ(AppendWholeLines(fresh, {"first"}).Written, 1u) << "a missing file is made";
    EXPECT_EQ(Read(fresh), "first\r\n");
}

TEST(RecordLog, AFileThatCannotBeOpenedTakesNoLineAndSaysWhy) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    struct Case { const char* what; std::string path; int err; };
    const Case cases[] = {
        {"a folder of that name", folder, EISDIR},
        {"a folder that is missing", folder + "/missing/production.log", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TAppendResult r = AppendWholeLines(c.path, kRecords);
        EXPECT_EQ(r.Written, 0u);
        EXPECT_EQ(r.Error, std::strerror(c.err));
    }
}

// The disk as the station met it: a tmpfs whose last free bytes are the 136
// left in the log's last page.
TEST(RecordLog, AFullFileSystemCutsNoLine) {
    QTemporaryDir dir;
    const std::string mount = dir.path().toStdString();
    test::SmallTmpfs fs(mount);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    const std::string log = mount + "/production.log";
    const std::string before(4096 - 136 - 2, 'x');
    WriteFileAtomic(log, before + "\r\n");
    ASSERT_TRUE(fs.Fill());
    for (size_t part = 0; part < 2; ++part) {
        const TAppendResult r = AppendWholeLines(log, std::vector<std::string>(kRecords.begin(), kRecords.begin() + std::ptrdiff_t(part + 1)));
        EXPECT_EQ(r.Written, 0u);
        EXPECT_EQ(r.Error, std::strerror(ENOSPC));
        EXPECT_EQ(Read(log), before + "\r\n");
    }
    ASSERT_TRUE(fs.GiveBack());
    EXPECT_EQ(AppendWholeLines(log, kRecords).Written, kRecords.size());
    EXPECT_EQ(Read(log), before + "\r\n" + Lines(kRecords, 0, kRecords.size()));
}

// --- both logs through the one path -------------------------------------------------------------

namespace {

// The two logs the station appends records to: the error log (a stamped
// line, written at once, never synced) and the production log (through its
// writer thread). Each answers whether its line went into the file.
struct TLogKind {
    const char* what;
    bool (*append)(const std::string& folder, const std::string& line);
    const char* file;
};

const TLogKind kLogs[] = {
    {"the error log",
     [](const std::string& folder, const std::string& line) {
         SetExeFileName(folder + "/korvane");
         const std::string before = Read(folder + "/EXCEPT.TXT");
         WriteExceptLog(line);
         SetExeFileName("");
         return Read(folder + "/EXCEPT.TXT").size() > before.size();
     },
     "EXCEPT.TXT"},
    {"the production log",
     [](const std::string& folder, const std::string& line) {
         TRecordWriter writer(folder + "/production.log");
         writer.Add(line);
         return writer.Close().empty();
     },
     "production.log"},
};

// Waits for the condition (a net for a writer that hangs, never a pace).
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// However the file was left (a line end cut behind its CR, a line ended by LF
// alone, a line cut in its middle, a full disk), both logs end it the same
// way through the one append: a record starts on a line of its own, never
// after a doubled CR, and a line the disk does not take leaves the file as it was.
TEST(RecordLog, BothLogsTreatEachCutStateAlike) {
    struct Case {
        const char* what;
        std::string before;
        std::string closing;  // what ends the file before the record; nullptr-like "-": no record
        off_t room = -1;      // bytes the disk takes after what the file holds; -1: no limit
    };
    const Case cases[] = {
        {"a file cut behind its CR", "earlier\r", "\n"},
        {"a file ending in LF alone", "earlier\n", ""},
        {"a file cut in its middle", "earl", "\r\n"},
        {"a file ending whole", "earlier\r\n", ""},
        {"an empty file", "", ""},
        {"a full disk", "earlier\r\n", "", 3},
        {"a full disk behind a CR", "earlier\r", "", 1},
    };
    for (const TLogKind& log : kLogs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(log.what) + ", " + c.what);
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString();
            const std::string path = folder + "/" + log.file;
            WriteFileAtomic(path, c.before);
            bool taken;
            {
                std::optional<test::FileSizeLimit> limit;
                if (c.room >= 0) limit.emplace(off_t(c.before.size()) + c.room);
                taken = log.append(folder, "the record");
            }
            const std::string now = Read(path);
            if (c.room >= 0) {
                EXPECT_FALSE(taken);
                EXPECT_EQ(now, c.before) << "nothing of a line that did not fit";
                continue;
            }
            EXPECT_TRUE(taken);
            ASSERT_EQ(now.rfind(c.before + c.closing, 0), 0u) << now;
            const std::string added = now.substr(c.before.size() + c.closing.size());
            EXPECT_EQ(added.find('\r'), added.size() - 2) << "one line, ended once: " << added;
            EXPECT_EQ(added.substr(added.size() - 12), "the record\r\n");
            EXPECT_EQ(now.find("\r\r"), std::string::npos) << now;
        }
    }
}

namespace {

// A sync that holds until the test lets it go: a disk as slow as the test likes.
std::mutex g_GateMutex;
std::condition_variable g_GateOpened;
bool g_GateOpen = false;
std::atomic<int> g_SyncsWaiting{0};

int GatedSync(int fd) {
    ++g_SyncsWaiting;
    std::unique_lock<std::mutex> lock(g_GateMutex);
    g_GateOpened.wait(lock, [] { return g_GateOpen; });
    --g_SyncsWaiting;
    return ::fdatasync(fd);
}

void SetGate(bool open) {
    {
        std::lock_guard<std::mutex> lock(g_GateMutex);
        g_GateOpen = open;
    }
    g_GateOpened.notify_all();
}

int FailingSync(int) {
    errno = EIO;
    return -1;
}

}  // namespace

// Whoever adds a line never waits on the disk: with the sync held, lines are
// added and wait; once it goes, every line is in the file, whole and in the
// order added, and the writer tried after each.
TEST(RecordWriter, AddingNeverWaitsForTheDiskAndLinesKeepTheirOrder) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/production.log";
    SetGate(false);
    std::atomic<int> tries{0};
    TRecordWriter writer(path, [&] { ++tries; }, GatedSync);
    writer.Add("line 0");
    ASSERT_TRUE(WaitFor([] { return g_SyncsWaiting == 1; })) << "the writer syncs the first line";
    for (int i = 1; i < 1000; ++i) writer.Add("line " + std::to_string(i));
    EXPECT_EQ(writer.Pending(), 1000u) << "no line counts as written before its sync";
    EXPECT_FALSE(writer.Settled());
    SetGate(true);
    ASSERT_TRUE(WaitFor([&] { return writer.Settled(); }));
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_EQ(writer.Error(), "");
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 3) << "the lines added during a sync go in one batch";
    std::vector<std::string> lines(1000);
    for (int i = 0; i < 1000; ++i) lines[size_t(i)] = "line " + std::to_string(i);
    EXPECT_EQ(Read(path), Lines(lines, 0, lines.size()));
}

// A device that fails to take the lines keeps none of the batch; they wait,
// and what still waits when the writer goes gets one last try there, or is
// handed back.
TEST(RecordWriter, LinesADeviceRefusesWaitAndTheLastTryIsAtTheClose) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/production.log";
    WriteFileAtomic(path, "earlier\r\n");
    {
        TRecordWriter writer(path, {}, FailingSync);
        writer.Add("a");
        writer.Add("b");
        ASSERT_TRUE(WaitFor([&] { return writer.Settled(); }));
        EXPECT_EQ(writer.Pending(), 2u);
        EXPECT_EQ(writer.Error(), std::strerror(EIO));
        EXPECT_EQ(Read(path), "earlier\r\n") << "taken back to where it was";
        EXPECT_EQ(writer.Close(), (std::vector<std::string>{"a", "b"}));
    }
    // lines added and the writer gone at once: all of them are written at the end
    {
        TRecordWriter writer(path);
        for (const std::string& line : kRecords) writer.Add(line);
    }
    EXPECT_EQ(Read(path), "earlier\r\n" + Lines(kRecords, 0, kRecords.size()));
    // a full disk: the lines wait in order and follow once there is room
    {
        TRecordWriter writer(path);
        {
            test::FileSizeLimit limit(off_t(Read(path).size() + 10));
            writer.Add(kRecords[0]);
            ASSERT_TRUE(WaitFor([&] { return writer.Settled(); }));
            writer.Add(kRecords[1]);
            ASSERT_TRUE(WaitFor([&] { return writer.Settled(); }));
            EXPECT_EQ(writer.Pending(), 2u);
            EXPECT_EQ(writer.Error(), std::strerror(EFBIG));
        }
        writer.Retry();
        ASSERT_TRUE(WaitFor([&] { return writer.Settled() && writer.Pending() == 0; }));
    }
    EXPECT_EQ(Read(path), "earlier\r\n" + Lines(kRecords, 0, kRecords.size()) + Lines(kRecords, 0, 2));
}
