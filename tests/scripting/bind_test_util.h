// Shared by the binding tests: one registry with every binding unit, an
// engine per test, and the settings read from a scratch program folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/global.h"
#include "foundation/globutil.h"
#include "platform/script/engine.h"
#include "scripting/bindings.h"
#include "tests/foundation/ini_test_util.h"

namespace kvtest {

// Built once, as the program's start-up builds it.
inline kv::ScriptRegistry& BoundRegistry() {
    static kv::ScriptRegistry* reg = [] {
        auto* r = new kv::ScriptRegistry;
        kv::RegisterScriptBindings(*r);
        return r;
    }();
    return *reg;
}

// The settings units started on a program folder of their own (main INI
// beside the program, a palette file), so Ini, UserIni and the folders exist.
class SettingsScope {
public:
    explicit SettingsScope(const std::string& mainIni = "[System]\r\nUser=Tester\r\n") {
        dir_.Write("bin/korvane.ini", mainIni);
        kv::SetExeFileName(dir_.Path("bin/korvane"));
        kv::InitGlobalUnits();
    }
    ~SettingsScope() {
        kv::DoneGlobalUnits();
        kv::FastIniFreeCache();
        kv::SetExeFileName("");
    }
    const ScratchDir& Dir() const { return dir_; }

private:
    ScratchDir dir_;
};

class BindTest : public ::testing::Test {
protected:
    void SetUp() override { eng = std::make_unique<kv::ScriptEngine>(BoundRegistry()); }

    // Runs a program whose main block is `body` (variables A, B, C, R and
    // `decls`) and returns R.
    kv::Variant Run(const std::string& body, const std::string& decls = "") {
        eng->SetScript("var A, B, C, D, R;\n" + decls + "\nbegin\n" + body + "\nend.");
        eng->Run();
        return eng->Evaluate("R");
    }
    std::string RunText(const std::string& body, const std::string& decls = "") { return Run(body, decls).AsString(); }
    // The message of the error the program raises ("" when it raises none).
    std::string RunError(const std::string& body, const std::string& decls = "") {
        try {
            Run(body, decls);
        } catch (kv::EScriptError& e) {
            return e.Text();
        }
        return "";
    }

    std::unique_ptr<kv::ScriptEngine> eng;
};

}  // namespace kvtest
