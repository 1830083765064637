// The one writer decides what may be replaced: only a regular file; a link
// only to a regular file of the station's user inside the folder written,
// never to nothing and never out; never a file refused at load. The check and
// the write are one: what changes between them is looked at again. Every
// refusal names the file in the station's language.
#include "foundation/writeplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/sysutils.h"
#include "foundation/filewords.h"
#include "foundation/textread.h"
#include "foundation/refusedfiles.h"
#include "tests/foundation/fileseen.h"
#include "tests/foundation/ini_test_util.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Every entry below a folder, named below it.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& [path, what] : test::SeenBelow(root)) out[path.substr(root.size())] = what;
    return out;
}

// A file the test puts there itself, as a user does (not through the station's writer).
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }

// A language of its own, so that a refusal said in built-in words shows.
std::string Marked(std::string_view key) {
    static const std::map<std::string, std::string, std::less<>> texts = {
        {"file_%s_not_saved_%s", "~%s~ nicht gespeichert: %s"},
        {"os_error_EISDIR", "~Ordner~"},
        {"os_error_not_regular", "~keine Datei~"},
        {"os_error_ELOOP", "~Schleife~"},
        {"link_loop", "~Kreis~"},
        {"link_leads_out_of_%s", "~Verknuepfung aus %s~"},
        {"link_to_%s_missing", "~Verknuepfung auf fehlendes %s~"},
        {"link_to_%s_other_user", "~Verknuepfung auf fremdes %s~"},
        {"link_to_%s_%s", "~Verknuepfung auf %s: %s~"},
        {"write_refused_at_load", "~beim Laden abgewiesen~"},
        {"file_read_only", "~schreibgeschuetzt~"},
    };
    const auto it = texts.find(key);
    return it == texts.end() ? std::string(key) : it->second;
}

class WritePlaceTest : public ::testing::Test {
public:
    void SetUp() override {
        saved_ = SetGetStringFunc(Marked);
        ClearRefusedFiles();
        root = dir.Root();
        inst = dir.Path("inst");
        outside = dir.Path("outside");
        fs::create_directories(inst + "/sub");
        fs::create_directories(outside);
        Put(outside + "/victim", "victim");
        Put(inst + "/real", "real");
        Put(inst + "/sub/real", "sub real");
    }
    void TearDown() override {
        SetGetStringFunc(saved_);
        ClearRefusedFiles();
    }


