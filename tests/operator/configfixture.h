// Test environment of the machine configuration dialogs: the program's
// start-up on a private copy of the demo folder whose machine has seven
// places and a tool page of fifteen tools, messages recorded; alone with a
// stand-in control, or beside the control simulator.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/operator/linkfixture.h"

namespace kv {
class TEditCfg;
class TMaschDef;
class TMachine;
}

namespace kv::test {

class FakeLinkScope;

// The demo folder copied and the program's units started on it.
class ConfigWorld {
public:
    // `patch` changes the copied demo folder before the start-up reads it.
    void Start(const std::function<void()>& patch);
    void Stop();
    void Patch(const std::string& file, const std::string& from, const std::string& to);
    // Cuts the file off where `from` begins.
    void CutFrom(const std::string& file, const std::string& from);
    void AppendTo(const std::string& file, const std::string& text);
    std::string Demo(const std::string& name) const { return (dir / "demo" / name).string(); }
    TMachine* Machine() const;
    TMaschDef* Def() const;

    std::filesystem::path dir;
    std::vector<std::string> messages;
};

class ConfigEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual void PatchDemo() {}
    void Patch(const std::string& file, const std::string& from, const std::string& to) { world_.Patch(file, from, to); }
    std::string Demo(const std::string& name) const { return world_.Demo(name); }
    TMachine* Machine() const { return world_.Machine(); }
    TMaschDef* Def() const { return world_.Def(); }
    // The configuration editor on the fixture machine, laid out at a fixed size and shown.
    std::unique_ptr<TEditCfg> MakeEditor();

    ConfigWorld world_;
    std::filesystem::path& dir_ = world_.dir;
    std::vector<std::string>& messages_ = world_.messages;
    std::unique_ptr<FakeLinkScope> link_;
};

// The configuration world beside the control simulator: the link is the
// control interface, the settings switch the tool, edge and range sending on.
class ConfigWithSim : public LinkWithSim {
protected:
    void SetUp() override;
    void TearDown() override;
    TMaschDef* Def() const { return world_.Def(); }
    ConfigWorld world_;
};

// The extra places 4..7 of the fixture machine and the page of 15 tools.
std::string ExtraPlaces();
std::string ManyToolsPage();

}  // namespace kv::test
