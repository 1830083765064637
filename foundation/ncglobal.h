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

// The settings the NC generation reads, taken whole on the main thread when a
// job starts. The job keeps them to its end however the settings are read anew
// meanwhile (ReloadIni, a macro): the worker never reads the globals, which the
// main thread rewrites in place. The next job takes the new ones.
struct TNcSettings {
    int32_t MaxOptBranch = 16;
    bool NewCAxisHandling = false;
};
// Main thread: the settings as they stand.
TNcSettings NcSettingsNow();
// While a job generates, the settings it started with are the ones its thread reads.
class TNcSettingsScope {
public:
    explicit TNcSettingsScope(const TNcSettings& settings);
    ~TNcSettingsScope();
    TNcSettingsScope(const TNcSettingsScope&) = delete;
    TNcSettingsScope& operator=(const TNcSettingsScope&) = delete;

private:
    const TNcSettings* outer_;
};
// The settings of the job generating on this thread; outside a job (a
// generation run by hand on the main thread) those as they stand.
TNcSettings NcSettings();

class TCustomIniFile;

// Reads both from the main INI; runs after the settings have been read.
void NcGlobalInit(TCustomIniFile& mainIni);

}  // namespace kv
