// Messages of the station's own: written to the error log and shown as the
// application shows messages; message keys with a built-in text.
#pragma once

#include <string>

namespace kv {

void ReportToOperator(const std::string& text);
// The key's text in the language file, or the built-in text when it has none.
std::string TextOr(const char* key, const char* fallback);

}  // namespace kv
