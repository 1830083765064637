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
#include "foundation/globutil.h"
#include "machine/m_master.h"
#include "machine/maschine.h"

namespace kv::test {

class DemoEnv {
public:
    DemoEnv() {
        namespace fs = std::filesystem;
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("kv_demo_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::copy(fs::path(KV_SOURCE_DIR) / "demo", dir_ / "demo", fs::copy_options::recursive);
        WriteFileAtomic((dir_ / "bin/korvane.ini").string(),
                        "[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\nUPDATE=0\r\n");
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
