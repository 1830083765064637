// The language a window speaks, and how it travels with every callback into
// the window: the one way a text is said in a window's language.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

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

// A window's language travels with every callback into it: a callback made
// Spoken runs in the speech that was current where it was made, whoever calls
// it and on whichever thread. The main executor (posted calls), the timer
// pools, the language, machine and update listeners, the worker's notices, the
// record writer and the barcode reader make what they are given Spoken
// themselves; a window sets its document callbacks through it. A callback made outside every window
// runs in the program's language.
template <class F>
auto Spoken(F f) {
    return [speech = CurrentSpeech(), f = std::move(f)](auto&&... args) mutable -> decltype(auto) {
        TSpeakerScope scope(speech);
        return f(std::forward<decltype(args)>(args)...);
    };
}
// The same for a callback that may be empty: an empty one stays empty.
template <class R, class... A>
std::function<R(A...)> Spoken(std::function<R(A...)> f) {
    if (!f) return f;
    return [speech = CurrentSpeech(), f = std::move(f)](A... args) -> R {
        TSpeakerScope scope(speech);
        return f(std::forward<A>(args)...);
    };
}
// The doors into a window that are neither an event nor a callback (its
// creation, the link's word to every form): f runs in the window's speech.
template <class F>
decltype(auto) InSpeech(const TSpeech& speech, F&& f) {
    TSpeakerScope scope(speech);
    return std::forward<F>(f)();
}
// The name of the language texts are made in now: the speech's, else the program's.
std::string SpokenLanguage();
// The key's text in the named language's text file, the key when it has none.
std::string LanguageText(std::string_view language, std::string_view key);

// The speech of this thread when it is not the program's language; none otherwise.
const std::string* OtherSpeech();

}  // namespace kv
