/*
 * Puts a form's texts into another language by collecting them as getter and setter pairs, looking
 * up the designed text of each in the language file and writing the result back. The designed text
 * and the one last shown are kept as dynamic properties on the widgets and actions, so a text the
 * form has changed since then is noticed and becomes the new source. A translator also enters
 * itself in two tables, one that finds it by its form and one that holds its language listener,
 * and must leave both when it ends.
 */
#include "formkit/multlang.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/langlisten.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

constexpr const char* kLanguageFileName = "KORVANE.LAN";

// A line is split at "=", and a first "[" or ";" makes it a section or a remark, so such a text
// could not be read back as a key.
bool CanBeKey(std::string_view text) {
    return !text.empty() && text.find('=') == std::string_view::npos && text.front() != '[' && text.front() != ';';
}

// One translatable text of a widget or action.
struct TTextSlot {
    // Carries the remembered texts as properties. For a column header, list entry or tab it is the
    // widget that holds them.
    QObject* owner;
    // Becomes part of the property names, so it must be unique within the owner: "header2" gives
    // "kvSrc_header2" and "kvLast_header2".
    std::string attr;
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// The order is the form, the widgets under it, then the actions. The slots hold bare pointers and
// indexes, so a list is good only while the widgets, columns and entries stay as they are;
// Translate and SourceTexts collect a new one on each call.
void CollectSlots(QWidget* form, std::vector<TTextSlot>& out) {
    std::vector<QWidget*> widgets{form};
    for (QWidget* w : form->findChildren<QWidget*>()) widgets.push_back(w);
    for (QWidget* w : widgets) {
        // Leaves out this widget's own texts. Its children are in the list by themselves, and its
        // actions are still collected below.
        if (w->property("kvNoTranslate").toBool()) continue;
        if (w->isWindow())
            out.push_back({w, "windowTitle", [w] { return w->windowTitle(); },
                           [w](const QString& t) { w->setWindowTitle(t); }});
        out.push_back({w, "toolTip", [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); }});
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A label set to rich text is left out; one on automatic format is taken, whatever it
            // holds.
            if (l->textFormat() != Qt::RichText)
                out.push_back({l, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); }});
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            out.push_back({b, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }});
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            out.push_back({g, "title", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }});
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            out.push_back({e, "placeholder", [e] { return e->placeholderText(); },
                           [e](const QString& t) { e->setPlaceholderText(t); }});
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            QTreeWidgetItem* h = tree->headerItem();
            for (int c = 0; h && c < h->columnCount(); ++c)
                out.push_back({tree, "header" + std::to_string(c), [h, c] { return h->text(c); },
                               [h, c](const QString& t) { h->setText(c, t); }});
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            // A QTableWidget is a QTableView too, so this branch must stand before the general
            // one. A column without a header item gives no slot.
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* h = table->horizontalHeaderItem(c))
                    out.push_back({table, "header" + std::to_string(c), [h] { return h->text(); },
                                   [h](const QString& t) { h->setText(t); }});
        } else if (auto* view = qobject_cast<QTableView*>(w); view && view->model()) {
            // a table over a model of the form's own: its column headers, where the model takes them
            QAbstractItemModel* model = view->model();
            // A model that names no headers answers with the column's number, which is not a
            // string and is passed over.
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->headerData(c, Qt::Horizontal).typeId() == QMetaType::QString)
                    out.push_back({view, "header" + std::to_string(c),
                                   [model, c] { return model->headerData(c, Qt::Horizontal).toString(); },
                                   [model, c](const QString& t) { model->setHeaderData(c, Qt::Horizontal, t); }});
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
            // the choices of a fixed list; what an editable one holds is the user's
            for (int i = 0; i < combo->count(); ++i)
                out.push_back({combo, "item" + std::to_string(i), [combo, i] { return combo->itemText(i); },
                               [combo, i](const QString& t) { combo->setItemText(i, t); }});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // The tabs of a QTabWidget come through here as well, as its tab bar is a child
            // widget.
            for (int i = 0; i < tabs->count(); ++i)
                out.push_back({tabs, "tab" + std::to_string(i), [tabs, i] { return tabs->tabText(i); },
                               [tabs, i](const QString& t) { tabs->setTabText(i, t); }});
        }
    }
    // One action can sit in a menu and on a toolbar at once; the search before each insertion
    // keeps it to one slot.
    std::vector<QAction*> actions;
    for (QWidget* w : widgets)
        for (QAction* a : w->actions())
            if (std::find(actions.begin(), actions.end(), a) == actions.end()) actions.push_back(a);
    // Adds the actions that are owned somewhere under the form but were put on no widget.
    for (QAction* a : form->findChildren<QAction*>())
        if (std::find(actions.begin(), actions.end(), a) == actions.end()) actions.push_back(a);
    for (QAction* a : actions)
        if (!a->isSeparator())
            out.push_back({a, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); }});
}

