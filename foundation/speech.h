// The language a window speaks, and how it travels with every callback into
// the window: the one way a text is said in a window's language.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

using TGetStringFunc = std::function<std::string(std::string_view)>;

// A value that threads read whole and that one of them replaces whole: a
// reader keeps what it took, however the value is replaced meanwhile.
template <class T>
class TSwapped {
public:
    explicit TSwapped(std::shared_ptr<const T> value) : value_(std::move(value)) {}
    TSwapped(const TSwapped&) = delete;
    TSwapped& operator=(const TSwapped&) = delete;
    std::shared_ptr<const T> Load() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // The value replaced goes with its parameter, after the lock (or with its last reader).
    void Store(std::shared_ptr<const T> value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_.swap(value);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
};

class TMyIniFile;

// The program's language, its one holder, as every thread reads it:
// ChangeLanguage makes it whole and puts it in place in one step, never
// changing one in place, so a text made on any thread while the language
// changes is said wholly in the old language or wholly in the new.
struct TProgramLanguage {
    std::string Name;              // as the options and [System] Language name it ("Deutsch")
    std::string Folder;            // the language files' folder (LangDir) then
    std::shared_ptr<TMyIniFile> Texts;  // its text file; none before the first ChangeLanguage
    TGetStringFunc GetStringFunc;  // the key's text in its file; none: the key itself
};
// Never empty: before the first ChangeLanguage, no name and no texts.
std::shared_ptr<const TProgramLanguage> ProgramLanguage();
void SetProgramLanguage(std::shared_ptr<const TProgramLanguage> language);

// The language a window speaks when it is not the program's: an operator form
// follows its control's. The window keeps one speech for its life and
// switches it whole (Switch), so a callback made before the switch speaks the
// new language, and a text made on another thread while it switches is said
// wholly in the old language or the new.
class TSpeechCell {
public:
    explicit TSpeechCell(std::string language = {});
    TSpeechCell(const TSpeechCell&) = delete;
    TSpeechCell& operator=(const TSpeechCell&) = delete;
    // The language now; empty for the program's.
    std::shared_ptr<const std::string> Language() const { return language_.Load(); }
    void Switch(std::string language);

private:
    TSwapped<std::string> language_;
};
using TSpeech = std::shared_ptr<TSpeechCell>;
inline TSpeech MakeSpeech(std::string language) { return std::make_shared<TSpeechCell>(std::move(language)); }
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
// The key's text in the named language's text file in the folder, the key
// when it has none.
std::string LanguageText(std::string_view language, std::string_view key, const std::string& folder);

// The language of this thread's speech when it is not the program's; none otherwise.
std::shared_ptr<const std::string> OtherSpeech(const TProgramLanguage& program);

}  // namespace kv
