// Who is told when the program's language changes (ChangeLanguage), so that
// the open windows follow at once. A listener that changes the language again
// is not told a second time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

using TLanguageListener = std::function<void(const std::string& language)>;
int AddLanguageListener(TLanguageListener listener);  // the handle
void RemoveLanguageListener(int handle);

// The language a window speaks when it is not the program's: an operator form
// follows its control's. The window holds its speech and changes it in place,
// so a text made after a switch is said in the new language.
using TSpeech = std::shared_ptr<const std::string>;
// While a window handles something, the texts made on this thread (GetString
// and all built on it) are said in its speech; none is the program's language.
class TSpeakerScope {
public:
    explicit TSpeakerScope(TSpeech speech);
    ~TSpeakerScope();
    TSpeakerScope(const TSpeakerScope&) = delete;
    TSpeakerScope& operator=(const TSpeakerScope&) = delete;

private:
    TSpeech outer_;
};
// The speech texts are made in now on this thread; none outside every scope.
const TSpeech& CurrentSpeech();
// The name of the language texts are made in now: the speech's, else the program's.
std::string SpokenLanguage();
// The key's text in the named language's text file, the key when it has none.
std::string LanguageText(std::string_view language, std::string_view key);

}  // namespace kv
