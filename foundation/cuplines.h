// Cup-position lines: an id and four reals, "%d=%f %f %f %f", with "." as
// decimal separator whatever the locale.
#pragma once

#include <string>
#include <string_view>

#include "foundation/sysutils.h"

namespace kv {

std::string IdFloatsToStr(int id, Extended a, Extended b, Extended c, Extended d);
// id "=" four blank-separated reals; outputs start at 0; true when all four read
// and the id is above 0.
bool StrToIdFloats(std::string_view text, int& id, Extended& a, Extended& b, Extended& c, Extended& d);

}  // namespace kv
