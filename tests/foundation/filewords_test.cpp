// The words about files say what is there: a folder that cannot be made
// through a link names the link as the link is (to nothing, a chain that ends
// nowhere, a loop), and a reason told after a colon starts in lower case in
// every language file of the demo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "foundation/fastini.h"
#include "foundation/filewords.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"
#include "tests/foundation/ini_test_util.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class FileWords : public ::testing::Test {
public:
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (inst + "/" + name).c_str()), 0) << std::strerror(errno);
    }
    ScratchDir dir;
    std::string inst = dir.Path("inst"), outside = dir.Path("outside");
    void SetUp() override {
        fs::create_directories(inst);
        fs::create_directories(outside);
    }
};

// An NC folder that is a link leading nowhere, by each way it can: the words
// name the link's target, and where a chain of links ends, and a loop as a loop.
TEST_F(FileWords, AFolderThatIsALinkLeadingNowhereIsSaidAsItIs) {
    struct Case {
        const char* what;
        std::function<void(FileWords&)> make;
        std::function<std::string(const FileWords&)> why;
    };
    const Case cases[] = {
        {"a link to nothing", [](FileWords& t) { t.Link(t.outside + "/gone", "nc"); },
         [](const FileWords& t) { return LinkToNothingText(t.outside + "/gone"); }},
        {"a link to a link to nothing",
         [](FileWords& t) {
             t.Link(t.outside + "/gone", "mid");
             t.Link(t.inst + "/mid", "nc");
         },
         [](const FileWords& t) { return LinkChainToNothingText(t.inst + "/mid", t.outside + "/gone"); }},
        {"a chain of relative links to nothing",
         [](FileWords& t) {
             t.Link("gone", "mid");
             t.Link("mid", "nc");
         },
         [](const FileWords& t) { return LinkChainToNothingText("mid", t.inst + "/gone"); }},
        {"a link to itself", [](FileWords& t) { t.Link(t.inst + "/nc", "nc"); },
         [](const FileWords&) { return LinkLoopText(); }},
        {"two links that lead to each other",
         [](FileWords& t) {
             t.Link(t.inst + "/nc", "other");
             t.Link(t.inst + "/other", "nc");
         },
         [](const FileWords&) { return LinkLoopText(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a folder of its own for each: a loop of links is not walked to be removed
        inst = dir.Path("case" + std::to_string(++n));
        fs::create_directories(inst);
        c.make(*this);
        const std::string said = MakeFolders(inst + "/nc/out");
        EXPECT_EQ(said, FolderNotMadeText(inst + "/nc/out", c.why(*this)));
        EXPECT_FALSE(fs::exists(outside + "/gone"));
        // the links go before the scratch folder is cleared, which would follow a loop
        for (const char* link : {"nc", "mid", "other"}) ::unlink((inst + "/" + link).c_str());
    }
}

// A reason stands after a colon ("... not saved: it is a folder"): in no
// language does it start with a capital, but for the German nouns.
TEST(FileReasons, AReasonAfterAColonStartsInLowerCase) {
    const std::string folder = std::string(KV_SOURCE_DIR) + "/demo/lang";
    const int codes[] = {ENOENT, EACCES, ENOTDIR,         EISDIR,       ENOSPC,       EROFS,  EDQUOT,
                         EIO,    EFBIG,  ENAMETOOLONG,    ELOOP,        EBUSY,        EEXIST, EMFILE,
                         EXDEV,  ENOMEM, kNotRegularFile, kLinkRefused, kReadOnlyFile};
    // German writes its nouns with a capital wherever they stand
    const char* const germanNouns[] = {"Zugriff", "Ein-/Ausgabefehler", "Ger\xC3\xA4t", "Datei ", "Verkn\xC3\xBCpfung"};
    for (const char* language : {"Deutsch", "English", "Espanol",
                                 "Fran\xC3\xA7"
                                 "ais",
                                 "Italiano", "Ceska"}) {
        const TGetStringFunc saved = SetGetStringFunc(
            [&](std::string_view key) { return LanguageText(language, key, folder); });
        for (const int code : codes) {
            const std::string why = SystemErrorText(code);
            SCOPED_TRACE(std::string(language) + ": " + why);
            ASSERT_FALSE(why.empty());
            const bool noun = std::string(language) == "Deutsch" &&
                              std::any_of(std::begin(germanNouns), std::end(germanNouns),
                                          [&](const char* n) { return why.rfind(n, 0) == 0; });
            const std::string said = FileNotSavedText("/x/tabla.ldf", why);
            EXPECT_NE(said.find(why), std::string::npos);
            // the first letter: ASCII, or a letter of two bytes whose lower case differs
            const unsigned char first = static_cast<unsigned char>(why[0]);
            if (!noun) {
                EXPECT_FALSE(first < 0x80 ? std::isupper(first)
                                          : why != AnsiLowerCase(why.substr(0, 2)) + why.substr(2));
            }
        }
        SetGetStringFunc(saved);
    }
}

// A language of its own, so that built-in words show where a text is missing.
class FileFaultWords : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = SetGetStringFunc([](std::string_view key) -> std::string {
            static const std::map<std::string, std::string, std::less<>> texts = {
                {"file_%s_is_folder", "~%s Ordner~"},
                {"file_%s_not_regular", "~%s keine Datei~"},
                {"file_%s_no_read_permission", "~%s nicht lesbar~"},
                {"file_%s_unreadable_%s", "~%s: %s~"},
                {"os_error_EIO", "~Ein-/Ausgabefehler~"},
            };
            const auto it = texts.find(key);
            return it == texts.end() ? std::string() : it->second;
        });
    }
    void TearDown() override { SetGetStringFunc(saved_); }

private:
    TGetStringFunc saved_;
};

// A file that is there and cannot be read is named with why, by the error number.
TEST_F(FileFaultWords, AFileThatCannotBeReadIsNamedWithWhy) {
    const struct {
        const char* what;
        int code;
        std::string said;
    } cases[] = {
        {"a folder", EISDIR, "~/k/JOB.KVJ Ordner~"},
        {"a FIFO or a device", kNotRegularFile, "~/k/JOB.KVJ keine Datei~"},
        {"no permission", EACCES, "~/k/JOB.KVJ nicht lesbar~"},
        {"not permitted", EPERM, "~/k/JOB.KVJ nicht lesbar~"},
        {"an input or output error", EIO, "~/k/JOB.KVJ: ~Ein-/Ausgabefehler~~"},
        {"an error the language has no words for", ENXIO, "~/k/JOB.KVJ: " + std::string(std::strerror(ENXIO)) + "~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileUnreadableText("/k/JOB.KVJ", c.code), c.said);
    }
}

// A message names its file once: a name it gives already, in any case, is not given again.
TEST_F(FileFaultWords, AMessageNamesItsFileOnce) {
    const struct {
        const char* what;
        const char* file;
        const char* message;
        const char* said;
    } cases[] = {
        {"named", "/k/job.kvj", "job.kvj is damaged", "job.kvj is damaged"},
        {"named in another case", "/k/job.kvj", "JOB.KVJ is damaged", "JOB.KVJ is damaged"},
        {"named as its path", "/k/job.kvj", "/k/job.kvj is damaged", "/k/job.kvj is damaged"},
        {"not named", "/k/job.kvj", "damaged", "/k/job.kvj: damaged"},
        {"another file named", "/k/job.kvj", "old.kvj is damaged", "/k/job.kvj: old.kvj is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithFileName(c.file, c.message), c.said);
    }
}

}  // namespace
}  // namespace kv
