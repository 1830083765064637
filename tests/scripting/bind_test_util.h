// Shared by the binding tests: one registry with every binding unit, an
// engine per test, and the settings read from a scratch program folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/paths.h"
#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"
#include "scripting/bindings.h"
#include "tests/foundation/ini_test_util.h"

namespace kvtest {

// Built once, as the program's start-up builds it.
inline kv::ScriptRegistry& BoundRegistry() {
    static kv::ScriptRegistry* reg = [] {
        auto* r = new kv::ScriptRegistry;
        kv::RegisterKonturenClasses();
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

// One row of a table of programs: what it shows, the main block, the R it leaves.
struct ScriptCase {
    const char* what;
    const char* body;
    const char* result;
};

class BindTest : public ::testing::Test {
protected:
    void SetUp() override { eng = std::make_unique<kv::ScriptEngine>(BoundRegistry()); }
    void TearDown() override { eng.reset(); }

    // A registry of the test's own: every unit plus what `extra` binds (variables
    // naming objects of the test), and an engine on it.
    template <class F>
    void UseOwnRegistry(F extra) {
        eng.reset();
        own_ = std::make_unique<kv::ScriptRegistry>();
        kv::RegisterScriptBindings(*own_);
        kv::ScriptBinder b(*own_);
        extra(b);
        eng = std::make_unique<kv::ScriptEngine>(*own_);
    }

    // Runs a program whose main block is `body` (variables A, B, C, R and
    // `decls`) and returns R.
    kv::Variant Run(const std::string& body, const std::string& decls = "") {
        eng->SetScript("var A, B, C, D, R;\n" + decls + "\nbegin\n" + body + "\nend.");
        eng->Run();
        return eng->Evaluate("R");
    }
    std::string RunText(const std::string& body, const std::string& decls = "") { return Run(body, decls).AsString(); }
    // Runs every row; a row's R (as text) must be its result.
    template <size_t N>
    void ExpectResults(const ScriptCase (&cases)[N], const std::string& decls = "") {
        for (const ScriptCase& c : cases) {
            SCOPED_TRACE(c.what);
            try {
                EXPECT_EQ(RunText(c.body, decls), c.result);
            } catch (kv::EScriptError& e) {
                ADD_FAILURE() << e.Describe();
            }
        }
    }
    // The message of the error the program raises ("" when it raises none).
    std::string RunError(const std::string& body, const std::string& decls = "") {
        try {
            Run(body, decls);
        } catch (kv::EScriptError& e) {
            return e.Text();
        }
        return "";
    }

    std::unique_ptr<kv::ScriptRegistry> own_;
    std::unique_ptr<kv::ScriptEngine> eng;
};

}  // namespace kvtest
