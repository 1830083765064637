// The one reader: what is at a name is judged before a byte is read.
#include "foundation/filereader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "foundation/filewords.h"
#include "foundation/refusedfiles.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/readasmode.h"

using namespace kv;

// Only nothing at the name is a missing file. A name that is no file to read
// (a device, a FIFO, a folder, a file nobody may read) is said so at once,
// without waiting on the FIFO or reading the device for ever, and recorded as
// refused at load, so that no writer replaces what it could not read.
TEST(FileReader, ANameThatIsNoFileToReadIsSaidAndRecordedNeverMissing) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.Path("folder"));
    const std::string locked = dir.Write("locked", "abc");
    ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
    const struct {
        const char* what;
        std::string path;
        int code;
    } cases[] = {
        {"a device", "/dev/zero", kNotRegularFile},
        {"a FIFO", dir.Path("pipe"), kNotRegularFile},
        {"a folder", dir.Path("folder"), EISDIR},
        {"no read permission", locked, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TReadAsMode asMode;
        ASSERT_TRUE(asMode.Ok()) << "root's override of the modes stays here";
        std::string bytes = "untouched";
        try {
            ReadExistingFile(c.path, bytes, -1);
            ADD_FAILURE() << "read";
        } catch (const EFileUnreadable& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Message(), FileUnreadableText(c.path, c.code));
        }
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(RefusedAtLoad(RefusedFileKey(c.path)), FileUnreadableText(c.path, c.code));
        ForgetRefusedFile(c.path);
    }
    std::string bytes = "untouched";
    EXPECT_FALSE(ReadExistingFile(dir.Path("gone"), bytes, -1));
    EXPECT_EQ(RefusedAtLoad(RefusedFileKey(dir.Path("gone"))), "");
    EXPECT_TRUE(ReadExistingFile(dir.Write("file", "abc"), bytes, -1));
    EXPECT_EQ(bytes, "abc");
}

// A file above its kind's limit is refused before it is read, and recorded.
TEST(FileReader, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    ScratchDir dir;
    const std::string big = dir.Write("big", std::string(101, 'x'));
    std::string bytes;
    EXPECT_TRUE(ReadExistingFile(big, bytes, 101));
    try {
        ReadExistingFile(big, bytes, 100);
        ADD_FAILURE() << "read";
    } catch (const EFileTooLarge& e) {
        EXPECT_EQ(e.Message(), FileTooLargeText(big, 101));
    }
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(RefusedAtLoad(RefusedFileKey(big)), FileTooLargeText(big, 101));
    ForgetRefusedFile(big);
}
