#include "sinumerikstuff.h"

#include "global.h"

namespace kv {

void SinumerikStuffInit() { SinumerikMode = true; }

void HmiTrace(std::string_view) {}

}  // namespace kv
