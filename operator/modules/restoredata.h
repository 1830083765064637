// After a restore the machine data goes to the control again, but only while
// no table is active or running: a running program must not see its axis
// limits, frames or tool offsets change under it.
#pragma once

#include <string>

namespace kv {

class TMaschDef;

// Tells whether a table is switched on or runs a program. The job list
// installs itself; without it the control link's own flags are asked.
class ITableStates {
public:
    virtual ~ITableStates() = default;
    virtual bool TableActiveOrRunning(int table) = 0;  // table 1 or 2
};
void SetTableStates(ITableStates* states);
bool AnyTableActiveOrRunning();

struct TRestoreTransmission {
    bool Sent = false;    // the machine data and the tool offsets went out
    int Code = 0;         // of TransmitMachineData, then TransmitAllToolOffsets
    std::string Message;  // "program_active", or the transmission error's text
};

// The machine data of the definition (axis limits, stop frames, carriers; then
// the tool offsets), or nothing and the message "program_active" while a table
// is active or running.
TRestoreTransmission TransmitRestoredMachineData(TMaschDef& def);

}  // namespace kv
