// Test environment of the machine configuration dialogs: the program's
// start-up on a private copy of the demo folder whose machine has seven
// places and a tool page of fifteen tools, messages recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kv {
class TMaschDef;
class TMachine;
}

namespace kv::test {

class FakeLinkScope;

class ConfigEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes to the demo folder before the start-up reads it.
    virtual void PatchDemo() {}
    void Patch(const std::string& file, const std::string& from, const std::string& to);
    void AppendTo(const std::string& file, const std::string& text);

    std::string Demo(const std::string& name) const { return (dir_ / "demo" / name).string(); }
    TMachine* Machine() const;
    TMaschDef* Def() const;

    std::filesystem::path dir_;
    std::unique_ptr<FakeLinkScope> link_;
    std::vector<std::string> messages_;
};

// The extra places 4..7 of the fixture machine and the page of 15 tools.
std::string ExtraPlaces();
std::string ManyToolsPage();

}  // namespace kv::test
