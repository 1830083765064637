// The demo installation copied into a folder of a benchmark's own, and the
// station's units started on it as the program starts them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/paths.h"
#include "items/itemunits.h"
#include "machine/maschine.h"

namespace kv::bench {

// A fresh copy of the demo installation in dir (its own temporary folder made).
inline void CopyDemo(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::copy(fs::path(KV_SOURCE_DIR) / "demo", dir / "demo", fs::copy_options::recursive);
    fs::create_directories(dir / "demo" / "temp");
}

// The program as if started from dir/bin, reading the demo's settings.
inline void StartDemoUnits(const std::filesystem::path& dir) {
    WriteFileAtomic((dir / "bin/korvane.ini").string(), "[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\nUPDATE=0\r\n");
    SetExeFileName((dir / "bin/korvane").string());
    InitGlobalUnits();
    RegisterKonturenClasses();
    InitItemUnits();
    RegisterMachineClass(15, [] { return std::make_unique<TMachine>(); });
    ReadMachineList();
    InitDocumentUnit();
    UseNcThreads = false;
}

// The units ended as the program ends them, and the copy removed.
inline void StopDemoUnits(const std::filesystem::path& dir) {
    DoneDocumentUnit();
    DoneMachineUnit();
    DoneItemUnits();
    DoneGlobalUnits();
    FastIniFreeCache();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace kv::bench
