// Who is told when the program's language changes (ChangeLanguage), so that
// the open windows follow at once (a listener that changes the language again
// is not told a second time).
#pragma once

#include <functional>
#include <string>

namespace kv {

using TLanguageListener = std::function<void(const std::string& language)>;
// The listener runs in the speech current where it was added (Spoken).
int AddLanguageListener(TLanguageListener listener);  // the handle
void RemoveLanguageListener(int handle);
// ChangeLanguage tells every listener still registered, in the order added.
void TellLanguageListeners(const std::string& language);

}  // namespace kv
