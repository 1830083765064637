// Names found in any case with each folder listed once: the same answers as
// ResolvePath, also for what the run made since a folder was listed.
#include "foundation/pathresolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QTemporaryDir>

#include "foundation/classes.h"
#include "foundation/globutil.h"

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
