// The demo speaks every language the options offer on the forms an operator
// meets: once the control reports a language and the options choose it, every
// text shown in German is shown otherwise, unless it is a name, a unit or a
// word both languages write alike; and German shows no English word.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "document/import/hknimp.h"
#include "editor/faktuell.h"
#include "editor/fcoordbase.h"
#include "editor/forms/fplatte.h"
#include "editor/korvaneform.h"
#include "formkit/multlang.h"
#include "formkit/qtlang.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/global.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/alarmlist.h"
#include "operator/config/feditcfg.h"
#include "operator/config/fglbpara.h"
#include "operator/config/finfo.h"
#include "operator/config/fplaceed.h"
#include "operator/config/ftooled.h"
#include "operator/config/fncini.h"
#include "operator/fmessagewnd.h"
#include "operator/fmanual2.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/fbackup.h"
#include "operator/modules/fhknimport.h"
#include "operator/modules/frestore.h"
#include "operator/plcstate.h"
#include "operator/pwddialog.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

struct TLanguage {
    const char* name;  // as the options offer it
    const char* code;  // as the control reports it
    // Words shown as German shows them and still right in this language.
    std::set<std::string> sameAsGerman;
};

const std::vector<TLanguage>& OtherLanguages() {
    static const std::vector<TLanguage> languages = {
        {"English", "UK", {"Editor",   "Extras",     "Standard", "Transparent", "Ellipse", "Tutorial",
                           "Information", "Name",    "Text",     "Start",       "Parallel", "Position",
                           " Position ", "Offset :", "Version",  "Pause",       "Stop",    "in X",
                           "in Y",       "in Z",     "Trim 1",   "Trim 2",      "Offset:", "Symbol:",
                           "Test:",      "Radius:",  "Polar:",  "Variable"}},
        {"Espanol", "SP", {"Editor", "Extras", "Tutorial", "Polar:", "Variable"}},
        {"Fran\xC3\xA7" "ais", "FR", {"Extras", "Standard", "Transparent", "Ellipse", "Position",
                                      " Position ", "Version", "Pause", "Adresse", "Variable"}},
        {"Italiano", "IT", {"Editor", "Standard", "Tutorial", "Offset :", "Offset:", "Stop", "in X", "in Y", "in Z"}},
        {"Ceska", "CZ", {"Editor", "Text", "Vakuum", "Stop", "Start", "Typ", "Typ:", "Geometrie"}},
    };
    return languages;
}

// Shown alike in every language: names, units, key and axis letters, paths,
// numbers and sizes, and the words the trade writes alike everywhere.
bool SameInEveryLanguage(const std::string& text) {
    static const std::set<std::string> words = {
        "OK", "NC", "PLC", "Korvane 32", "Layer 1", "DIN", "Info", "Info:", "Laser", "Zoom", "Hex",
        "Backup", "\xC2\xB1 X", "\xC2\xB1 Y"};
    static const std::regex names(R"(F\d+|.{1,2}|[XYZC] :|/.*|.*\[mm\]|mm/min|[0-9.]+ mm|[0-9. x]+)"
                                  R"(|min|max|(Min|Max)[XYZ]|OEM \d:)"
                                  R"(|[0-9.,]+ [KMGTPE]iB|T\d+|Pos \d+|DEMO\w*|"DEMO\w*"|Version .*)"
                                  R"(|[^A-Za-z]*)");
    return words.count(text) || std::regex_match(text, names);
}

// Each text shown as German shows it, unless it is the same in every language
// or in this one; the number of them.
int ReportSameAsGerman(const TShownTexts& german, const TShownTexts& shown, const TLanguage& language) {
    int left = 0;
    for (const auto& [where, text] : german) {
        const auto it = shown.find(where);
        if (it == shown.end() || it->second != text || SameInEveryLanguage(text) ||
            language.sameAsGerman.count(text))
            continue;
        ADD_FAILURE() << "the same as in German: \"" << text << "\" at " << where;
        ++left;
    }
    return left;
}

