// The copy that keeps a file's mode and times: read through the one reader,
// written through the one writer.
#include "foundation/classes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "foundation/filewords.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/patience.h"

using namespace kv;

// The copy reads through the one reader: a FIFO in the source's place is
// named at once, never waited on, and a folder is named as a folder.
TEST(Classes, TheCopyNamesWhatIsNoFileInsteadOfWaitingOnIt) {
    ScratchDir dir;
    dir.Write("old.ini", "keep me");
    const std::string fifo = dir.Path("pipe.spf"), folder = dir.Path("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    // Each source is paired with its exact refusal: the FIFO by the project's own kNotRegularFile,
    // the folder by the system's EISDIR.
    const struct {
        std::string source;
        std::string said;
    } cases[] = {{fifo, FileUnreadableText(fifo, kNotRegularFile)}, {folder, FileUnreadableText(folder, EISDIR)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The copy runs on its own thread, so one that blocks on the FIFO shows up as a timeout
        // instead of stopping the test at this call.
        auto copying = std::async(std::launch::async, [&] { return CopyFileKeepDate(c.source, dir.Path("old.ini")); });
        const bool ended = copying.wait_for(std::chrono::milliseconds(kv::test::kPatienceMs)) ==
                           std::future_status::ready;
        if (!ended) {
            // a writer sets the reader free
            const int late = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            copying.wait();
            ::close(late);
        }
        EXPECT_TRUE(ended) << "the copy waited on the FIFO";
        EXPECT_EQ(copying.get(), c.said);
        // The target existed before the copy, so a refused source must neither empty nor replace
        // it.
        EXPECT_EQ(dir.Read("old.ini"), "keep me");
    }
}

TEST(Classes, CopyFileKeepDate) {
    ScratchDir dir;
    const std::string content(10000, 'k');  // more than two blocks
    const std::string src = dir.Write("src.ini", content);
    // The mode is set after the file is written because chmod, unlike file creation, ignores the
    // umask.
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    // utimensat takes the access time first and the modification time second. They differ, so a
    // copy that swapped them would fail, and the half second shows that the part below a second
    // survives.
    const struct timespec when[2] = {{1000000000, 0}, {1234567890, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), when, 0), 0);
    EXPECT_EQ(CopyFileKeepDate(src, dir.Path("copy.ini")), "");
    EXPECT_EQ(dir.Read("copy.ini"), content);
    struct stat st;
    ASSERT_EQ(::stat(dir.Path("copy.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    dir.Write("old.ini", "keep me");
    std::filesystem::create_directories(dir.Path("folder"));
    EXPECT_EQ(CopyFileKeepDate(dir.Path("missing.ini"), dir.Path("old.ini")),
              FileNotFoundText(dir.Path("missing.ini")));
    // The target's folder does not exist, so writing fails. Only the file's name is looked for,
    // which leaves the rest of the message free.
    EXPECT_NE(CopyFileKeepDate(src, dir.Path("no/such/folder/x.ini")).find("x.ini"), std::string::npos);
    EXPECT_EQ(CopyFileKeepDate(dir.Path("folder"), dir.Path("old.ini")), FileUnreadableText(dir.Path("folder"), EISDIR))
        << "a folder cannot be read as a file, and is named as one";
    EXPECT_EQ(dir.Read("old.ini"), "keep me") << "a failed copy leaves the target as it was";
    // Each regular file adds 1 and the folder adds 0: src.ini, copy.ini and old.ini make 3, and a
    // leftover partial file would make it 4.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Root())) files += e.is_regular_file();
    EXPECT_EQ(files, 3) << "no unfinished copy is left behind";
}
