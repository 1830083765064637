// Names found in any case with each folder listed once: the same answers as
// ResolvePath, also for what the run made since a folder was listed.
#include "foundation/pathresolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "foundation/classes.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "foundation/filewords.h"

using namespace kv;

namespace {

class PathResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        for (const char* f : {"conf/DEMO.MAS", "conf/Sub/a.ini", "Küche/Plan.LDF", "ldf/P1.LDF"}) Put(f);
    }
    void Put(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        WriteFileAtomic(root + "/" + relative, "x");
    }
    QTemporaryDir dir;
    std::string root;
};

TEST_F(PathResolverTest, FindsWhatResolvePathFinds) {
    const char* names[] = {
        "conf/DEMO.MAS",   "CONF/demo.mas",  "conf/sub/A.INI",  "CONF\\SUB\\a.ini", "KÜCHE/plan.ldf",
        "küche/PLAN.LDF",  "ldf/new.LDF",    "LDF/NEW/deeper.x", "missing/DEMO.MAS", "conf/./DEMO.MAS",
        "conf//demo.mas",  "conf/Sub",       "",                 "C:\\conf\\demo.mas",
    };
    TPathResolver names1;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const std::string path = *n && n[1] != ':' ? root + "/" + n : n;
        EXPECT_EQ(names1.Resolve(path), ResolvePath(path));
        EXPECT_EQ(names1.Resolve(path), ResolvePath(path)) << "the second time from the listing";
    }
    const std::string inside = names1.Inside("CONF/demo.mas", root);
    EXPECT_EQ(inside, PathInside("CONF/demo.mas", root));
    EXPECT_THROW(names1.Inside("../x", root), EInOutError);
}

// A folder listed before the run made a file or folder in it: told with
// Made, later names in other case find what was made, as ResolvePath does.
TEST_F(PathResolverTest, WhatTheRunMadeIsFoundAfterItsFolderWasListed) {
    TPathResolver names;
    ASSERT_EQ(names.Resolve(root + "/ldf/NEW/p.LDF"), root + "/ldf/NEW/p.LDF");  // ldf listed, NEW not there
    ASSERT_EQ(names.Resolve(root + "/Küche/neu.LDF"), root + "/Küche/neu.LDF");
    std::filesystem::create_directories(root + "/ldf/NEW");
    Put("ldf/NEW/p.LDF");
    names.Made(root + "/ldf/NEW/p.LDF");
    Put("Küche/neu.LDF");
    names.Made(root + "/Küche/neu.LDF");
    for (const char* n : {"ldf/new/P.ldf", "LDF/New/q.LDF", "KÜCHE/NEU.LDF", "ldf/NEW/p.LDF"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(names.Resolve(root + "/" + n), ResolvePath(root + "/" + n));
    }
}

}  // namespace

// Where a name's exact bytes are on disk, that file answers; the program's own
// extension (the grid adds ".ldf") leaves the stem exact; folding answers only
// where no exact name is, the first in byte order of the names it finds.
struct TSpellingCase {
    const char* what;
    std::vector<std::string> entries;
    std::string asked, found;
};

const TSpellingCase kSpellings[] = {
    {"NFC and NFD side by side, asked in NFC", {"caf\u00E9.LDF", "cafe\u0301.LDF"}, "caf\u00E9.ldf", "caf\u00E9.LDF"},
    {"NFC and NFD side by side, asked in NFD", {"caf\u00E9.LDF", "cafe\u0301.LDF"}, "cafe\u0301.ldf", "cafe\u0301.LDF"},
    {"Ma\u00DFe beside MASSE, asked as Ma\u00DFe", {"MASSE.LDF", "Ma\u00DFe.LDF"}, "Ma\u00DFe.ldf", "Ma\u00DFe.LDF"},
    {"Ma\u00DFe beside MASSE, asked as ma\u00DFe", {"MASSE.LDF", "Ma\u00DFe.LDF"}, "ma\u00DFe.ldf", "MASSE.LDF"},
    {"Ma\u00DFe beside MASSE, asked as masse", {"MASSE.LDF", "Ma\u00DFe.LDF"}, "masse.ldf", "MASSE.LDF"},
    {"the exact bytes", {"A.ldf", "a.LDF", "A.LDF"}, "A.LDF", "A.LDF"},
    {"the exact stem before another case of it", {"a.LDF", "A.ldf"}, "A.LDF", "A.ldf"},
    {"only by folding: the first in byte order", {"Stra\u00DFe.LDF", "STRA\u00DFE.LDF"}, "strasse.ldf", "STRA\u00DFE.LDF"},
};

TEST_F(PathResolverTest, TheExactSpellingWinsThenTheFirstInByteOrder) {
    for (const TSpellingCase& c : kSpellings) {
        SCOPED_TRACE(c.what);
        const std::string folder = root + "/spell";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const std::string& e : c.entries) WriteFileAtomic(folder + "/" + e, e);
        EXPECT_EQ(ResolvePath(folder + "/" + c.asked), folder + "/" + c.found);
        TPathResolver names;
        EXPECT_EQ(names.Resolve(folder + "/" + c.asked), folder + "/" + c.found);
        // the question before a save names the file of another spelling as
        // such; a name whose extension alone is written otherwise is the same name
        const std::string question = ReplaceQuestionText(folder + "/" + c.asked, folder + "/" + c.found);
        EXPECT_NE(question.find(c.found), std::string::npos) << question;
        const bool sameName = NameNearness(c.found, c.asked) <= 1;
        EXPECT_EQ(question == ReplaceQuestionText(folder + "/" + c.found, folder + "/" + c.found), sameName) << question;
        if (!sameName) {
            EXPECT_NE(question.find(c.asked), std::string::npos) << question;
        }
    }
}

TEST(PathResolver, PathInsideAFolder) {
    struct Case {
        const char* what;
        const char* path;
        const char* folder;
        const char* inside;
    } cases[] = {
        {"plain name", "x.BSL", "/conf", "/conf/x.BSL"},
        {"sub-folder", "sub/x.BSL", "/conf", "/conf/sub/x.BSL"},
        {"absolute inside, other case", "/CONF/x.BSL", "/conf", "/conf/x.BSL"},
        {"Windows folder", "c:\\conf\\x.BSL", "C:\\CONF", "C:\\CONF\\x.BSL"},
        {"dot component", "./x", "/conf", "/conf/./x"},
        {"no folder, relative name", "x", "", "x"},
        {"parent", "../x", "/conf", nullptr},
        {"parent after a sub-folder", "a/../../x", "/conf", nullptr},
        {"parent with backslashes", "a\\..\\..\\x", "/conf", nullptr},
        {"absolute elsewhere", "/etc/x", "/conf", nullptr},
        {"folder name as prefix only", "/conference/x", "/conf", nullptr},
        {"drive", "D:\\x", "/conf", nullptr},
        {"no folder, absolute name", "/x", "", nullptr},
        {"no folder, parent", "../x", "", nullptr},
        {"empty", "", "/conf", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inside) {
            EXPECT_EQ(PathInside(c.path, c.folder), c.inside);
        } else {
            EXPECT_THROW(PathInside(c.path, c.folder), EInOutError);
        }
    }
}