    void Link(const std::string& target, const std::string& name = "file") {
        ASSERT_EQ(::symlink(target.c_str(), (inst + "/" + name).c_str()), 0) << std::strerror(errno);
    }
    // A device node of our own, never a system device (the numbers of /dev/null).
    bool Node(const std::string& name) { return ::mknod((inst + "/" + name).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }

    ScratchDir dir;
    std::string root, inst, outside;
    TGetStringFunc saved_;
};

struct TPlaceCase {
    const char* what;
    std::function<bool(WritePlaceTest&)> make;  // puts it in the place of inst/file; false: cannot here
    std::optional<TWriteRefusal> refused;      // empty: written
    const char* lands;                          // where the bytes land, below inst
};

const TPlaceCase kPlaces[] = {
    {"nothing", [](WritePlaceTest&) { return true; }, {}, "file"},
    {"a regular file", [](WritePlaceTest& t) { Put(t.inst + "/file", "old"); return true; }, {}, "file"},
    {"a regular file of another user",
     [](WritePlaceTest& t) {
         Put(t.inst + "/file", "old");
         return ::geteuid() != 0 || ::chown((t.inst + "/file").c_str(), 4242, 4242) == 0;
     },
     {}, "file"},
    {"a folder", [](WritePlaceTest& t) { return fs::create_directory(t.inst + "/file"); }, TWriteRefusal::Folder, ""},
    {"a FIFO", [](WritePlaceTest& t) { return ::mkfifo((t.inst + "/file").c_str(), 0600) == 0; },
     TWriteRefusal::NotRegular, ""},
    {"a device node", [](WritePlaceTest& t) { return t.Node("file"); }, TWriteRefusal::NotRegular, ""},
    {"a socket",
     [](WritePlaceTest& t) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         const std::string p = t.inst + "/file";
         if (p.size() >= sizeof a.sun_path) return false;
         std::strcpy(a.sun_path, p.c_str());
         const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(s);
         return ok;
     },
     TWriteRefusal::NotRegular, ""},
    {"a link to a file beside it", [](WritePlaceTest& t) { t.Link("real"); return true; }, {}, "real"},
    {"a link to a file in a folder below", [](WritePlaceTest& t) { t.Link("sub/real"); return true; }, {}, "sub/real"},
    {"an absolute link to a file beside it", [](WritePlaceTest& t) { t.Link(t.inst + "/real"); return true; }, {}, "real"},
    {"two links to a file beside them",
     [](WritePlaceTest& t) {
         t.Link("real", "middle");
         t.Link("middle");
         return true;
     },
     {}, "real"},
    {"a link to a file outside", [](WritePlaceTest& t) { t.Link("../outside/victim"); return true; },
     TWriteRefusal::LinkOutside, ""},
    {"an absolute link to a file outside", [](WritePlaceTest& t) { t.Link(t.outside + "/victim"); return true; },
     TWriteRefusal::LinkOutside, ""},
    {"a link whose letters leave the folder and come back", [](WritePlaceTest& t) { t.Link("../inst/real"); return true; },
     TWriteRefusal::LinkOutside, ""},
    {"a link to nothing beside it", [](WritePlaceTest& t) { t.Link("missing"); return true; },
     TWriteRefusal::LinkToNothing, ""},
    {"a link to nothing outside", [](WritePlaceTest& t) { t.Link("../outside/new"); return true; },
     TWriteRefusal::LinkOutside, ""},
    {"a link to nothing in a folder outside that is not there",
     [](WritePlaceTest& t) { t.Link("../none/deeper/new"); return true; }, TWriteRefusal::LinkOutside, ""},
    {"a link to a device node beside it",
     [](WritePlaceTest& t) {
         t.Link("node");
         return t.Node("node");
     },
     TWriteRefusal::NotRegular, ""},
    {"a link to a FIFO beside it",
     [](WritePlaceTest& t) {
         t.Link("pipe");
         return ::mkfifo((t.inst + "/pipe").c_str(), 0600) == 0;
     },
     TWriteRefusal::NotRegular, ""},
    {"a link to a folder", [](WritePlaceTest& t) { t.Link("sub"); return true; }, TWriteRefusal::Folder, ""},
    {"a link to a file of another user",
     [](WritePlaceTest& t) {
         t.Link("real");
         return ::geteuid() == 0 && ::chown((t.inst + "/real").c_str(), 4242, 4242) == 0;
     },
     TWriteRefusal::LinkOtherOwner, ""},
    {"a link to itself", [](WritePlaceTest& t) { t.Link("file"); return true; }, TWriteRefusal::LinkLoop, ""},
    {"two links that lead to each other",
     [](WritePlaceTest& t) {
         t.Link("other");
         t.Link("file", "other");
         return true;
     },
     TWriteRefusal::LinkLoop, ""},
    {"a file refused at load",
     [](WritePlaceTest& t) {
         Put(t.inst + "/file", std::string("a\0b", 3));
         std::string bytes;
         EXPECT_THROW(ReadTextFile(t.inst + "/file", bytes, cMaxTextFileBytes), ENotTextFile);
         return true;
     },
     TWriteRefusal::RefusedAtLoad, ""},
    {"a read-only file",
     [](WritePlaceTest& t) {
         Put(t.inst + "/file", "old");
         return ::chmod((t.inst + "/file").c_str(), 0444) == 0;
     },
     TWriteRefusal::ReadOnly, ""},
    {"a link to a read-only file beside it",
     [](WritePlaceTest& t) {
         t.Link("real");
         return ::chmod((t.inst + "/real").c_str(), 0444) == 0;
     },
     TWriteRefusal::ReadOnly, ""},
    {"a folder a reader refused",
     [](WritePlaceTest& t) {
         fs::create_directory(t.inst + "/file");
         std::string bytes;
         EXPECT_THROW(ReadExistingFile(t.inst + "/file", bytes, -1), EFOpenError);
         return true;
     },
     TWriteRefusal::Folder, ""},
    {"a link to a file refused at load",
     [](WritePlaceTest& t) {
         t.Link("real");
         RecordRefusedFile(t.inst + "/real", "refused");
         return true;
     },
     TWriteRefusal::RefusedAtLoad, ""},
};

// The writers of the station, each through the one writer.
struct TWriterCase {
    const char* what;
    std::function<void(const std::string& path, const std::string& bytes)> write;
};

