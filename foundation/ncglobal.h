// NC settings of the main INI and the exception of the NC contour computations.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

// Raised by the NC computations; the message tells what failed. The code is 0,
// or, where one operation cannot be written, the failure it is reported with.
class ENcError : public Exception {
public:
    explicit ENcError(std::string message, int32_t code = 0) : Exception(std::move(message)), Code(code) {}
    int32_t Code;
};

// [NC-MODUL] "CFG-PATH": folder of the machine configuration files, with a
// trailing separator when set; empty when not (callers then use ConfDir).
inline std::string NcCfgPath;
// [NC-MODUL] "Eps": the tolerance of NC points, diameters and contour
// intersections. A thousandth of a millimetre lies below what the machine can
// position, so points closer than that are one point.
constexpr Extended kNcEpsDefault = 0.001L;
inline Extended NcEps = kNcEpsDefault;

class TCustomIniFile;

// Reads both from the main INI; runs after the settings have been read.
void NcGlobalInit(TCustomIniFile& mainIni);

}  // namespace kv
