/*
 * Switches SinumerikMode on and discards the HMI trace texts.
 */
#include "foundation/sinumerikstuff.h"

#include "foundation/global.h"

namespace kv {

void SinumerikStuffInit() { SinumerikMode = true; }

void HmiTrace(std::string_view) {}

}  // namespace kv