// Leaves the side bar of a file dialog about to show narrow, as an earlier
// dialog may have left it: Qt keeps its width for the next one.
class TNarrowSideBar : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dlg = qobject_cast<QFileDialog*>(watched);
        auto* split = dlg && event->type() == QEvent::Show ? dlg->findChild<QSplitter*>("splitter") : nullptr;
        if (split && split->count() == 2) {
            const QList<int> sizes = split->sizes();
            split->setSizes({40, sizes[0] + sizes[1] - 40});
        }
        return false;
    }
};

// The texts of the file dialog that `open` brings up: its title, labels,
// buttons, filters and column heads, and the size, type and date of the first
// file it lists once it lists one. Its side bar shows each place whole.
void CollectFileDialog(TShownTexts& out, const std::string& name, const std::function<void()>& open) {
    bool seen = false;
    TNarrowSideBar narrow;
    qApp->installEventFilter(&narrow);
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        watch.stop();
        seen = true;
        auto* view = dlg->findChild<QTreeView*>("treeView");
        EXPECT_NE(view, nullptr);
        QModelIndex file;
        auto fileListed = [&] {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                const QModelIndex i = model->index(r, 0, view->rootIndex());
                // a folder has no size
                if (!model->data(i.siblingAtColumn(1)).toString().isEmpty() &&
                    !model->data(i.siblingAtColumn(3)).toString().isEmpty()) {
                    file = i;
                    return true;
                }
            }
            return false;
        };
        const bool listed = view && PumpUntil(fileListed);
        EXPECT_TRUE(listed) << name;
        CollectTexts(out, dlg, name);
        const QStringList filters = dlg->nameFilters();
        for (int i = 0; i < filters.size(); ++i)
            AddText(out, name + "#filter" + std::to_string(i), filters[i]);
        if (listed) {
            AddText(out, name + "#size", file.siblingAtColumn(1).data().toString());
            AddText(out, name + "#type", file.siblingAtColumn(2).data().toString());
            AddText(out, name + "#date", file.siblingAtColumn(3).data().toString());
        }
        if (auto* side = dlg->findChild<QListView*>("sidebar")) {
            for (int r = 0; r < side->model()->rowCount(); ++r) {
                const QModelIndex place = side->model()->index(r, 0);
                EXPECT_LE(side->sizeHintForIndex(place).width(), side->viewport()->width())
                    << name << ": " << place.data().toString().toStdString() << " cut off";
            }
        }
        dlg->reject();
    });
    watch.start();
    open();
    watch.stop();
    EXPECT_TRUE(seen) << name << ": no file dialog came up";
}

class StationLanguages : public StationEnv {
protected:
    void TearDown() override {
        TEditCfg::ExecHook = nullptr;
        WaitForGeneration();
        ChangeLanguage("Deutsch");
        UseQtTranslation("Deutsch");
        StationEnv::TearDown();
    }

    template <class TForm>
    TForm* Part(TStationSlot slot) {
        return station->Get<TForm>(slot);
    }

    // The control speaks the language, and the options choose it.
    void SwitchTo(const TLanguage& language) { SpeakEverywhere(language.name, KorvaneForm); }

    void Collect(TShownTexts& out, QWidget* form, const std::string& name) {
        form->show();
        PumpPosted();  // what the show posted, such as a language change it had missed
        CollectTexts(out, form, name);
        form->hide();
    }

