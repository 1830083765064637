// The control-PC build: the start of the control link's unit, and the HMI trace
// hook. The data module that keeps the program in front on the machine's HMI
// is a window matter and lives with the operator station.
#pragma once

#include <string_view>

namespace kv {

// Start of the control link's unit: from here on SinumerikMode is set (the
// settings are first read before, with it still off).
void SinumerikStuffInit();

// The HMI trace hook; the texts go nowhere.
void HmiTrace(std::string_view text);

}  // namespace kv
