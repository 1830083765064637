// The user's "local" number notation: the one place that decides the local
// decimal and list separators shown in the UI and held in formula texts.
// Files never use it; they always carry '.' and ','.
#pragma once

#include <cstdint>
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

// The number tests of typed and imported text.
// TextToFloat: trailing blanks and control characters are removed (an empty
// rest fails and leaves `value` alone), then leading ones; the first local
// decimal separator reads as '.', one at the very end is dropped; the whole
// rest must be a decimal real. On failure `value` gets the 0-based position of
// the first character that does not fit (the length when the text ends early).
bool TextToFloat(std::string_view text, Extended& value);
// TextToInt: the whole text as a 32-bit integer (leading blanks, a sign,
// decimal digits or "$"/"0x" hex). On failure `value` gets the 1-based position
// of the first character that does not convert; texts of 256 characters or
// more fail with 256. Callers that keep their value convert into a scratch one.
bool TextToInt(std::string_view text, int32_t& value);
// IsNumber: blanks and control characters removed at both ends, the first
// local decimal separator read as '.', the whole rest a decimal real; false
// for the empty text. `value` changes only on success.
bool IsNumber(std::string_view text, Extended& value);

}  // namespace kv