    // The configuration editor with every page of its tool tabs in front, its
    // popup menus, and the dialogs it opens: a tool of every class, a place,
    // the machine's parameters.
    void CollectConfiguration(TShownTexts& out, TEditCfg& editor) {
        editor.show();
        for (int page = 0; page < editor.TabSet()->count(); ++page) {
            editor.TabSet()->setCurrentIndex(page);
            PumpPosted();
            CollectTexts(out, &editor, "Configuration" + std::to_string(page));
        }
        CollectActions(out, "Configuration#tools", editor.ToolPopup->actions());
        CollectActions(out, "Configuration#place", editor.PlacePopup->actions());
        TMaschDef* def = CurrentMachine()->Def();
        for (int toolClass = 0; toolClass <= 2; ++toolClass) {
            TToolDef tool;
            tool.Tooltype = toolClass;
            TToolEdit dlg(&editor);
            dlg.LoadTool(&tool);
            Collect(out, &dlg, "Tool" + std::to_string(toolClass));
        }
        {
            TPlaceEdit dlg(&editor);
            dlg.LoadPlace(def->PlaceByNr(1));
            Collect(out, &dlg, "Place");
        }
        {
            TGlbParams dlg(&editor);
            dlg.LoadAll(*def);
            Collect(out, &dlg, "MachineParameters");
        }
        editor.hide();
    }

    // Opens the forms an operator meets, as the current language shows them.
    TShownTexts ShownTexts() {
        TShownTexts out;
        PumpPosted();
        CollectTexts(out, list, "JobList");
        // the editor as its soft key shows it, a new drilling's form open in it
        if (!KorvaneForm->isVisible()) {
            PressKey(list, Qt::Key_F1);
            EXPECT_TRUE(PumpUntil([] { return KorvaneForm->isVisible(); }));
        }
        auto* drilling = KorvaneForm->findChild<QAction*>("MVertical");
        EXPECT_NE(drilling, nullptr);
        if (drilling) drilling->trigger();
        EXPECT_TRUE(PumpUntil([] { return KorvaneForm->PanelRight->isVisible(); }));
        CollectTexts(out, KorvaneForm, "Editor");
        KorvaneForm->CancelEdit();
        // the construction tools' current values and the coordinate entry, windows beside the editor
        const struct {
            const char* button;
            TAktuellKind kind;
        } tools[] = {{"ConLine2P", TAktuellKind::KonEl},   {"ConGroove", TAktuellKind::Start},
                     {"ConVB", TAktuellKind::Bohrung},     {"ConFillet", TAktuellKind::Radius},
                     {"ConParallel", TAktuellKind::Abstand}};
        for (const auto& t : tools) {
            auto* button = KorvaneForm->findChild<QToolButton*>(t.button);
            EXPECT_NE(button, nullptr) << t.button;
            if (!button) continue;
            button->click();
            TAktuell* w = AktuellWindow(t.kind);
            EXPECT_TRUE(PumpUntil([&] { return w->isVisible(); })) << t.button;
            PumpPosted();
            CollectTexts(out, w, t.button);
            if (t.kind == TAktuellKind::KonEl) {
                // the three coordinate entries: absolute by its mode button, relative and polar as the tool asks
                TKoordinatenBase::RunModal = [&](TKoordinatenBase* d) {
                    CollectTexts(out, d, "Coordinates");
                    return int(QDialog::Rejected);
                };
                if (auto* mode = KorvaneForm->findChild<QToolButton*>("ModAbs")) mode->click();
                for (int32_t kind : {1, 2}) {
                    TVektor point{};
                    ShowCoordinateWindow(kind, point, QPoint(), nullptr, KorvaneForm);
                }
                TKoordinatenBase::RunModal = nullptr;
            }
            button->click();
        }
        // the control's message popped up
        ShowMessageWindow("1234");
        if (MessageWindow()) CollectTexts(out, MessageWindow(), "Message");
        ShowMessageWindow("");
        {
            TConfiguration dlg(KorvaneForm);
            Collect(out, &dlg, "Options");
        }
        {
            TPanelParams dlg(KorvaneForm);
            dlg.FormCreate();
            Collect(out, &dlg, "PanelParams");
        }
        {
            TFormRestore dlg(list);
            Collect(out, &dlg, "Restore");
        }
        {
            TFormBackup dlg(list);
            Collect(out, &dlg, "Backup");
        }
        {
            TAboutBox dlg(list);
            Collect(out, &dlg, "About");
        }
        {
            TPasswordDlg dlg(list);
            Collect(out, &dlg, "Password");
        }
        {
            TAlarmListFormX form;
            Collect(out, &form, "Alarms");
        }
        Collect(out, Part<THandbetrieb2>(TStationSlot::Handbetrieb), "Manual");
        Collect(out, Part<TPLCStateFormX>(TStationSlot::PLCState), "PLC");
        {
            THknParser parsed;
            std::string file = root + "/import/CABINET.HKN";
            parsed.ReadFile(file);
            THKNImportForm dlg(parsed, list);
            Collect(out, &dlg, "HKN");
        }
        TEditCfg::ExecHook = [&](TEditCfg& editor) {
            PumpPosted();
            CollectConfiguration(out, editor);
            return int(QDialog::Rejected);
        };
        RunMachineConfigEditor(CurrentMachine());
        TEditCfg::ExecHook = nullptr;
        return out;
    }
};

