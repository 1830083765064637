// Registration of the 840D machine class.
#include "machine/m_master.h"

#include <memory>

#include "foundation/global.h"
#include "machine/cfgtypes.h"

namespace kv {

void RegisterMasterMachine() {
    RegisterMachineClass(kMasterPostProcessor, [] { return std::make_unique<TMaster>(); });
    JobListSinumerikMode = SinumerikMode;
    if (SinumerikMode) TOOLUSEDIRECT = 1;
}

}  // namespace kv
