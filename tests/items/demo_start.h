// The program started on a copy of the demo folder, as on a shop PC: settings,
// the 840D machine class, the machine list and the item units. Used by tests
// and benchmarks that take the demo machine end to end; gone with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "items/itemregistry.h"
#include "machine/m_master.h"
#include "machine/maschine.h"

namespace kv::test {

class TDemoStart {
public:
    explicit TDemoStart(const std::string& tag) {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() / ("kv_" + tag + "_" + std::to_string(::getpid()));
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
        InitItemUnits();
    }
    ~TDemoStart() {
        DoneItemUnits();
        DoneMachineUnit();
        DoneGlobalUnits();
        FastIniFreeCache();
        SetExeFileName("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TDemoStart(const TDemoStart&) = delete;
    TDemoStart& operator=(const TDemoStart&) = delete;

    // A file of the copied demo folder.
    std::string Path(const std::string& inDemo) const { return (dir_ / "demo" / inDemo).string(); }

private:
    std::filesystem::path dir_;
};

}  // namespace kv::test