TEST_F(StationLanguages, TheFormsAnOperatorMeetsShowNoTextOfAnotherLanguage) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    ASSERT_EQ(ProgramLanguage()->Name, "Deutsch");
    const TShownTexts german = ShownTexts();
    ASSERT_GT(german.size(), 300u);
    for (const TLanguage& language : OtherLanguages()) {
        SCOPED_TRACE(language.name);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(language));
        const TShownTexts shown = ShownTexts();
        EXPECT_EQ(ReportSameAsGerman(german, shown, language), 0);
    }
}

// The quotes a text carries in the language file or the form's design are its
// syntax, not the operator's word: no form shows a text in quotes, in any
// language. (A name the program puts in quotes, the tool loading's in its menu,
// is a name.)
TEST_F(StationLanguages, NoTextIsShownInTheQuotesOfItsSource) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    auto report = [](const TShownTexts& shown) {
        for (const auto& [where, text] : shown)
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
                !std::regex_match(text, std::regex(R"("DEMO\w*")")))
                ADD_FAILURE() << "in quotes: " << text << " at " << where;
    };
    report(ShownTexts());
    for (const TLanguage& language : OtherLanguages()) {
        SCOPED_TRACE(language.name);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(language));
        report(ShownTexts());
    }
}

// The open dialogs of the editor (its Open button) and of the job list (File >
// Open) speak the language chosen: Qt's own texts, the filters, and the size,
// type and date of the files listed.
TEST_F(StationLanguages, TheOpenDialogsShowNoTextOfAnotherLanguage) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    ASSERT_EQ(ProgramLanguage()->Name, "Deutsch");
    QAction* openJobs = ActionOf(list->MenuOfGroup(1), QString::fromUtf8("\xC3\x96" "ffnen"));
    ASSERT_NE(openJobs, nullptr);
    auto dialogTexts = [&] {
        TShownTexts out;
        if (!KorvaneForm->isVisible()) {
            PressKey(list, Qt::Key_F1);
            EXPECT_TRUE(PumpUntil([] { return KorvaneForm->isVisible(); }));
        }
        CollectFileDialog(out, "EditorOpen", [] {
            QToolButton* open = KorvaneForm->BtnOpen;
            QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
        });
        CollectFileDialog(out, "JobListOpen", [&] { openJobs->trigger(); });
        return out;
    };
    const TShownTexts german = dialogTexts();
    ASSERT_TRUE(german.count("EditorOpen#type") && german.count("JobListOpen#type"));
    for (const TLanguage& language : OtherLanguages()) {
        SCOPED_TRACE(language.name);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(language));
        const TShownTexts shown = dialogTexts();
        EXPECT_EQ(ReportSameAsGerman(german, shown, language), 0);
    }
}

