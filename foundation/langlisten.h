// Who is told when the program's language changes (ChangeLanguage), so that
// the open windows follow at once. A listener that changes the language again
// is not told a second time.
#pragma once

#include <functional>
#include <string>

namespace kv {

using TLanguageListener = std::function<void(const std::string& language)>;
int AddLanguageListener(TLanguageListener listener);  // the handle
void RemoveLanguageListener(int handle);

}  // namespace kv
