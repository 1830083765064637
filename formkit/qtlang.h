// Qt's own texts and the standard message boxes in the program's language:
// Qt's translation files for the language, and the button translator that
// gives the message boxes' buttons and titles the language file's words.
#pragma once

#include <QObject>

class QMessageBox;

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The locale code of Qt's translation files for a user-interface language
// ("de" for "Deutsch"); empty for an unknown name.
std::string QtLanguageCode(std::string_view language);
// Loads Qt's translation "qtbase_<code>" from Qt's translations folder in
// place of the previous one, with the language's own words in place of Qt's
// where its texts name them ("qt_words"); false when there is none (Qt's
// English texts).
bool UseQtTranslation(const std::string& language);

// The button translator of the standard message boxes: a caption list of
// "untranslated|translation" lines built from the seventeen message-dialog
// keys ("SMsgDlgYes" ...) that the language's text file translates; a message
// box shown gets its buttons and title from it.
class TButtonTranslator : public QObject {
public:
    TButtonTranslator();
    ~TButtonTranslator() override;
    void Rebuild();
    const std::vector<std::string>& Captions() const { return captions_; }
    // The translation of an untranslated text, or the text itself.
    std::string Translate(const std::string& untranslated) const;
    // Says the box's buttons and title in the language texts are made in now;
    // a box said so keeps them when it shows (where another window may speak).
    void TranslateBox(QMessageBox& box) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::string> captions_;
};

// Qt's translation and the button translator for the program's language,
// both following every ChangeLanguage; the station calls it once at start.
void InstallProgramTranslation();
TButtonTranslator* ButtonTranslator();  // none before InstallProgramTranslation

}  // namespace kv
