// The translation kit of the forms: the user-interface languages, the language
// file "KORVANE.LAN" beside the program (one section per language, each line a
// designed German text and its translation), a form's translator that puts its
// texts into a language at run time, and the translation editor.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/speech.h"

class QObject;
class QWidget;

namespace kv {

class TMemIniFile;

// "Deutsch" (the designed texts) first, then the eleven others.
const std::vector<std::string>& UiLanguages();
bool IsUiLanguage(std::string_view language);  // compared without regard to case

class TLanguageFile {
public:
    explicit TLanguageFile(std::string fileName);
    ~TLanguageFile();
    const std::string& FileName() const { return fileName_; }

    // The translation of the text, the text itself when the language has none.
    // Blanks around the text are kept; the text is also looked up without them.
    // A text without a line that ends in a blank and a number ("position 3")
    // takes the translation of the rest.
    std::string Translate(std::string_view language, std::string_view text);
    // Stores a translation; an empty one (or the text itself) removes it. A text
    // that cannot be a line's key (it holds "=" or starts with "[" or ";") is skipped.
    void SetTranslation(std::string_view language, std::string_view text, std::string_view translation);
    // Writes the file atomically (EFOpenError / EWriteError).
    void Save();
    // Reads the file again when it changed on disk.
    void ReloadIfChanged();

private:
    std::string NumberedText(std::string_view language, std::string_view text);
    std::string fileName_;
    std::unique_ptr<TMemIniFile> ini_;
};

// The program's language file: the setting [System] LanguageFile when the
// settings name one, else "KORVANE.LAN" in the program's folder (followed when
// either changes).
TLanguageFile& LanguageFile();

// A form's translation component: remembers every text of the form as designed
// and shows it in the chosen language. Texts the form sets at run time are
// taken as newly designed the next time it translates (labels marked with the
// property "kvNoTranslate" are never touched).
class TTranslator {
public:
    explicit TTranslator(QWidget* form);
    ~TTranslator();

    const std::string& Language() const { return language_; }
    // Translates the form; a name that is not a user-interface language changes
    // nothing and gives false. OnTranslated follows either way.
    bool SetLanguage(const std::string& language);
    void Translate();  // again, into the current language
    // A text the form sets itself, in the current language.
    std::string Tr(std::string_view text) const;
    // The form's designed texts that can be translated, each once, in form order.
    std::vector<std::string> SourceTexts() const;
    // The translation editor for the current language (modal); true when the
    // user saved, after which the form is translated again.
    bool EditTranslations(QWidget* parent);

    std::function<void(const std::string& language, bool ok)> OnTranslated;

    // The form speaks its translation's language: the texts it makes while it
    // handles something (an event of it or of a widget under it, OnTranslated)
    // are said in that language, not the program's. For forms whose
    // translation can differ from the program's (the operator forms).
    void Speak();
    TSpeech Speech() const { return speech_; }
    // The speech of the translated form the object belongs to: the form's
    // language when it speaks, none (the program's) when not; nothing when the
    // object is in no translated form.
    static std::optional<TSpeech> SpeechOf(const QObject* object);

private:
    QWidget* form_;
    std::string language_ = "Deutsch";
    TSpeech speech_;
    bool speaks_ = false;
};


}  // namespace kv
