#include "foundation/ncglobal.h"

#include "foundation/fastini.h"
#include "foundation/paths.h"

namespace kv {

void NcGlobalInit(TCustomIniFile& mainIni) {
    NcCfgPath = IncludeTrailingPathDelimiter(mainIni.ReadString("NC-MODUL", "CFG-PATH", ""));
    NcEps = mainIni.ReadFloat("NC-MODUL", "Eps", kNcEpsDefault);
}

}  // namespace kv