// The designed text of a slot: the one remembered, unless the form has set
// another since the last translation.
std::string SourceOf(const TTextSlot& s) {
    const QByteArray src = ("kvSrc_" + s.attr).c_str(), last = ("kvLast_" + s.attr).c_str();
    const QString now = s.get();
    const QVariant v = s.owner->property(src.constData());
    // "Datei" shown as "File" has "File" in kvLast_, so while the widget still shows "File" the
    // source stays "Datei". Once the form sets "Drucken", the two differ and "Drucken" is the
    // source. Before the first translation there is no property and the present text counts.
    if (v.isValid() && s.owner->property(last.constData()).toString() == now) return v.toString().toStdString();
    return now.toStdString();
}

}  // namespace

// --- languages and the language file -------------------------------------------------

const std::vector<std::string>& UiLanguages() {
    static const std::vector<std::string> languages = [] {
        std::vector<std::string> names;
        for (const TLanguageName& l : WindowLanguages()) names.emplace_back(l.Name);
        return names;
    }();
    return languages;
}

bool IsUiLanguage(std::string_view language) {
    for (const auto& l : UiLanguages())
        if (SameText(l, language)) return true;
    return false;
}

// fileName_ is declared before ini_ in the class and so is ready when ResolvePath reads it. It
// keeps the unresolved name, which LanguageFile compares.
TLanguageFile::TLanguageFile(std::string fileName)
    : fileName_(std::move(fileName)),
      ini_(std::make_unique<TMemIniFile>(ResolvePath(fileName_), TIniCoding::LanguageSections())) {}

// Defined here because the header only declares TMemIniFile, and the unique_ptr needs the whole
// type to delete it.
TLanguageFile::~TLanguageFile() = default;

// Tries the text as it stands, then without the blanks around it, then as a word with a number.
// The first hit wins, so a line for the full "Position 3" goes before one for "Position".
std::string TLanguageFile::Translate(std::string_view language, std::string_view text) {
    if (text.empty() || language.empty()) return std::string(text);
    // What ReadString returns for an absent line. An empty entry is treated alike, so both go on
    // to the next lookup.
    static const std::string kMissing = "\x01";
    if (CanBeKey(text)) {
        std::string t = ini_->ReadString(language, text, kMissing);
        if (t != kMissing && !t.empty()) return t;
    }
    // the same text with other blanks around it keeps its own blanks
    const std::string core = Trim(text);
    // With nothing trimmed the second lookup would repeat the first, so just the numbered form is
    // left. A text of blanks alone ends here too and comes back unchanged.
    if (core.size() == text.size() || !CanBeKey(core)) return NumberedText(language, text);
    std::string t = ini_->ReadString(language, core, kMissing);
    if (t == kMissing || t.empty()) t = NumberedText(language, core);
    if (t == core) return std::string(text);
    // For "  Datei " with "Datei" translated as "File", lead is 2 and the result is "  File ".
    const size_t lead = text.find(core);
    return std::string(text.substr(0, lead)) + t + std::string(text.substr(lead + core.size()));
}

