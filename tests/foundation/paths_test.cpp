// File names as the station spells them, and what is at a name.
#include "foundation/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/foundation/ini_test_util.h"

using namespace kv;

// The separator used for joining follows the base, not the name: "D:\data" joins with a backslash,
// "/data" with a slash. The name itself is not rewritten, so "conf\main.ini" under "/k/bin" keeps
// its own backslash.
TEST(Paths, PathRules) {
    struct Case {
        const char* what;
        const char* path;
        const char* base;
        const char* absolute;
    } cases[] = {
        {"relative joins the Windows base", "lang", "D:\\data", "D:\\data\\lang"},
        {"drive path stays", "C:\\x", "D:\\data", "C:\\x"},
        {"relative joins the Linux base", "lang/de.txt", "/data", "/data/lang/de.txt"},
        {"stored backslash folder", "conf\\main.ini", "/k/bin", "/k/bin/conf\\main.ini"},
        {"Linux absolute stays", "/etc/x", "/data", "/etc/x"},
        {"leading backslash stays", "\\x", "/data", "\\x"},
        {"base with separator", "x", "/data/", "/data/x"},
        {"empty base keeps the path", "x", "", "x"},
        {"empty name gives the folder", "", "/data", "/data/"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MakeAbsolutePath(c.path, c.base), c.absolute);
    }
    // An empty name counts as not relative, although MakeAbsolutePath above still answers it with
    // the folder and a separator. "c:a" is not relative either: the drive prefix alone decides,
    // without a separator after it.
    EXPECT_TRUE(IsRelativePath("a\\b"));
    EXPECT_FALSE(IsRelativePath(""));
    EXPECT_FALSE(IsRelativePath("/a"));
    EXPECT_FALSE(IsRelativePath("\\a"));
    EXPECT_FALSE(IsRelativePath("c:a"));

    // The base is compared without regard to case and goes together with its separator, but it has
    // to end at a whole component: "/database" is not below "/data" and comes back unchanged.
    EXPECT_EQ(MakeRelativePath("D:\\DATA\\lang\\x", "d:\\data"), "lang\\x");
    EXPECT_EQ(MakeRelativePath("/data/lang", "/data"), "lang");
    EXPECT_EQ(MakeRelativePath("/database", "/data"), "/database");
    EXPECT_EQ(MakeRelativePath("/data/x", ""), "/data/x");
    EXPECT_EQ(ChangeFilePath("C:\\a\\b.txt", "/out"), "/out/b.txt");
    EXPECT_EQ(ChangeFilePath("b.txt", ""), "b.txt");

    EXPECT_EQ(ExtractFileDir("C:\\K\\BIN\\P.EXE"), "C:\\K\\BIN");
    // The root folder keeps its slash, where other folders come back without a trailing separator.
    EXPECT_EQ(ExtractFileDir("/prog"), "/");
    EXPECT_EQ(ExtractFileName("a/b\\c.ini"), "c.ini");
    EXPECT_EQ(ChangeFileExt("/k/bin/korvane", ".INI"), "/k/bin/korvane.INI");
    // Only a dot after the last separator starts an extension; the one in the folder "a.b" must
    // survive.
    EXPECT_EQ(ChangeFileExt("a.b/c.exe", ".INI"), "a.b/c.INI");
    EXPECT_EQ(DefaultExtension("deutsch", "TXT"), "deutsch.TXT");
    EXPECT_EQ(DefaultExtension("deutsch.lng", "TXT"), "deutsch.lng");
    EXPECT_EQ(DefaultExtension("", "TXT"), "");
}

// A two-character name gets a separator only when it is a drive: "C:" becomes "C:\", "ab" stays as
// it is, while the longer "abc" becomes "abc/".
TEST(Paths, IncludeTrailingBackslash) {
    struct Case {
        const char* folder;
        const char* result;
    } cases[] = {
        {"C:", "C:\\"},
        {"C:\\data", "C:\\data\\"},
        {"C:\\", "C:\\"},
        {"/data", "/data/"},
        {"/data/", "/data/"},
        {"abc", "abc/"},
        {"ab", "ab"},
        {"\\", "\\"},
        {"", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(IncludeTrailingBackslash(c.folder), c.result);
    }
}

TEST(Paths, ResolvePathFindsNamesWithoutRegardToCase) {
    ScratchDir dir;
    dir.Write("Conf/Main.Ini", "x");
    EXPECT_EQ(ResolvePath(dir.Root() + "/conf/MAIN.INI"), dir.Root() + "/Conf/Main.Ini");
    // Backslashes are taken as separators here and come back as slashes; the drive path further
    // down is not looked up and keeps its backslash.
    EXPECT_EQ(ResolvePath(dir.Root() + "\\CONF\\main.ini"), dir.Root() + "/Conf/Main.Ini");
    // a new file keeps the caller's spelling, in the existing folder's spelling
    EXPECT_EQ(ResolvePath(dir.Root() + "/CONF/New.ini"), dir.Root() + "/Conf/New.ini");
    EXPECT_EQ(ResolvePath(dir.Root() + "/none/x"), dir.Root() + "/none/x");
    EXPECT_TRUE(FileExistsResolved(dir.Root() + "/conf/main.ini"));
    EXPECT_EQ(ResolvePath("C:\\x"), "C:\\x");
}

// Where a link leads, as the link spells it, whether or not anything is there.
TEST(Paths, LinkTargetIsWhatTheLinkSpells) {
    ScratchDir dir;
    const std::string file = dir.Write("file", "x");
    // symlink takes the target's text first and the link's name second. The relative "file" is
    // stored as written, so LinkTarget must return it without putting the folder in front.
    ASSERT_EQ(::symlink("file", dir.Path("near").c_str()), 0);
    ASSERT_EQ(::symlink(dir.Path("gone/nothing").c_str(), dir.Path("dangling").c_str()), 0);
    const struct {
        const char* what;
        std::string path, target;
    } cases[] = {
        {"a link beside its target", dir.Path("near"), "file"},
        {"a link to nothing", dir.Path("dangling"), dir.Path("gone/nothing")},
        {"a file", file, ""},
        {"nothing", dir.Path("none"), ""},
    };
    // A plain file and a missing name both give an empty text, so this result alone does not tell
    // them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinkTarget(c.path), c.target);
    }
}
