// The global settings the machine units read and the current-machine values
// they keep in the global store, behind one seam.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

class TMyIniFile;

struct TMachineSettings {
    std::string BaseDir;
    std::string ConfDir;
    std::string ConfDxfDir;
    std::string WkzBmpDir;
    std::string CfgPath;   // [NC-MODUL] CFG-PATH: folder of the tool loadings
    std::string WorkList;  // the work-list file
    // The current machine: section, identifier, tool file, tool loading, traverse file.
    std::string AktMasch, AktMAS, AktTools, AktConfig, TraversenName;
    bool SinumerikMode = false;
    TMyIniFile* MainIni = nullptr;
};

TMachineSettings& MachineSettings();

struct TToolCarrierData;

// The control-link calls the machine description makes.
class IMachineLink {
public:
    virtual ~IMachineLink() = default;
    virtual bool WriteToolData(const std::array<uint8_t, 122>& data) = 0;
    virtual bool WriteToolCarrier(const TToolCarrierData& carrier) = 0;
    virtual bool SetAxisLimits(int axis, double min, double max) = 0;
    virtual bool SetUserFrame(int frame, double x, double y, double z) = 0;
};
// The link in use: a do-nothing one that accepts every call unless another is set.
IMachineLink* MachineLink();
void SetMachineLink(IMachineLink* link);

}  // namespace kv