// The words a language could use for a file; the demo's texts of a language
// use one of them, so that the same thing is not named two ways side by side.
struct TFileWords {
    const char* language;
    std::vector<std::string> words;  // word beginnings, lower case
};

const TFileWords kFileWords[] = {
    {"Deutsch", {"datei", "file"}},
    {"English", {"file", "document"}},
    {"Espanol", {"archivo", "fichero"}},
    {"Fran\xC3\xA7" "ais", {"fichier", "document"}},
    {"Italiano", {"file", "archivio"}},
    {"Ceska", {"soubor", "dokument"}},
};

// The words of a text, lower case, letters only.
TEST_F(StationLanguages, EachLanguageNamesAFileWithOneWord) {
    ShowStation();
    TMemIniFile designed(ResolvePath(SystemRec.LangFile), TIniCoding::LanguageSections());
    for (const TFileWords& language : kFileWords) {
        SCOPED_TRACE(language.language);
        // the messages and the forms' texts of the language
        std::vector<std::string> texts;
        ChangeLanguage(language.language);
        TStringList keys;
        ProgramLanguage()->Texts->ReadSection("Strings", keys);
        ASSERT_GT(keys.Count(), 150);
        // (the words put in place of Qt's name Qt's word beside the language's)
        for (int i = 0; i < keys.Count(); ++i)
            if (keys[i] != "qt_words") texts.push_back(GetString(keys[i]));
        // German is the forms' own language: its section holds only what it
        // changes, so its texts are the keys the other sections translate
        TStringList formTexts;
        const bool german = std::string(language.language) == "Deutsch";
        designed.ReadSection(german ? "English" : language.language, formTexts);
        ASSERT_GT(formTexts.Count(), 300);
        for (int i = 0; i < formTexts.Count(); ++i)
            texts.push_back(LanguageFile().Translate(language.language, formTexts[i]));
        std::map<std::string, std::string> used;  // the word -> a text that uses it
        for (const std::string& text : texts)
            for (const std::string& word : LowerWords(text))
                for (const std::string& fileWord : language.words)
                    if (word.rfind(fileWord, 0) == 0) used.emplace(fileWord, text);
        EXPECT_EQ(used.size(), 1u) << [&] {
            std::string all;
            for (const auto& [word, text] : used) all += "\"" + word + "\" in \"" + text + "\"\n";
            return all;
        }();
    }
}

// The file dialogs Qt words itself name a file as the station's texts of the
// language do (the first word of its list): Spanish Qt says "fichero", the
// station "archivo".
TEST_F(StationLanguages, TheOpenDialogNamesAFileAsTheStationDoes) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    PressKey(list, Qt::Key_F1);
    ASSERT_TRUE(PumpUntil([] { return KorvaneForm->isVisible(); }));
    for (const TFileWords& words : kFileWords) {
        SCOPED_TRACE(words.language);
        if (std::string(words.language) != "Deutsch") {
            const auto other = std::find_if(OtherLanguages().begin(), OtherLanguages().end(),
                                            [&](const TLanguage& l) { return std::string(l.name) == words.language; });
            ASSERT_NE(other, OtherLanguages().end());
            ASSERT_NO_FATAL_FAILURE(SwitchTo(*other));
        }
        TShownTexts shown;
        CollectFileDialog(shown, "EditorOpen", [] {
            QToolButton* open = KorvaneForm->BtnOpen;
            QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
        });
        ASSERT_FALSE(shown.empty());
        for (const auto& [where, text] : shown)
            for (const std::string& word : LowerWords(text))
                for (size_t w = 1; w < words.words.size(); ++w)
                    EXPECT_NE(word.rfind(words.words[w], 0), 0u) << "\"" << text << "\" at " << where;
    }
}

// The designed titles of a window's menus and of the menus in them.
void CollectMenuTitles(std::set<std::string>& out, const QList<QAction*>& actions) {
    for (QAction* a : actions) {
        QMenu* menu = a->menu();
        if (!menu) continue;
        const QVariant designed = a->property("kvSrc_text");
        out.insert((designed.isValid() ? designed.toString() : a->text()).toStdString());
        CollectMenuTitles(out, menu->actions());
    }
}

