/*
 * Holds the program's language for all threads and, per thread, the speech that overrides it, and
 * reads texts from language files. A scope puts its speech into the thread's slot and restores the
 * outer one when it ends, so scopes nest and must end in reverse order on the thread that opened
 * them. LanguageText looks a key up in a file object that stays in memory once made.
 */
#include "foundation/speech.h"

#include <map>
#include <memory>
#include <mutex>

#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

TSpeech& SpeechSlot() {
    thread_local TSpeech speech;
    return speech;
}

// A language's text file, opened once per file.
struct TSpokenFiles {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<TMyIniFile>> files;
};
TSpokenFiles& SpokenFiles() {
    static TSpokenFiles f;
    return f;
}

TSwapped<TProgramLanguage>& ProgramLanguageSlot() {
    static TSwapped<TProgramLanguage> slot(std::make_shared<const TProgramLanguage>());
    return slot;
}

}  // namespace

std::shared_ptr<const TProgramLanguage> ProgramLanguage() { return ProgramLanguageSlot().Load(); }

void SetProgramLanguage(std::shared_ptr<const TProgramLanguage> language) {
    KV_CHECK(language != nullptr);
    ProgramLanguageSlot().Store(std::move(language));
}

TSpeechCell::TSpeechCell(std::string language)
    : language_(std::make_shared<const std::string>(std::move(language))) {}

void TSpeechCell::Switch(std::string language) { language_.Store(std::make_shared<const std::string>(std::move(language))); }

std::shared_ptr<const std::string> OtherSpeech(const TProgramLanguage& program) {
    const TSpeech& s = SpeechSlot();
    if (!s) return nullptr;
    std::shared_ptr<const std::string> language = s->Language();
    // Null stands both for no speech and for a speech whose language is empty or matches the
    // program's name in any case, so callers need one test.
    return !language->empty() && !SameText(*language, program.Name) ? language : nullptr;
}

TSpeakerScope::TSpeakerScope(TSpeech speech) : outer_(std::exchange(SpeechSlot(), std::move(speech))) {}

TSpeakerScope::~TSpeakerScope() { SpeechSlot() = std::move(outer_); }

const TSpeech& CurrentSpeech() { return SpeechSlot(); }

std::string SpokenLanguage() {
    const std::shared_ptr<const TProgramLanguage> program = ProgramLanguage();
    const std::shared_ptr<const std::string> speech = OtherSpeech(*program);
    return speech ? *speech : program->Name;
}

std::string LanguageText(std::string_view language, std::string_view key, const std::string& folder) {
    // the name becomes a file name: a language is a plain name
    if (language.empty() || language.find_first_of("/\\") != std::string_view::npos || language.find("..") != std::string_view::npos)
        return std::string(key);
    // One lock covers the map and the read itself, so threads take turns on a file object.
    TSpokenFiles& f = SpokenFiles();
    std::lock_guard<std::mutex> guard(f.lock);
    // what reading the file says about it (too large, not text) is said in
    // the program's language: the file cannot speak of itself
    TSpeakerScope program(nullptr);
    const std::string path = MakeAbsolutePath(DefaultExtension(language, "TXT"), folder);
    // A new path gets a null entry, filled through this reference. If the constructor throws, the
    // entry stays null and the next call tries again.
    std::unique_ptr<TMyIniFile>& file = f.files[path];
    if (!file) {
        file = std::make_unique<TMyIniFile>(path, true);
        file->Image().SetCoding(TIniCoding::Language(language));
    }
    return file->GetString(key);
}

}  // namespace kv