const TWriterCase kWriters[] = {
    {"WriteFileAtomic", [](const std::string& p, const std::string& b) { WriteFileAtomic(p, b); }},
    {"TAtomicFile piece by piece",
     [](const std::string& p, const std::string& b) {
         TAtomicFile f(p);
         f.Write(b.data(), 1);
         f.Write(b.data() + 1, b.size() - 1);
         f.Commit();
     }},
    {"a string list",
     [](const std::string& p, const std::string& b) {
         TStringList l;
         l.SetText(b);
         l.SaveToFile(p);
     }},
    {"a finished file moved in",
     [](const std::string& p, const std::string& b) {
         const std::string staged = ExtractFileDir(ExtractFileDir(p)) + "/staged";
         std::ofstream(staged, std::ios::binary) << b;
         try {
             MoveFileInPlace(staged, p);
         } catch (...) {
             std::remove(staged.c_str());
             throw;
         }
     }},
    {"a copy", [](const std::string& p, const std::string& b) {
         const std::string source = ExtractFileDir(ExtractFileDir(p)) + "/source";
         std::ofstream(source, std::ios::binary) << b;
         const std::string said = CopyFileKeepDate(source, p);
         std::remove(source.c_str());
         if (!said.empty()) WritePlace(p);  // the rule's refusal, as an exception
         if (!said.empty()) throw EWriteError(said);
     }},
};