std::string TLanguageFile::NumberedText(std::string_view language, std::string_view text) {
    // a word and a number built at run time ("position 3") take the word's translation
    size_t digits = text.size();
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    // "Position 12" stops at digits 9 with the blank at 8, giving the word "Position" and the tail
    // " 12". A bare number, a number after a single blank and "Halle3" are returned as they are.
    if (digits < 2 || digits == text.size() || text[digits - 1] != ' ') return std::string(text);
    const std::string_view word = text.substr(0, digits - 1);
    // Translate and NumberedText call each other, but the word is at least two characters shorter
    // than the text, so this ends. It also lets "Halle 3 4" lose one number after the other.
    const std::string t = Translate(language, word);
    return t == word ? std::string(text) : t + std::string(text.substr(digits - 1));
}

void TLanguageFile::SetTranslation(std::string_view language, std::string_view text, std::string_view translation) {
    if (!CanBeKey(text) || language.empty()) return;
    // Translate gives the text itself when there is no line, so an entry that repeats its key
    // would add nothing.
    if (translation.empty() || translation == text) ini_->DeleteKey(language, text);
    else ini_->WriteString(language, text, translation);
}

void TLanguageFile::Save() { ini_->UpdateFile(); }

void TLanguageFile::ReloadIfChanged() { ini_->ReloadIfChanged(); }

TLanguageFile& LanguageFile() {
    static std::unique_ptr<TLanguageFile> file;
    const std::string name = !SystemRec.LangFile.empty()
                                 ? SystemRec.LangFile
                                 : IncludeTrailingPathDelimiter(GetExePath()) + kLanguageFileName;
    // A changed setting replaces the object and destroys the old one, which ends references handed
    // out before.
    if (!file || file->FileName() != name) file = std::make_unique<TLanguageFile>(name);
    else file->ReloadIfChanged();
    return *file;
}

// --- a form's translator ---------------------------------------------------------------

namespace {

// Each translator follows the program's language: its listener handle.
std::map<const TTranslator*, int>& TranslatorListeners() {
    static std::map<const TTranslator*, int> m;
    return m;
}

}  // namespace

namespace {

// Every translated form and its translator: looked up for every event.
std::unordered_map<const QObject*, const TTranslator*>& TranslatedForms() {
    // Holds bare pointers, so an entry must go before its translator does, or SpeechOf would
    // follow a dead one.
    static std::unordered_map<const QObject*, const TTranslator*> m;
    return m;
}

}  // namespace

// Until it first translates, the form shows its designed texts and says the program's.
TTranslator::TTranslator(QWidget* form) : form_(form), speech_(MakeSpeech({})) {
    if (form_) TranslatedForms()[form_] = this;
    // The listener captures this translator, so its handle is kept for the destructor to remove
    // it.
    TranslatorListeners()[this] = AddLanguageListener([this](const std::string& language) {
        if (!SameText(language, language_)) SetLanguage(language);
    });
}

TTranslator::~TTranslator() {
    auto& forms = TranslatedForms();
    // A later translator for the same form takes the entry over, and that one must stay. form_
    // serves as a key here and is not dereferenced, so the form may already be partly destroyed.
    if (const auto f = forms.find(form_); f != forms.end() && f->second == this) forms.erase(f);
    auto& m = TranslatorListeners();
    const auto it = m.find(this);
    if (it == m.end()) return;
    RemoveLanguageListener(it->second);
    m.erase(it);
}

void TTranslator::Speak() { speaks_ = true; }

std::optional<TSpeech> TTranslator::SpeechOf(const QObject* object) {
    const auto& forms = TranslatedForms();
    // Starts at the object itself and stops at the nearest translated form, even one that does not
    // speak; a form further out is then not asked.
    for (; object; object = object->parent())
        if (const auto f = forms.find(object); f != forms.end())
            return f->second->speaks_ ? f->second->speech_ : TSpeech();
    return std::nullopt;
}

