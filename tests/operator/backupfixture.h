// A scratch installation for the backup and restore tests: a BaseDir with a
// program folder, configuration, pictures, panels and a backup folder, and the
// folder settings pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

#include "operator/modules/backupzip.h"

class QWidget;

namespace kv::test {

// Draws the window offscreen; saved as PNG when KV_PNG_DIR names a folder.
void SaveGrab(QWidget& w, const char* name);

class Installation : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The files of the installation, written below BaseDir.
    void Populate();
    // Writes the file below BaseDir (folders made as needed).
    void Put(const std::string& relative, const std::string& bytes);
    std::string Get(const std::string& relative) const;
    bool Has(const std::string& relative) const;
    // Every file below the folder (relative to it, sorted), links not followed.
    static std::vector<std::string> Tree(const std::string& folder);
    // A program's exit code and output (run without a shell); -1 when it cannot start.
    static int RunTool(const std::string& program, const std::vector<std::string>& args, std::string* output);

    QTemporaryDir dir;
    std::string outer;  // the folder around BaseDir: nothing may land here
    std::string base;
    std::map<std::string, std::string> files;  // what Put wrote
};

// Records progress and answers as a test tells it to.
class ScriptedEvents : public TArchiveEvents {
public:
    void Progress(int percent, const std::string& label) override;
    bool Aborted() override;
    std::vector<std::string> labels;
    int abortAfter = -1;  // progress calls before the abort flag comes up
    int calls = 0;
    std::function<void()> onProgress;
};

}  // namespace kv::test
