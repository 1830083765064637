// Test environment: a private copy of the demo folder started the way the
// program starts, with the registered 840D machine class and the demo machine
// current.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/m_master.h"
#include "machine/maschine.h"

namespace kv::test {

// A fresh folder in the temp directory (named prefix, process and call) holding
// a copy of the demo folder in "demo" and the program's own INI in "bin" that
// points there, as an installation on a shop PC has them.
inline std::filesystem::path CopyDemoFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    static int counter = 0;
    const fs::path dir =
        fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::copy(fs::path(KV_SOURCE_DIR) / "demo", dir / "demo", fs::copy_options::recursive);
    WriteFileAtomic((dir / "bin/korvane.ini").string(), "[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\nUPDATE=0\r\n");
    return dir;
}

// Replaces the first `from` in the file by `to`; false, the file unchanged,
// where the file does not hold it.
inline bool PatchFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text;
    ReadExistingFile(path, text, -1);
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    WriteFileAtomic(path, text);
    return true;
}

inline void AppendToFile(const std::string& path, const std::string& more) {
    std::string text;
    ReadExistingFile(path, text, -1);
    WriteFileAtomic(path, text + more);
}

class DemoEnv {
public:
    DemoEnv() {
        dir_ = CopyDemoFolder("kv_demo_");
        SetExeFileName((dir_ / "bin/korvane").string());
        SystemRec = TSystemRec();
        InitGlobalUnits();
        RegisterMasterMachine();
        ReadMachineList();
    }
    ~DemoEnv() {
        DoneMachineUnit();
        DoneGlobalUnits();
        FastIniFreeCache();
        SetExeFileName("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    DemoEnv(const DemoEnv&) = delete;
    DemoEnv& operator=(const DemoEnv&) = delete;

    // A path inside the copied demo folder.
    std::string Path(const std::string& relative) const { return (dir_ / "demo" / relative).string(); }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace kv::test