// Every menu title of the job list, the manual window, the editor and the
// configuration editor has a line in every language the station offers
// (German is the one they are designed in), and the Extras menu, whose title
// EXTRAS.MNU gives, says in each language the word the language file says.
TEST_F(StationLanguages, EveryMenuTitleHasALineInEveryLanguage) {
    ShowStation();
    ASSERT_NE(KorvaneForm, nullptr);
    std::set<std::string> titles;
    for (QWidget* form : std::initializer_list<QWidget*>{list, KorvaneForm, Part<THandbetrieb2>(TStationSlot::Handbetrieb)})
        for (QMenuBar* bar : form->findChildren<QMenuBar*>()) CollectMenuTitles(titles, bar->actions());
    bool configuration = false;
    TEditCfg::ExecHook = [&](TEditCfg& editor) {
        for (QMenuBar* bar : editor.findChildren<QMenuBar*>()) CollectMenuTitles(titles, bar->actions());
        configuration = true;
        return int(QDialog::Rejected);
    };
    RunMachineConfigEditor(CurrentMachine());
    TEditCfg::ExecHook = nullptr;
    ASSERT_TRUE(configuration);
    for (const char* title : {"Datei", "Extras", "&Bohren", "AktConfig", "&?"}) ASSERT_TRUE(titles.count(title)) << title;
    TMemIniFile designed(ResolvePath(SystemRec.LangFile), TIniCoding::LanguageSections());
    TMemIniFile extras(ResolvePath(MakeAbsolutePath("EXTRAS.MNU", ConfDir)), TIniCoding::LanguageSections());
    for (const TStationLanguage& language : kv::test::StationLanguages()) {
        SCOPED_TRACE(language.Name);
        if (std::string(language.Name) == "Deutsch") continue;
        for (const std::string& title : titles) {
            // a sign is a sign in every language, and a name the program puts in
            // quotes (the tool loading's) is a name
            if (std::none_of(title.begin(), title.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) ||
                title.front() == '"')
                continue;
            EXPECT_TRUE(designed.ValueExists(language.Name, title)) << "no line for the menu \"" << title << "\"";
        }
        const std::string section = extras.ReadInteger(language.Name, "Count", 0) ? language.Name : "Items";
        EXPECT_EQ(extras.ReadString(section, "Caption", "Extras"), designed.ReadString(language.Name, "Extras", "Extras"))
            << "EXTRAS.MNU [" << section << "]";
    }
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// The help as its viewer shows it: the strings its page draws, each decoded
// in the code page the help of the language is written in, joined by blanks.
std::string HelpText(const std::string& pdf, TCodePage page) {
    const std::string bytes = ReadFile(pdf);
    std::string text;
    for (size_t open = bytes.find('('); open != std::string::npos; open = bytes.find('(', open + 1)) {
        std::string s;
        size_t i = open + 1;
        for (; i < bytes.size() && bytes[i] != ')'; ++i) {
            if (bytes[i] == '\\' && i + 1 < bytes.size()) ++i;
            s += bytes[i];
        }
        if (bytes.compare(i, 5, ") Tj\n") != 0) continue;
        text += (text.empty() ? "" : " ") + TTextCoding(TTextKind::TextFile, page).FromCodePage(s);
        open = i;
    }
    return text;
}

std::string WithoutAccelerator(const QString& text) { return QString(text).remove(u'&').toStdString(); }

// Every "menu > entry" the window's menu bar offers, as it shows them.
void CollectMenuPaths(std::set<std::string>& out, QWidget* window) {
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* top : bar->actions())
            if (top->menu() && top->isVisible())
                for (QAction* entry : top->menu()->actions())
                    if (!entry->isSeparator() && !entry->text().isEmpty())
                        out.insert(WithoutAccelerator(top->text()) + " > " + WithoutAccelerator(entry->text()));
}

