// The record of files refused at load: a file is known by its place, however
// it is spelt, and each one a writer left as it was is said once at the end.
#include "foundation/refusedfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;

TEST(RefusedFiles, AFileIsKnownByItsPlaceWhateverItsSpelling) {
    ClearRefusedFiles();
    ScratchDir dir;
    const std::string file = dir.Write("sub/job.kvj", "x");
    ASSERT_EQ(::symlink("sub/job.kvj", dir.Path("alias.kvj").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.Path("folder").c_str()), 0);
    RecordRefusedFile(file, "damaged");
    EXPECT_TRUE(AnyRefusedFiles());
    const struct {
        const char* what;
        std::string path;
    } spellings[] = {
        {"as recorded", file},
        {"through a parent step", dir.Path("sub/../sub/job.kvj")},
        {"through a link to it", dir.Path("alias.kvj")},
        {"through a link to its folder", dir.Path("folder/job.kvj")},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(RefusedAtLoad(RefusedFileKey(s.path)), "damaged");
    }
    EXPECT_EQ(RefusedAtLoad(RefusedFileKey(dir.Path("sub/other.kvj"))), "");
    // a name with nothing at it is known by its folder's place
    RecordRefusedFile(dir.Path("folder/gone.kvj"), "gone");
    EXPECT_EQ(RefusedAtLoad(RefusedFileKey(dir.Path("sub/gone.kvj"))), "gone");
    ForgetRefusedFile(dir.Path("alias.kvj"));
    EXPECT_EQ(RefusedAtLoad(RefusedFileKey(file)), "");
    ForgetRefusedFile(dir.Path("sub/gone.kvj"));
    EXPECT_FALSE(AnyRefusedFiles());
}

TEST(RefusedFiles, EachFileAWriterKeptIsSaidOnceAtTheEnd) {
    ClearRefusedFiles();
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const std::string kept = dir.Write("kept.ini", "x"), other = dir.Write("other.ini", "y");
    RecordRefusedFile(kept, "damaged");
    RecordRefusedFile(other, "damaged");
    NoteRefusedFileKept(RefusedFileKey(kept));
    const std::vector<std::string> said = SayRefusedFilesKept();
    ASSERT_EQ(said.size(), 1u) << "only the file a writer left as it was";
    EXPECT_EQ(said[0], RefusedFileKeptText(kept));
    EXPECT_TRUE(SayRefusedFilesKept().empty()) << "said once";
    EXPECT_NE(dir.Read("EXCEPT.TXT").find(said[0]), std::string::npos) << "and in the error log";
    SetExeFileName("");
    ClearRefusedFiles();
}
