// Message texts of the language file with a built-in text for a file that
// lacks the key (an older or a missing language file).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/sysutils.h"

namespace kv {

// The key's text, or the built-in text when the language file has none.
std::string GetStringOr(std::string_view key, std::string_view builtIn);
// The key's text with its arguments; the built-in text when the file has no
// such key or its text does not take the arguments.
std::string FormatStringOr(std::string_view key, std::string_view builtIn, std::initializer_list<FormatArg> args);
// Messages told in one box stand apart, a blank line between them.
void AddParagraph(std::string& said, const std::string& text);

}  // namespace kv
