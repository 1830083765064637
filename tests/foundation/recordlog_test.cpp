// Records appended a whole line at a time: a write that stops half way (a
// file size limit, a full tmpfs) leaves the file ending with its last whole
// line, the lines not written are said and can follow later, and a record
// never continues a line left open.
#include "foundation/recordlog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "foundation/classes.h"
#include "tests/foundation/fulldisk.h"

using namespace kv;

namespace {

std::string Read(const std::string& path) {
    std::string bytes;
    ReadFileBytes(path, bytes);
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
