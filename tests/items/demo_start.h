// The program started on a copy of the demo folder, as on a shop PC: settings,
// the 840D machine class, the machine list and the item units. Used by tests
// and benchmarks that take the demo machine end to end; gone with the object.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/konturen.h"
#include "items/itemunits.h"
#include "tests/machine/demo_env.h"

namespace kv::test {

// The program's units started on an installation as CopyDemoFolder makes it:
// fresh settings records, the global and item units, the 840D machine class
// and the machine list.
inline void StartProgramOn(const std::filesystem::path& dir) {
    SetExeFileName((dir / "bin/korvane").string());
    SystemRec = TSystemRec();
    PanelRec = TPanelRec();
    Colors = TColorRec();
    InitGlobalUnits();
    RegisterKonturenClasses();
    InitItemUnits();
    RegisterMasterMachine();
    ReadMachineList();
}

// The units of StartProgramOn ended and the installation removed.
inline void StopProgramOn(const std::filesystem::path& dir) {
    DoneMachineUnit();
    DoneItemUnits();
    DoneGlobalUnits();
    FastIniFreeCache();
    SetExeFileName("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

class TDemoStart : public DemoEnv {
public:
    // The tag names the caller only; the folder is unique per object.
    explicit TDemoStart(const std::string& /*tag*/) { InitItemUnits(); }
    ~TDemoStart() { DoneItemUnits(); }
};

}  // namespace kv::test