TEST_F(WritePlaceTest, OnlyARegularFileIsReplacedAndALinkOnlyToOneOfOursInsideItsFolder) {
    for (const TWriterCase& writer : kWriters) {
        for (const TPlaceCase& c : kPlaces) {
            SCOPED_TRACE(std::string(writer.what) + ": " + c.what);
            fs::remove_all(inst);
            fs::remove_all(outside);
            ClearRefusedFiles();
            SetUp();
            if (!c.make(*this)) {
                std::printf("skipped (needs the rights of root): %s\n", c.what);
                continue;
            }
            auto before = Snapshot(root);
            const std::string path = inst + "/file";
            const std::string bytes = "new\r\n";
            try {
                writer.write(path, bytes);
                EXPECT_FALSE(c.refused) << "written";
            } catch (const EWriteRefused& e) {
                ASSERT_TRUE(c.refused) << e.what();
                EXPECT_EQ(e.Why(), *c.refused) << e.what();
                // named in the station's words
                EXPECT_EQ(std::string(e.what()).rfind("~" + path + "~ nicht gespeichert: ~", 0), 0u) << e.what();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            auto after = Snapshot(root);
            if (!c.refused) {
                const std::string lands = "/inst/" + std::string(c.lands);
                ASSERT_TRUE(after.count(lands)) << lands;
                EXPECT_EQ(after[lands], "file:" + bytes);
                before.erase(lands);
                after.erase(lands);
            }
            EXPECT_EQ(after, before) << "something else changed";
        }
    }
}

// A file nobody may write is replaced only where the operator said so, as the
// restore asks; a replaced file keeps its mode, whoever replaces it.
TEST_F(WritePlaceTest, AReadOnlyFileIsReplacedOnlyWithConsentAndEveryReplacedFileKeepsItsMode) {
    for (const TWriterCase& writer : kWriters) {
        for (const mode_t mode : {mode_t(0444), mode_t(0640), mode_t(0604)}) {
            SCOPED_TRACE(std::string(writer.what) + " over a file of mode " + std::to_string(mode));
            const std::string path = inst + "/file";
            std::remove(path.c_str());
            Put(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            {
                std::optional<TReplaceReadOnly> consent;
                if ((mode & 0222) == 0) consent.emplace(path);
                ASSERT_NO_THROW(writer.write(path, "new\r\n"));
            }
            std::string bytes;
            ASSERT_TRUE(ReadExistingFile(path, bytes, -1));
            EXPECT_EQ(bytes, "new\r\n");
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
        // the consent ends with its scope
        ASSERT_EQ(::chmod((inst + "/file").c_str(), 0444), 0);
        EXPECT_THROW(writer.write(inst + "/file", "again"), EWriteRefused);
    }
}

// Folders are made through their links, and a link to nothing on the way is
// named as such, not as a file that exists.
TEST_F(WritePlaceTest, FoldersAreMadeThroughLinksAndALinkToNothingIsNamed) {
    EXPECT_EQ(MakeFolders(inst + "/a/b/c"), "");
    EXPECT_TRUE(fs::is_directory(inst + "/a/b/c"));
    EXPECT_EQ(MakeFolders(inst + "/a/b/c"), "") << "a folder that is there";
    Link("sub", "nc");
    EXPECT_EQ(MakeFolders(inst + "/nc/out"), "");
    EXPECT_TRUE(fs::is_directory(inst + "/sub/out"));
    Link(outside + "/gone", "lost");
    EXPECT_EQ(MakeFolders(inst + "/lost"), FolderNotMadeText(inst + "/lost", LinkToNothingText(outside + "/gone")));
    EXPECT_FALSE(fs::exists(outside + "/gone"));
    Put(inst + "/plain", "x");
    EXPECT_EQ(MakeFolders(inst + "/plain/deeper"), FolderNotMadeText(inst + "/plain/deeper", ENOTDIR));
}

// Appending lines (the logs) takes the same rule, without ever waiting.
TEST_F(WritePlaceTest, AppendingTakesTheSameRule) {
    for (const TPlaceCase& c : kPlaces) {
        SCOPED_TRACE(c.what);
        fs::remove_all(inst);
        fs::remove_all(outside);
        ClearRefusedFiles();
        SetUp();
        if (!c.make(*this)) continue;
        const auto before = Snapshot(root);
        int code = 0;
        const int fd = OpenToAppend(inst + "/file", O_WRONLY, 0644, code);
        const bool opens = !c.refused.has_value();
        EXPECT_EQ(fd >= 0, opens) << code;
        if (fd >= 0) {
            struct stat st;
            ASSERT_EQ(::fstat(fd, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            ::close(fd);
        } else {
            EXPECT_EQ(Snapshot(root), before);
        }
    }
}

// A name of 255 bytes, the longest the file system takes, is written by every
// writer: the temporary file's name does not grow with the name.
TEST_F(WritePlaceTest, TheLongestNameTheFileSystemTakesIsWritten) {
    for (const TWriterCase& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        for (size_t length : {size_t(1), size_t(200), size_t(226), size_t(255)}) {
            const std::string name = std::string(length - (length > 4 ? 4 : 0), 'n') + (length > 4 ? ".LDF" : "");
            const std::string path = inst + "/" + name;
            ASSERT_NO_THROW(writer.write(path, "long\r\n")) << length;
            std::string bytes;
            ASSERT_TRUE(ReadExistingFile(path, bytes, -1)) << length;
            EXPECT_EQ(bytes, "long\r\n");
            std::remove(path.c_str());
        }
    }
    for (auto& e : fs::directory_iterator(inst))
        EXPECT_FALSE(IsStationLeftover(e.path().filename().string(), TLeftovers::OfWrites)) << e.path();
}

// What changes in the place between the decision and the rename is looked at
// again: a FIFO, a link or a folder put there meanwhile stays as it is.
TEST_F(WritePlaceTest, WhatComesBetweenTheCheckAndTheRenameIsLookedAtAgain) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> swap;
        TWriteRefusal why;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, TWriteRefusal::NotRegular},
        {"a link out", [this](const std::string& p) { ASSERT_EQ(::symlink((outside + "/victim").c_str(), p.c_str()), 0); },
         TWriteRefusal::NotRegular},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, TWriteRefusal::Folder},
    };
    for (bool existed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existed ? ", over a file" : ", where nothing was"));
            const std::string path = inst + "/swapped";
            fs::remove_all(path);
            if (existed) WriteFileAtomic(path, "old");
            TAtomicFile file(path);
            file.Write("new", 3);
            fs::remove_all(path);
            c.swap(path);
            const auto before = Snapshot(root);
            try {
                file.Commit();
                ADD_FAILURE() << "committed over " << c.what;
            } catch (const EWriteRefused& e) {
                EXPECT_EQ(e.Why(), c.why) << e.what();
            }
            const auto after = Snapshot(root);
            for (const auto& [p, what] : after)
                EXPECT_FALSE(IsStationLeftover(fs::path(p).filename().string(), TLeftovers::OfWrites)) << p;
            auto withoutTemp = before;
            for (auto it = withoutTemp.begin(); it != withoutTemp.end();)
                it = IsStationLeftover(fs::path(it->first).filename().string(), TLeftovers::OfWrites)
                         ? withoutTemp.erase(it)
                         : ++it;
            EXPECT_EQ(after, withoutTemp);
        }
    }
}

