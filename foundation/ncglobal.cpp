/*
 * Loads the NC path and tolerance, and gives each thread a pointer to the job settings it should
 * read, with the globals as fallback.
 */
#include "foundation/ncglobal.h"

#include <utility>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"

namespace kv {

namespace {
const TNcSettings*& NcSettingsSlot() {
    thread_local const TNcSettings* settings = nullptr;
    return settings;
}
}  // namespace

void NcGlobalInit(TCustomIniFile& mainIni) {
    NcCfgPath = IncludeTrailingPathDelimiter(mainIni.ReadString("NC-MODUL", "CFG-PATH", ""));
    NcEps = mainIni.ReadFloat("NC-MODUL", "Eps", kNcEpsDefault);
}

TNcSettings NcSettingsNow() {
    TNcSettings s;
    s.MaxOptBranch = MaxOptBranch;
    s.NewCAxisHandling = NewCAxisHandling;
    return s;
}

// Only the address is kept, so the settings must outlive the scope. The previous pointer is saved,
// which lets scopes nest if they end in reverse order.
TNcSettingsScope::TNcSettingsScope(const TNcSettings& settings) : outer_(std::exchange(NcSettingsSlot(), &settings)) {}

TNcSettingsScope::~TNcSettingsScope() { NcSettingsSlot() = outer_; }

TNcSettings NcSettings() {
    const TNcSettings* s = NcSettingsSlot();
    return s ? *s : NcSettingsNow();
}

}  // namespace kv
