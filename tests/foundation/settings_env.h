// A program folder of its own per test, the settings globals reset around it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/codepage.h"
#include "foundation/exceptlog.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "foundation/paths.h"
#include "tests/foundation/ini_test_util.h"

namespace kv::test {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateIni = true;
        SinumerikMode = false;
        MinVersionStore = 49;
        SystemRec = TSystemRec();
        SetExeFileName(dir.Path("bin/korvane"));
        std::filesystem::create_directories(dir.Path("bin"));
    }
    void TearDown() override {
        DoneGlobalUnits();
        FastIniFreeCache();
        SetExeFileName("");
        SetExceptLogFallbackFolder("");
        g_LengUnit.SetUnitId(0);
        SetInstallationCodePage(TCodePage::Windows1252);
    }
    // The demo data folder copied beside the program, reached through the redirect.
    void UseDemo(const std::string& programIni) {
        std::filesystem::copy(std::string(KV_SOURCE_DIR) + "/demo", dir.Path("demo"),
                              std::filesystem::copy_options::recursive);
        dir.Write("bin/korvane.ini", programIni);
    }
    ScratchDir dir;
};

}  // namespace kv::test
