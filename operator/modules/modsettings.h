// The settings of the barcode reader ([Barcode]) and the laser projector
// ([ZLaser]) in the main settings file, each with the keys of its serial port.
#pragma once

#include <cstdint>
#include <string>

#include "operator/modules/serialport.h"

namespace kv {

struct TBarcodeSettings {
    std::string DefExt = "dxf";  // added to a scanned name without a known extension
    int32_t Rot = -1;            // turning of panels shorter than wide: -1 by code -3, 1 by code 3
    int32_t DefSide = 1;         // table tried first; negative: strict corners from DefRefX/DefRefY
    int32_t DefCount = 1;
    int32_t DefRefX = 1;  // with negative DefSide: 1 low edge, -1 high edge, 0 any
    int32_t DefRefY = 1;
    int32_t RespectMirrorX = 0;  // 0 cleared, 1 kept, 2 the stop's own
    int32_t RespectMirrorY = 0;
    bool MirrorImplicit = false;
    std::string NoEdgePicFile;   // absolute (a relative name is taken in PrgBmpDir)
    int32_t NoEdgePicTime = 0;   // ms; 0 = until a key or the next line
    bool AutoActive = false;
    bool AutoRemove = false;
    bool ActivateTable = true;
    TSerialSettings Port;
};

inline constexpr const char* kDefaultZLaserInit = "ZO0,0;ZA0,0,0;IN;SP1;ZP1;PD;PU;";

struct TZLaserSettings {
    int32_t Mode = 0;  // 0: machining and cups together; else either, by document
    std::string Init = kDefaultZLaserInit;
    TSerialSettings Port;
};

TBarcodeSettings ReadBarcodeSettings(TCustomIniFile& ini);
TZLaserSettings ReadZLaserSettings(TCustomIniFile& ini);

}  // namespace kv
