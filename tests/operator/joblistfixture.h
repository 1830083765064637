// Test environment of the job list: the program's start-up on a private copy
// of the demo data folder (settings, machine, items, documents), a do-nothing
// control interface that answers the forms, the console module and the job
// list window itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "operator/joblist/joblists2.h"
#include "operator/modules/dconsolemodule.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {

class JobListEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes to the demo folder before the start-up reads it (file, old text, new text).
    virtual void PatchDemo() {}
    void Patch(const std::string& file, const std::string& from, const std::string& to);
    // A second stop on table 1 (S3, code 3, 700 mm behind S1), so that a table holds two panels.
    void AddStopS3();

    // The job list window, created as the station creates it.
    TJobListForm2* MakeJobList();
    void FreeJobList();

    std::string Demo(const std::string& name) const { return (dir_ / "demo" / name).string(); }
    std::string Ldf(const std::string& name) const { return Demo("ldf/" + name); }
    // A point of the world a little inside the place's stop.
    TVektor NearStop(int row, Extended dx = 10, Extended dy = 10);

    std::filesystem::path dir_;
    std::unique_ptr<FakeLinkScope> link_;
    std::unique_ptr<TConsoleModule> consoles_;
    TJobListForm2* list_ = nullptr;
};

}  // namespace kv::test
