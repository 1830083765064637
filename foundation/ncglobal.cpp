#include "foundation/ncglobal.h"

#include "foundation/global.h"
#include "foundation/globutil.h"

namespace kv {

void NcGlobalInit() {
    if (!Ini) return;
    NcCfgPath = IncludeTrailingPathDelimiter(Ini->ReadString("NC-MODUL", "CFG-PATH", ""));
    NcEps = Ini->ReadFloat("NC-MODUL", "Eps", kNcEpsDefault);
}

}  // namespace kv
