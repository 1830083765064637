// Test environment: a private copy of the demo configuration and the settings
// the machine units read pointed at it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/kv_common.h"
#include "foundation/ncglobal.h"
#include "tests/foundation/fileseen.h"

namespace kv::test {

// Gives its owner a throwaway folder with a copy of the demo configuration and points the
// process-wide settings at it, so a test can rewrite INI files freely. The constructor fills the
// folder, resets the settings and puts its own main INI into the global Ini; the destructor undoes
// this in the reverse direction and deletes the folder. Because the settings are shared by the
// whole process, two objects alive at once would redirect each other.
class MachineEnv {
public:
    MachineEnv() {
        static int counter = 0;
        // The process id keeps test programs running side by side apart, the counter keeps objects
        // within one program apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("kv_machine_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KV_SOURCE_DIR) / "demo" / "conf"))
            if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir_ / e.path().filename());
        FastIniFreeCache();
        BaseDir = ConfDir = ConfDXFDir = dir_.string();
        WkzBmpDir.clear();
        NcCfgPath.clear();
        SinumerikMode = false;
        SystemRec = TSystemRec{};
        SystemRec.WorkList = (dir_ / "WORKLIST.DAT").string();
        TraversenName.clear();
        mainIni_ = std::make_unique<TMyIniFile>(Path("KORVANE.INI"), true);
        savedIni_ = Ini;
        Ini = mainIni_.get();
    }
    ~MachineEnv() {
        // Put back before mainIni_ is freed, otherwise Ini would point to a destroyed object.
        Ini = savedIni_;
        SinumerikMode = false;
        SetDdeManager(nullptr);
        mainIni_.reset();
        FastIniFreeCache();
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Dir() const { return dir_.string(); }
    TMyIniFile& MainIni() { return *mainIni_; }
    // Writes a file of CRLF lines into the configuration folder.
    void WriteFile(const std::string& name, const std::string& text) const { WriteFileAtomic(Path(name), text); }
    std::string ReadFile(const std::string& name) const { return BytesSeen(Path(name)); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<TMyIniFile> mainIni_;
    TMyIniFile* savedIni_ = nullptr;
};

inline bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// The keys stand in this order at the starts of lines of the named section.
template <size_t N>
void ExpectKeysInOrder(const std::string& text, const std::string& section, const char* const (&keys)[N]) {
    size_t at = text.find("[" + section + "]");
    ASSERT_NE(at, std::string::npos) << section;
    const size_t end = text.find("\n[", at);
    for (const char* k : keys) {
        SCOPED_TRACE(k);
        size_t next = text.find(std::string("\n") + k, at);
        // A missing key gives npos, the largest value, and fails even in the last section, where
        // end is npos too.
        ASSERT_LT(next, end);
        at = next;
    }
}

}  // namespace kv::test