// The inside check is the walk the writer takes: a link to nothing out of the
// folder leads out, in whatever case it is asked for.
TEST_F(WritePlaceTest, PathInsideFollowsALinkToNothingAsTheWriterWould) {
    const struct {
        const char* what;
        const char* target;
        const char* asked;
        bool inside;
    } cases[] = {
        {"to nothing outside", "../outside/A_1.MPF", "A_1.MPF", false},
        {"to nothing outside, asked in another case", "../outside/A_1.MPF", "a_1.mpf", false},
        {"absolute, to nothing outside", "OUTSIDE/A_1.MPF", "A_1.MPF", false},
        {"to nothing in a folder outside that is not there", "../none/A_1.MPF", "A_1.MPF", false},
        {"to a file outside", "../outside/victim", "A_1.MPF", false},
        {"to nothing beside it", "B_1.MPF", "A_1.MPF", true},
        {"to a file beside it", "real", "A_1.MPF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(inst + "/A_1.MPF");
        std::string target = c.target;
        if (target.rfind("OUTSIDE/", 0) == 0) target = outside + target.substr(7);
        Link(target, "A_1.MPF");
        const std::string asked = ResolvePath(inst + "/" + c.asked);
        if (c.inside) {
            EXPECT_NO_THROW(PathInside(asked, inst));
        } else {
            EXPECT_THROW(PathInside(asked, inst), EInOutError);
            EXPECT_THROW(WritePlace(asked), EWriteRefused);
        }
    }
    EXPECT_FALSE(fs::exists(outside + "/A_1.MPF"));
}

// A file a reader refused is not written over for the rest of the session,
// by any writer; read soundly again it may be; the end names each kept once.
TEST_F(WritePlaceTest, AFileRefusedAtLoadIsKeptAndSaidOnceAtTheEnd) {
    const std::string job = inst + "/tempjob.kvj";
    WriteFileAtomic(job, std::string("1,A.LDF\r\n\x01", 10));
    std::string bytes;
    EXPECT_THROW(ReadTextFile(job, bytes, 1 << 20), ENotTextFile);
    for (const TWriterCase& writer : kWriters) {
        SCOPED_TRACE(writer.what);
        EXPECT_THROW(writer.write(job, "empty\r\n"), EWriteRefused);
        std::string now;
        ASSERT_TRUE(ReadExistingFile(job, now, -1));
        EXPECT_EQ(now, std::string("1,A.LDF\r\n\x01", 10));
    }
    // through another spelling of its folder's path, or a link to it, the same file
    Link("tempjob.kvj", "alias.kvj");
    EXPECT_THROW(WriteFileAtomic(inst + "/sub/../alias.kvj", "x"), EWriteRefused);
    // an INI image of it is refused by its load and skips its write, said once
    {
        TMemIniFile image(job);
        EXPECT_NE(image.Fault(), "");
        image.WriteString("S", "k", "v");
        EXPECT_NO_THROW(image.UpdateFile());
    }
    const std::vector<std::string> said = SayRefusedFilesKept();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(ResolvePath(job)), std::string::npos) << said[0];
    EXPECT_TRUE(SayRefusedFilesKept().empty()) << "said once";
    // the user mends it; read soundly, the station holds what it holds
    std::ofstream(job, std::ios::binary | std::ios::trunc) << "1,A.LDF\r\n";
    ASSERT_TRUE(ReadTextFile(job, bytes, 1 << 20));
    EXPECT_NO_THROW(WriteFileAtomic(job, "2,B.LDF\r\n"));
}

