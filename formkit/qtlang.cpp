/*
 * Gives the texts that Qt itself supplies, and the buttons and titles of message boxes, the
 * program's language. Qt's catalogue is loaded into a translator that swaps single words
 * afterwards, while an application-wide event filter relabels boxes as they are shown.
 * InstallProgramTranslation sets up both once and adds a listener that renews them when the
 * language changes.
 */
#include "formkit/qtlang.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <memory>
#include <utility>

#include "formkit/msgbox.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/langlisten.h"
#include "foundation/fastini.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

// --- Qt's own texts and the message boxes ------------------------------------------------

std::string QtLanguageCode(std::string_view language) {
    for (const TLanguageName& l : WindowLanguages())
        if (SameText(l.Name, language)) return l.QtCode;
    // Empty for an unknown name, which UseQtTranslation takes as nothing to load.
    return std::string();
}

namespace {

// Qt's translation with the language's own words in place of Qt's: the text
// "qt_words" of the language's texts lists "Qt's word:the language's word"
// pairs, separated by ","; a word is replaced where a word begins with it,
// its first letter's case kept ("Ficheros" becomes "Archivos" for "fichero:archivo").
class TQtWordsTranslator : public QTranslator {
public:
    explicit TQtWordsTranslator(const std::string& language) {
        const std::string list = LanguageText(language, "qt_words", ProgramLanguage()->Folder);
        if (list == "qt_words") return;
        for (const QString& pair : QString::fromStdString(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // A pair counts only with one colon and a word on either side. An empty first word
            // would match at any position and keep the loop in Replace from ending.
            const QStringList w = pair.split(QLatin1Char(':'));
            // a language whose words are Qt's names them alike ("Datei:Datei")
            if (w.size() == 2 && !w[0].trimmed().isEmpty() && !w[1].trimmed().isEmpty() &&
                w[0].trimmed().compare(w[1].trimmed(), Qt::CaseInsensitive) != 0)
                words_.push_back({w[0].trimmed(), w[1].trimmed()});
        }
    }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString t = QTranslator::translate(context, source, disambiguation, n);
        // The pairs run in list order over the text as already changed, so a later pair can also
        // hit a word put in by an earlier one. A null result stays null, which tells Qt that there
        // is no translation here.
        for (const auto& [qt, own] : words_) Replace(t, qt, own);
        return t;
    }

private:
    static void Replace(QString& text, const QString& qt, const QString& own) {
        for (qsizetype at = text.indexOf(qt, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(qt, at, Qt::CaseInsensitive)) {
            // A letter in front means the match lies inside a longer word, so it is left and the
            // search goes on behind it.
            if (at > 0 && text[at - 1].isLetter()) {
                at += qt.size();
                continue;
            }
            QString word = own;
            // For "Ficheros" the match at 0 is upper case, so "archivo" goes in as "Archivo" and
            // the remaining "s" gives "Archivos". The constructor lets no empty word in, so
            // word[0] exists.
            if (text[at].isUpper()) word[0] = word[0].toUpper();
            text.replace(at, qt.size(), word);
            // Going on behind the inserted word keeps an own word that contains Qt's from being
            // replaced again without end.
            at += word.size();
        }
    }
    std::vector<std::pair<QString, QString>> words_;
};

// Owns the installed translator, since Qt keeps just a pointer to it.
std::unique_ptr<QTranslator>& QtTranslator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

// The message-dialog keys with the texts they translate.
struct TDlgText {
    // Asks for the language's wording, while text is the English one it is found by. That must
    // match StandardText and IconTitle to the letter, "&" included, or the caption is missed.
    const char* key;
    const char* text;
};
constexpr TDlgText kDlgTexts[] = {
    {"SMsgDlgWarning", "Warning"},        {"SMsgDlgError", "Error"},         {"SMsgDlgInformation", "Information"},
    {"SMsgDlgConfirm", "Confirm"},        {"SMsgDlgYes", "&Yes"},            {"SMsgDlgNo", "&No"},
    {"SMsgDlgOK", "OK"},                  {"SMsgDlgCancel", "Cancel"},       {"SMsgDlgHelp", "&Help"},
    {"SMsgDlgHelpNone", "No help available"}, {"SMsgDlgHelpHelp", "Help"},  {"SMsgDlgAbort", "&Abort"},
    {"SMsgDlgRetry", "&Retry"},           {"SMsgDlgIgnore", "&Ignore"},      {"SMsgDlgAll", "&All"},
    {"SMsgDlgNoToAll", "N&o to All"},     {"SMsgDlgYesToAll", "Yes to &All"}};

// The untranslated text of a standard button; empty for another.
const char* StandardText(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Yes: return "&Yes";
        case QMessageBox::No: return "&No";
        case QMessageBox::Ok: return "OK";
        case QMessageBox::Cancel: return "Cancel";
        case QMessageBox::Help: return "&Help";
        case QMessageBox::Abort: return "&Abort";
        case QMessageBox::Retry: return "&Retry";
        case QMessageBox::Ignore: return "&Ignore";
        case QMessageBox::YesToAll: return "Yes to &All";
        case QMessageBox::NoToAll: return "N&o to All";
        // For any other button TranslateBox falls back to the text the button bears.
        default: return "";
    }
}

const char* IconTitle(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Warning: return "Warning";
        case QMessageBox::Critical: return "Error";
        case QMessageBox::Information: return "Information";
        case QMessageBox::Question: return "Confirm";
        default: return "";
    }
}

