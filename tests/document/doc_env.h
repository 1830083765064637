// Test environment of the document: the program's start-up on a private copy
// of the demo data folder (settings, machine, item units, unit names), and the
// GUI application the font metrics of previews need.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/itemregistry.h"
#include "machine/m_master.h"
#include "machine/maschine.h"
#include "tests/foundation/fileseen.h"
#include "tests/items/demo_start.h"

namespace kv::test {

inline void EnsureGuiApplication() {
    if (!QGuiApplication::instance()) {
        static int argc = 1;
        static char name[] = "document_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// The demo data folder started as the program starts it. Extra settings lines
// go into the main INI's [System] section.
class DocEnv : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        dir_ = CopyDemoFolder("kv_doc_");
        for (const std::string& f : RemovedDemoFiles()) std::filesystem::remove(dir_ / "demo" / f);
        PatchDemo();
        StartProgramOn(dir_);
        InitDocumentUnit();
        UseNcThreads = false;
    }
    void TearDown() override {
        DoneDocumentUnit();
        StopProgramOn(dir_);
    }
    // Demo files a test wants gone before the start-up reads the folder.
    virtual std::vector<std::string> RemovedDemoFiles() const { return {}; }
    // Changes to the demo folder before the start-up reads it.
    virtual void PatchDemo() {}
    void Patch(const std::string& file, const std::string& from, const std::string& to) const {
        ASSERT_TRUE(PatchFile(Demo(file), from, to)) << from;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Demo(const std::string& name) const { return (dir_ / "demo" / name).string(); }
    void Write(const std::string& name, const std::string& text) const { WriteFileAtomic(Path(name), text); }
    std::string Read(const std::string& name) const { return BytesSeen(Path(name)); }

    std::filesystem::path dir_;
};

// Counts the events a document fires, in order.
struct EventLog {
    std::vector<std::string> events;
    void Attach(TSelkDoc& d) {
        d.OnPanelChanged = [this](TObject*) { events.push_back("panel"); };
        d.OnDisplayChanged = [this](TObject*) { events.push_back("display"); };
        d.OnStructureChanged = [this](TObject*) { events.push_back("structure"); };
        d.OnAktItemChanged = [this](TObject*) { events.push_back("akt"); };
        d.OnEdItemChanged = [this](TObject*) { events.push_back("ed"); };
        d.OnNCCodeChanged = [this](TObject*) { events.push_back("nc"); };
        d.OnNotifyGeneration = [this](TObject*, bool v) { events.push_back(v ? "gen+" : "gen-"); };
        d.OnNCInvalid = [this](TObject*) { events.push_back("invalid"); };
        d.OnUndoChanged = [this](TObject*) { events.push_back("undo"); };
        d.OnLayersChanged = [this](TObject*) { events.push_back("layers"); };
    }
    int Count(const std::string& e) const {
        int n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
    void Clear() { events.clear(); }
};

}  // namespace kv::test
