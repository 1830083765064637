// Message keys of the station with a built-in text.
#pragma once

#include <string>

namespace kv {

// The key's text in the language file, or the built-in text when it has none.
std::string TextOr(const char* key, const char* fallback);

}  // namespace kv