// The reader names a folder, a FIFO or a device in the file's place, as it
// names a file with a NUL, in the station's language; nothing there is missing.
TEST_F(WritePlaceTest, AReaderNamesWhatIsNoRegularFile) {
    const std::string path = inst + "/read";
    struct {
        const char* what;
        std::function<bool()> make;
        bool missing;
    } cases[] = {
        {"nothing", [] { return true; }, true},
        {"a link to nothing", [&] { return ::symlink("none", path.c_str()) == 0; }, true},
        {"a folder", [&] { return fs::create_directory(path); }, false},
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
        {"a link to a device node", [&] { return ::symlink("node", path.c_str()) == 0 && Node("node"); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove_all(inst + "/node");
        if (!c.make()) continue;
        EXPECT_EQ(FileMissing(path), c.missing);
        std::string bytes;
        if (c.missing) {
            EXPECT_FALSE(ReadTextFile(path, bytes, 100));
            continue;
        }
        try {
            ReadTextFile(path, bytes, 100);
            ADD_FAILURE() << "read";
        } catch (const EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("Cannot open"), std::string::npos) << e.what();
        }
        EXPECT_NE(ReadTextFileFault(path, bytes, 100), FileNotFoundText(path));
    }
}

// What the station leaves when it is killed is swept by one judgement of
// what is its own in each place: a writer's temporary file, of this version
// or an earlier one, once its process is gone, wherever it writes; a staging
// folder of the restore in the installation's base folder; a run's files in
// its private temporary folder. What only looks like one, a link, a folder
// where a file would be, or a writer's file whose process still runs, stays.
TEST(Leftovers, OneSweepTakesWhatIsTheStationsOwnInEachPlace) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    enum TEntry { kFile, kFolder, kLink };
    const struct {
        std::string name;
        TEntry entry;
        bool ofWrites, ofRestores, ofRuns;  // removed by the sweep of each place
    } cases[] = {
        {".~kv" + dead + "-1-0.tmp", kFile, true, true, true},
        {"job.kvj.~" + dead + "-1-ab-0.tmp", kFile, true, true, true},  // an earlier version's
        {".~kv" + alive + "-1-0.tmp", kFile, false, false, false},      // a save still running
        {".~kv" + self + "-1-0.tmp", kFile, false, false, false},       // this station's, now
        {".~kv" + dead + "-2-0.tmp", kLink, false, false, false},
        {".~kv" + dead + "-3-0.tmp", kFolder, false, false, false},
        {std::string(kRestoreStagingPrefix) + "AbC123", kFolder, false, true, false},
        {std::string(kRestoreStagingPrefix) + "Link01", kLink, false, false, false},
        {std::string(kRestoreStagingPrefix) + "File01", kFile, false, false, false},
        {std::string(kRestoreStagingPrefix) + "mine", kFolder, false, false, false},
        {"A.MPF", kFile, false, false, true},
        {"b.spf", kFile, false, false, true},
        {"x.tmp", kFile, false, false, true},
        {"ZLaser.Txt", kFile, false, false, true},
        {"link.MPF", kLink, false, false, false},
        {"sub.MPF", kFolder, false, false, false},
        {"tempjob.kvj", kFile, false, false, false},
        {"notes.txt", kFile, false, false, false},
    };
    for (const TLeftovers place : {TLeftovers::OfWrites, TLeftovers::OfRestores, TLeftovers::OfRuns}) {
        SCOPED_TRACE(int(place));
        ScratchDir dir;
        const std::string outside = dir.Write("outside/keep.txt", "not the station's");
        const std::string folder = dir.Path("swept");
        fs::create_directories(folder);
        std::vector<std::string> removed;
        for (const auto& c : cases) {
            const std::string path = folder + "/" + c.name;
            if (c.entry == kFile) dir.Write("swept/" + c.name, "x");
            if (c.entry == kFolder) {
                dir.Write("swept/" + c.name + "/unpacked", "x");
                ASSERT_EQ(::symlink(dir.Path("outside").c_str(), (path + "/out").c_str()), 0);
            }
            if (c.entry == kLink) {
                ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
            }
            const bool taken = place == TLeftovers::OfWrites     ? c.ofWrites
                               : place == TLeftovers::OfRestores ? c.ofRestores
                                                                 : c.ofRuns;
            if (taken) removed.push_back(c.name);
        }
        std::sort(removed.begin(), removed.end());
        const TSwept swept = SweepLeftovers(folder, place);
        EXPECT_EQ(swept.Removed, removed);
        EXPECT_TRUE(swept.Failed.empty());
        for (const auto& c : cases) {
            const bool taken = std::find(removed.begin(), removed.end(), c.name) != removed.end();
            EXPECT_EQ(fs::exists(fs::symlink_status(folder + "/" + c.name)), !taken) << c.name;
        }
        EXPECT_EQ(dir.Read("outside/keep.txt"), "not the station's");
    }
}

TEST(WritePlace, FileAttributes) {
    ScratchDir dir;
    std::string f = dir.Write("a.txt", "x");
    EXPECT_FALSE(IsReadOnlyFile(f));
    EXPECT_TRUE(SetReadOnlyFile(f, true));
    EXPECT_TRUE(IsReadOnlyFile(f));
    EXPECT_TRUE(SetReadOnlyFile(f, false));
    EXPECT_FALSE(IsReadOnlyFile(f));
    EXPECT_FALSE(SetReadOnlyFile(dir.Path("none"), true));
    EXPECT_TRUE(IsHiddenFile(dir.Write(".hidden", "x")));
    EXPECT_FALSE(IsSystemFile(f));
    DeleteFileIfExists(f);
    EXPECT_FALSE(FileExists(f));
    DeleteFileIfExists(f);
    DeleteFileIfExists("");
}

}  // namespace
}  // namespace kv
