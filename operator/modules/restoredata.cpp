/*
 * Sends the restored machine definition to the control, provided that neither table is busy. An
 * installed ITableStates answers for both tables; only without one are the control link's flags
 * asked.
 */
#include "operator/modules/restoredata.h"

#include "foundation/fastini.h"
#include "foundation/kv_common.h"
#include "machine/cfgtypes.h"

namespace kv {

namespace {
ITableStates* g_TableStates = nullptr;
}

void SetTableStates(ITableStates* states) { g_TableStates = states; }

bool AnyTableActiveOrRunning() {
    for (int table = 1; table <= 2; ++table) {
        if (g_TableStates) {
            if (g_TableStates->TableActiveOrRunning(table)) return true;
        } else if (DdeManager()->GetTableActive(table) || DdeManager()->GetTableRunning(table)) {
            return true;
        }
    }
    return false;
}

TRestoreTransmission TransmitRestoredMachineData(TMaschDef& def) {
    TRestoreTransmission t;
    if (AnyTableActiveOrRunning()) {
        t.Message = GetString("program_active");
        return t;
    }
    t.Code = def.TransmitMachineData();
    // The tool offsets follow only when the machine data returned 0; otherwise Code keeps the
    // first failure.
    if (t.Code == 0) t.Code = def.TransmitAllToolOffsets();
    t.Sent = t.Code == 0;
    if (!t.Sent) t.Message = def.TransmissionErrorText(t.Code);
    return t;
}

}  // namespace kv
