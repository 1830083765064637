// Names of files and folders as the program compares them: one folding that
// ResolvePath, the restore's resolver and every comparison of names go
// through, so that a name means one file whatever reader or writer asks.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The text as Unicode, canonically composed and fully case folded ("MASSE"
// equals "Maße", "ΟΔΟΣ" equals "οδος"; "díl_č" and "díl_ř", "Дверь" and
// "Полка" stay apart). A text that is not UTF-8 is kept as its bytes (ASCII
// letters folded), so it equals no other text.
std::string FoldName(std::string_view name);
// Whether two names or paths are one name: FoldName, "\" and "/" alike.
bool SameFileName(std::string_view a, std::string_view b);

}  // namespace kv
