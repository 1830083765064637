// The user's "local" number notation: the one place that decides the local
// decimal and list separators shown in the UI and held in formula texts.
// Files never use it; they always carry '.' and ','.
#pragma once

#include <string_view>

#include "foundation/sysutils.h"

namespace kv {

// The decimal separator of the system locale ('.' when it is not a single ASCII character).
char LocalDecimalSeparator();
// ';' when the local decimal separator is ',', else ','.
char LocalListSeparator();
// Replaces the system locale's decimal separator (tests, a user setting); 0 goes back to the system's.
void OverrideLocalDecimalSeparator(char c);

// Reads a real number as the user may type it: blanks at both ends ignored,
// '.' or the local decimal separator, a separator at the very end dropped,
// the empty text reads as 0.
bool TryLocalStrToFloat(std::string_view s, Extended& out);

}  // namespace kv