bool TTranslator::SetLanguage(const std::string& language) {
    bool ok = false;
    for (const auto& l : UiLanguages())
        if (SameText(l, language)) {
            // Stores the list's own spelling, so "deutsch" becomes "Deutsch", the name used for
            // the file's section and given to OnTranslated.
            language_ = l;
            ok = true;
        }
    speech_->Switch(language_);
    // what the form sets after its translation is said in the new language
    std::optional<TSpeakerScope> scope;
    // The optional lets the scope begin under a condition and still last until the method returns,
    // past OnTranslated.
    if (speaks_) scope.emplace(speech_);
    if (ok) Translate();
    if (OnTranslated) OnTranslated(language_, ok);
    return ok;
}

void TTranslator::Translate() {
    if (!form_) return;
    TLanguageFile& file = LanguageFile();
    std::vector<TTextSlot> slotList;
    CollectSlots(form_, slotList);
    for (const TTextSlot& s : slotList) {
        // The lookup starts from the designed text, not the one shown, because the file's keys are
        // designed texts; going from one translation to another would otherwise find nothing.
        const std::string source = SourceOf(s);
        const QString shown = QString::fromStdString(file.Translate(language_, source));
        const QByteArray src = ("kvSrc_" + s.attr).c_str(), last = ("kvLast_" + s.attr).c_str();
        s.owner->setProperty(src.constData(), QString::fromStdString(source));
        if (s.get() != shown) s.set(shown);
        // Stored for SourceOf to compare with the getter on the next run. A slot's getter must
        // therefore return just what its setter was given, or the difference is taken for a newly
        // designed text.
        s.owner->setProperty(last.constData(), shown);
    }
}

std::string TTranslator::Tr(std::string_view text) const { return LanguageFile().Translate(language_, text); }

std::vector<std::string> TTranslator::SourceTexts() const {
    std::vector<std::string> out;
    if (!form_) return out;
    std::vector<TTextSlot> slotList;
    CollectSlots(form_, slotList);
    std::set<std::string> seen;
    for (const TTextSlot& s : slotList) {
        // Trimmed as in Translate's second lookup, so "Datei" and " Datei" share one entry.
        const std::string t = Trim(SourceOf(s));
        if (t.empty() || !CanBeKey(t) || !seen.insert(t).second) continue;
        out.push_back(t);
    }
    return out;
}

bool TTranslator::EditTranslations(QWidget* parent) {
    TLanguageFile& file = LanguageFile();
    const std::vector<std::string> texts = SourceTexts();
    QDialog dlg(parent);
    dlg.setWindowTitle(QString::fromUtf8("Sprach-Editor: ") + QString::fromStdString(language_));
    dlg.resize(640, 480);
    // The table, the buttons and the layout belong to dlg, which deletes them when it goes out of
    // scope.
    auto* table = new QTableWidget(int(texts.size()), 2, &dlg);
    table->setHorizontalHeaderLabels({QString::fromUtf8("Text"), QString::fromStdString(language_)});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int i = 0; i < int(texts.size()); ++i) {
        auto* src = new QTableWidgetItem(QString::fromStdString(texts[size_t(i)]));
        src->setFlags(src->flags() & ~Qt::ItemIsEditable);
        table->setItem(i, 0, src);
        const std::string t = file.Translate(language_, texts[size_t(i)]);
        // A text without a translation comes back unchanged and shows as an empty cell. One
        // derived from its word, such as "Position 3", shows filled and is stored as its own line
        // on OK.
        table->setItem(i, 1, new QTableWidgetItem(t == texts[size_t(i)] ? QString() : QString::fromStdString(t)));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(table);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return false;
    // Row i stands for texts[i] because the table is not sorted; with sorting switched on,
    // translations would land on other texts.
    for (int i = 0; i < int(texts.size()); ++i)
        file.SetTranslation(language_, texts[size_t(i)], table->item(i, 1)->text().toStdString());
    file.Save();
    // Shows the edits on this form at once; this call touches no other form.
    Translate();
    return true;
}

}  // namespace kv