// Set on a box whose buttons and title are said.
constexpr const char* kBoxSaid = "kvBoxSaid";

std::unique_ptr<TButtonTranslator>& ButtonTranslatorSlot() {
    static std::unique_ptr<TButtonTranslator> t;
    return t;
}

}  // namespace

bool UseQtTranslation(const std::string& language) {
    auto& t = QtTranslator();
    // Taken out of Qt before it is freed. A failure further down then leaves no translation from
    // here installed, rather than the former language's.
    if (t) {
        QCoreApplication::removeTranslator(t.get());
        t.reset();
    }
    const std::string code = QtLanguageCode(language);
    if (code.empty() || !QCoreApplication::instance()) return false;
    auto next = std::make_unique<TQtWordsTranslator>(language);
    if (!next->load(QString::fromStdString("qtbase_" + code), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(next.get());
    // The move changes the owner but not the address, so the pointer given to Qt stays valid.
    t = std::move(next);
    return true;
}

TButtonTranslator::TButtonTranslator() { Rebuild(); }

TButtonTranslator::~TButtonTranslator() = default;

namespace {

std::vector<std::string> CaptionList() {
    std::vector<std::string> list;
    for (const TDlgText& d : kDlgTexts) {
        const std::string t = GetString(d.key);
        // The key coming back counts as no text. It gets no entry, and the caption then stays as
        // it was.
        if (t != d.key) list.push_back(std::string(d.text) + "|" + t);
    }
    return list;
}

std::string TranslateBy(const std::vector<std::string>& captions, const std::string& untranslated) {
    for (const std::string& c : captions) {
        const size_t bar = c.find('|');
        // The whole part before the first bar must match, so "Help" does not find "&Help". With
        // "&Yes|&Ja" the bar is at 4 and "&Ja" is returned.
        if (bar != std::string::npos && c.compare(0, bar, untranslated) == 0) return c.substr(bar + 1);
    }
    return untranslated;
}

}  // namespace

// captions_ is a snapshot of the language's texts, so it has to be taken again after a change of
// language.
void TButtonTranslator::Rebuild() { captions_ = CaptionList(); }

std::string TButtonTranslator::Translate(const std::string& untranslated) const {
    return TranslateBy(captions_, untranslated);
}

void TButtonTranslator::TranslateBox(QMessageBox& box) const {
    // Marked even when nothing gets translated below, so that eventFilter does not say the box
    // again when it is shown, perhaps under another speech.
    box.setProperty(kBoxSaid, true);
    // a box made while a window speaks another language than the program's says its buttons in it
    const std::vector<std::string> spoken = CurrentSpeech() ? CaptionList() : std::vector<std::string>{};
    const std::vector<std::string>& captions = CurrentSpeech() ? spoken : captions_;
    if (captions.empty()) return;
    for (QAbstractButton* b : box.buttons()) {
        // The standard wording is looked up instead of the button's text, which Qt's translation
        // may already have changed.
        std::string text = StandardText(box.standardButton(b));
        if (text.empty()) text = b->text().toStdString();
        const std::string t = TranslateBy(captions, text);
        if (t != text) b->setText(QString::fromStdString(t));
    }
    const std::string title = IconTitle(box.icon());
    // A title the caller chose stays; just an empty one or the English one for the icon is
    // replaced.
    if (!title.empty() && (box.windowTitle().isEmpty() || box.windowTitle().toStdString() == title)) {
        const std::string t = TranslateBy(captions, title);
        if (t != title) box.setWindowTitle(QString::fromStdString(t));
    }
}

bool TButtonTranslator::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so the cheap test of the type comes
    // before the cast.
    auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
    // a box the program made is said already, in the language its text was made in
    if (box && !box->property(kBoxSaid).toBool()) TranslateBox(*box);
    // every box, also one Qt shows itself, keeps its title whole
    if (box) FitTitle(*box);
    return QObject::eventFilter(watched, event);
}

// Null until InstallProgramTranslation has run, so callers test it.
TButtonTranslator* ButtonTranslator() { return ButtonTranslatorSlot().get(); }

void InstallProgramTranslation() {
    auto& bt = ButtonTranslatorSlot();
    // A second call must stop here, or another language listener would be added; no handle is kept
    // to remove one.
    if (bt) return;
    bt = std::make_unique<TButtonTranslator>();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(bt.get());
    UseQtTranslation(ProgramLanguage()->Name);
    AddLanguageListener([](const std::string& language) {
        UseQtTranslation(language);
        if (TButtonTranslator* t = ButtonTranslator()) t->Rebuild();
    });
}

}  // namespace kv
