// The machine class the system registers as post-processor 15: the extended
// 840D post-processor.
#pragma once

#include "machine/m_840dext.h"

namespace kv {

constexpr int kMasterPostProcessor = 15;

class TMaster : public TExtended840D {};

// Start of the unit: registers TMaster as post-processor 15, hands
// SinumerikMode on to the job list (JobListSinumerikMode) and, on the control
// PC, presets the control link's TOOLUSEDIRECT to 1 (the link's own setting,
// read later, wins).
void RegisterMasterMachine();

}  // namespace kv
