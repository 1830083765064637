/*
 * Fills the barcode reader's and laser projector's settings from their sections of the ini file.
 * Each function starts with a default-built struct and passes its values as fallbacks, so the
 * defaults are kept in the header; the serial port's keys are read from the same section.
 */
#include "operator/modules/modsettings.h"

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"

namespace kv {

TBarcodeSettings ReadBarcodeSettings(TCustomIniFile& ini) {
    const char* s = "Barcode";
    TBarcodeSettings b;
    b.DefExt = ini.ReadString(s, "DefExt", b.DefExt);
    b.Rot = ini.ReadInteger(s, "Rot", b.Rot);
    b.DefSide = ini.ReadInteger(s, "DefSide", b.DefSide);
    b.DefCount = ini.ReadInteger(s, "DefCount", b.DefCount);
    b.DefRefX = ini.ReadInteger(s, "DefRefX", b.DefRefX);
    b.DefRefY = ini.ReadInteger(s, "DefRefY", b.DefRefY);
    b.RespectMirrorX = ini.ReadInteger(s, "RespectMirrorX", b.RespectMirrorX);
    b.RespectMirrorY = ini.ReadInteger(s, "RespectMirrorY", b.RespectMirrorY);
    b.MirrorImplicit = ini.ReadBool(s, "MirrorImplicit", b.MirrorImplicit);
    b.NoEdgePicFile = ini.ReadString(s, "NoEdgePicFile", "");
    // Only a name that was given is resolved, so an empty entry stays empty. A bare file name ends
    // up in PrgBmpDir.
    if (!b.NoEdgePicFile.empty()) b.NoEdgePicFile = MakeAbsolutePath(b.NoEdgePicFile, PrgBmpDir);
    b.NoEdgePicTime = ini.ReadInteger(s, "NoEdgePicTime", b.NoEdgePicTime);
    b.AutoActive = ini.ReadBool(s, "AutoActive", b.AutoActive);
    b.AutoRemove = ini.ReadBool(s, "AutoRemove", b.AutoRemove);
    b.ActivateTable = ini.ReadBool(s, "ActivateTable", b.ActivateTable);
    b.Port = ReadSerialSettings(ini, s);
    return b;
}

TZLaserSettings ReadZLaserSettings(TCustomIniFile& ini) {
    const char* s = "ZLaser";
    TZLaserSettings z;
    z.Mode = ini.ReadInteger(s, "Mode", z.Mode);
    z.Init = ini.ReadString(s, "Init", z.Init);
    // Gets the section name as well, so reader and projector can each have their own port
    // settings.
    z.Port = ReadSerialSettings(ini, s);
    return z;
}

}  // namespace kv