// The help of each language names the menus as the station shows them in
// it: every "menu > entry" it names is one of the job list's or the editor's
// (the options' entry followed by a label of the options), one that only the
// editor has is named in a sentence about the editor, and the Extras menu
// goes by its title in the language.
TEST_F(StationLanguages, EachLanguagesHelpNamesTheMenusAsTheStationShowsThem) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    std::vector<TLanguage> languages = OtherLanguages();
    languages.insert(languages.begin(), TLanguage{"Deutsch", "GR", {}});
    for (const TLanguage& language : languages) {
        SCOPED_TRACE(language.name);
        ASSERT_NO_FATAL_FAILURE(SwitchTo(language));
        std::set<std::string> jobList, editor;
        CollectMenuPaths(jobList, list);
        CollectMenuPaths(editor, KorvaneForm);
        ASSERT_FALSE(jobList.empty());
        {
            // the options, as the editor's entry opens them
            TConfiguration options(KorvaneForm);
            options.show();
            PumpPosted();
            std::string entry;
            for (QAction* a : KorvaneForm->findChildren<QAction*>())
                if (a->objectName() == "MOptions") entry = WithoutAccelerator(a->text());
            ASSERT_FALSE(entry.empty());
            for (const std::string& path : std::set<std::string>(editor))
                if (path.size() > entry.size() && path.compare(path.size() - entry.size(), entry.size(), entry) == 0)
                    for (QLabel* label : options.findChildren<QLabel*>())
                        if (label->isVisible() && !label->text().trimmed().isEmpty())
                            editor.insert(path + " > " +
                                          QString(label->text()).remove(u'&').remove(u':').trimmed().toStdString());
        }
        const std::string pdf = ResolvePath(ChangeFileExt(ApplicationHelpFile, ".pdf"));
        const std::string text = HelpText(pdf, LanguageCodePage(language.name));
        ASSERT_FALSE(text.empty()) << pdf;
        for (size_t at = text.find(" > "); at != std::string::npos; at = text.find(" > ", at + 3)) {
            // the longest path the windows offer that covers this ">"
            std::string named;
            bool editorOnly = false;
            for (const std::set<std::string>* paths : {&jobList, &editor})
                for (const std::string& path : *paths)
                    for (size_t start = text.rfind(path, at); start != std::string::npos && start + path.size() > at;
                         start = start ? text.rfind(path, start - 1) : std::string::npos)
                        if (path.size() > named.size()) {
                            named = path;
                            editorOnly = paths == &editor && !jobList.count(path);
                            break;
                        }
            EXPECT_FALSE(named.empty()) << "no menu of the station: \"" << text.substr(at > 30 ? at - 30 : 0, 60)
                                        << "\"";
            if (!editorOnly) continue;
            // the sentence around it says that it is the editor's
            const size_t begin = text.rfind(". ", at), end = text.find(". ", at);
            std::string sentence = text.substr(begin == std::string::npos ? 0 : begin,
                                               end == std::string::npos ? std::string::npos : end - begin);
            std::transform(sentence.begin(), sentence.end(), sentence.begin(),
                           [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
            EXPECT_TRUE(sentence.find("edit") != std::string::npos || sentence.find("\xC3\xA9"
                                                                                    "diteur") != std::string::npos)
                << "\"" << named << "\" is the editor's, but the help does not say so: " << sentence;
        }
        const std::string extras = WithoutAccelerator(list->MenuOfGroup(98)->title());
        EXPECT_NE(text.find(extras), std::string::npos) << extras;
        if (extras != "Extras") {
            EXPECT_EQ(text.find("Extras"), std::string::npos)
                << "the help calls the menu \"" << extras << "\" otherwise";
        }
    }
}

}  // namespace
}  // namespace kv::test
