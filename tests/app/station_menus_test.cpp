// The station's windows as the operator meets them through the menus: every
// Extras menu follows a change of language and starts its own programs, and a
// message goes back to the window whose action raised it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/globalstore.h"
#include "app/korvane.h"
#include "document/selkdocs.h"
#include "editor/korvaneform.h"
#include "formkit/multlang.h"
#include "formkit/qtlang.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "operator/config/fncini.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// The mouse opens the menu by its title in the menu bar and clicks the entry.
void ChooseFromMenuBar(QMenuBar* bar, QMenu* menu, const QString& entry) {
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(menu, nullptr);
    const QRect title = bar->actionGeometry(menu->menuAction());
    ASSERT_TRUE(title.isValid()) << menu->title().toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    ASSERT_TRUE(PumpUntil([menu] { return menu->isVisible(); })) << menu->title().toStdString();
    QAction* a = ActionOf(menu, entry);
    if (!a) menu->hide();
    ASSERT_NE(a, nullptr) << entry.toStdString() << " not in " << menu->title().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    PumpPosted();
}

class StationMenus : public StationEnv {
protected:
    void Start() {
        ShowStation();
        ASSERT_NE(list, nullptr);
        list->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
        ASSERT_NE(KorvaneForm, nullptr);
    }
    // The soft key F1 of the job list shows the editor.
    void ShowEditor() {
        PressKey(list, Qt::Key_F1);
        ASSERT_TRUE(PumpUntil([] { return KorvaneForm->isVisible() && QApplication::activeWindow() == KorvaneForm; }));
    }
    void TearDown() override {
        PumpUntil([] { return NcGenerationsPending() == 0 && !(CurrentMachine() && CurrentMachine()->NcBusy()); });
        UseQtTranslation("Deutsch");
        StationEnv::TearDown();
    }
};

// With a section per language in EXTRAS.MNU, both the job list's and the
// editor's Extras menu take the new language's entries, each starting its own.
class ExtrasByLanguage : public StationMenus {
protected:
    void PrepareFolder() override {
        std::ofstream(root + "/conf/EXTRAS.MNU", std::ios::binary)
            << "[Deutsch]\r\nCaption=Extras\r\nCount=2\r\n"
               "Command1=/bin/echo calc\r\nCaption1=Rechner\r\nCommand2=/bin/echo term\r\nCaption2=Terminal\r\n"
               "[English]\r\nCaption=Tools\r\nCount=2\r\n"
               "Command1=/bin/echo term\r\nCaption1=Terminal\r\nCommand2=/bin/echo calc\r\nCaption2=Calculator\r\n";
    }
    // The programs the Extras entries start are recorded in started, not run.
    void RecordStarts() {
        ASSERT_NE(GlobalStore, nullptr);
        GlobalStore->StartProcess = [this](const QString& program, const QStringList& args) {
            started.push_back(program.toStdString() + " " + args.join(' ').toStdString());
            return true;
        };
    }
    std::vector<std::string> started;
};

TEST_F(ExtrasByLanguage, EveryExtrasMenuFollowsTheLanguageAndStartsItsOwnPrograms) {
    Start();
    ASSERT_NO_FATAL_FAILURE(RecordStarts());
    ShowEditor();
    QMenu* editorExtras = KorvaneForm->MExtras;
    ASSERT_EQ(EntriesOf(editorExtras), (std::vector<std::string>{"Rechner", "Terminal"}));

    // The control speaks English first, so that no report of its language
    // after the options can take the job list back to German (SpeakEverywhere
    // would choose in the options over the job list; here the editor's menu does).
    ASSERT_EQ(sim.Command("lang UK"), "OK");
    ASSERT_TRUE(PumpUntil([this] { return list->Translator().Language() == "English"; }));
    // Options in the editor's menu; the language one down from German, OK
    QMenu* options = nullptr;
    for (QAction* top : KorvaneForm->menuBar()->actions())
        if (top->menu() && top->menu()->title() == "&Optionen") options = top->menu();
    WhenModal<TConfiguration>([](TConfiguration* dlg) {
        auto* selector = dlg->findChild<QComboBox*>("MultLang1");
        selector->setFocus();
        PressKey(selector, Qt::Key_Down);
        QPushButton* ok = dlg->findChild<QPushButton*>("BtnOK");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    ChooseFromMenuBar(KorvaneForm->menuBar(), options, "&Optionen");
    ASSERT_EQ(ProgramLanguage()->Name, "English");

    EXPECT_EQ(editorExtras->title().toStdString(), "Tools");
    EXPECT_EQ(EntriesOf(editorExtras), (std::vector<std::string>{"Terminal", "Calculator"}));
    ChooseFromMenuBar(KorvaneForm->menuBar(), editorExtras, "Calculator");
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo calc"}));

    QMenu* listExtras = list->MenuOfGroup(98);
    EXPECT_EQ(EntriesOf(listExtras), (std::vector<std::string>{"Terminal", "Calculator"}));
    ChooseFromMenuBar(KorvaneForm->menuBar(), KorvaneForm->MenuBereich, "&Job list");
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
    ChooseFromMenuBar(list->menuBar(), listExtras, "Terminal");
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo calc", "/bin/echo term"}));
}

// The configuration editor, as the job list's AktConfig opens it, shows the
// Extras menu of the language chosen and starts the entry the mouse picks.
TEST_F(ExtrasByLanguage, TheConfigurationEditorsExtrasMenuFollowsTheLanguageAndStartsItsOwnPrograms) {
    Start();
    ASSERT_NO_FATAL_FAILURE(RecordStarts());
    struct TShown {
        std::string title;
        std::vector<std::string> entries;
    };
    auto chooseInConfiguration = [&](const QString& opening, const QString& entry) {
        TShown shown;
        TEditCfg::ExecHook = [&](TEditCfg& editor) {
            editor.show();
            EXPECT_TRUE(PumpUntil([&editor] { return editor.isVisible(); }));
            shown = {editor.MenuExtras->title().toStdString(), EntriesOf(editor.MenuExtras)};
            ChooseFromMenuBar(editor.findChild<QMenuBar*>(), editor.MenuExtras, entry);
            editor.hide();
            return int(QDialog::Rejected);
        };
        ChooseFromMenuBar(list->menuBar(), list->MenuOfGroup(5), opening);
        TEditCfg::ExecHook = nullptr;
        return shown;
    };

    TShown german = chooseInConfiguration("AktConfig", "Terminal");
    EXPECT_EQ(german.title, "Extras");
    EXPECT_EQ(german.entries, (std::vector<std::string>{"Rechner", "Terminal"}));
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo term"}));

    // the control and the options speak English
    ASSERT_NO_FATAL_FAILURE(SpeakEverywhere("English"));
    TShown english = chooseInConfiguration("Machine configuration", "Calculator");
    EXPECT_EQ(english.title, "Tools");
    EXPECT_EQ(english.entries, (std::vector<std::string>{"Terminal", "Calculator"}));
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo term", "/bin/echo calc"}));
}

// The job list's open dialog names its files in the language chosen.
TEST_F(StationMenus, TheJobFilesFilterSpeaksTheLanguage) {
    Start();
    // the control speaks the language too: its code cannot take the window back to German
    ASSERT_NO_FATAL_FAILURE(SpeakEverywhere("Espanol"));
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog* dlg) {
        filters = dlg->nameFilters();
        dlg->reject();
    });
    ChooseFromMenuBar(list->menuBar(), list->MenuOfGroup(1), "Abrir");
    ASSERT_TRUE(PumpUntil([&] { return !filters.isEmpty(); }));
    EXPECT_EQ(filters.front().toStdString(), "Lista de trabajos Korvane (*.kvj)");
    ChangeLanguage("Deutsch");
}

// A drawing whose import leaves entities out, opened in the editor: the
// message says so in the station's German, belongs to the editor, and once
// confirmed the editor with the drawing is still in front.
TEST_F(StationMenus, TheImportsMessageReturnsToTheEditor) {
    const std::string drawing = root + "/dxf/LEFTOUT.DXF";
    fs::create_directories(root + "/dxf");
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "tests/import/data/imp_type0_codes.dxf", drawing);
    InstallMessageHooks();
    Start();
    ShowEditor();
    WhenModal<QFileDialog>([drawing](QFileDialog* dlg) {
        // a click into the file name, the name typed, Return
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : name,
                         QString::fromStdString(drawing));
        PressKey(name, Qt::Key_Return);
    });
    std::string text;
    QWidget* owner = nullptr;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text().toStdString();
        owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        PressKey(box, Qt::Key_Return);
    });
    ChooseFromMenuBar(KorvaneForm->menuBar(), KorvaneForm->MenuFile, QString::fromUtf8("&\xC3\x96" "ffnen"));
    RemoveMessageHooks();
    ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
    EXPECT_NE(text.find("LEFTOUT.DXF"), std::string::npos) << text;
    EXPECT_NE(text.find("nicht \xC3\xBC" "bernommen"), std::string::npos) << text;
    EXPECT_EQ(text.find("left out"), std::string::npos) << text;
    EXPECT_EQ(owner, KorvaneForm);
    // the box belonged to the editor: nothing raises the job list over it
    Pump(100);
    EXPECT_NE(QApplication::activeWindow(), list);
    EXPECT_TRUE(KorvaneForm->isVisible());
}

// Help topics in the job list and in the editor open the demo's help file in
// the station's help window.
TEST_F(StationMenus, HelpTopicsShowTheDemosHelpInBothWindows) {
    Start();
    auto helpShown = [] {
        TFrmPdfHelp* help = FrmPdfHelp(false);
        return help && help->isVisible() && help->PageCount() >= 1;
    };
    QMenu* help = list->MenuOfGroup(99);
    ChooseFromMenuBar(list->menuBar(), help, "Hilfethemen");
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_TRUE(PumpUntil(helpShown));
    EXPECT_EQ(ExtractFileName(FrmPdfHelp(false)->FileName()), "korvane.pdf");
    FrmPdfHelp(false)->hide();

    ShowEditor();
    QMenu* editorHelp = nullptr;
    for (QAction* top : KorvaneForm->menuBar()->actions())
        if (top->menu() && top->menu()->title() == "H&ilfe") editorHelp = top->menu();
    ChooseFromMenuBar(KorvaneForm->menuBar(), editorHelp, "Hilfethemen");
    ASSERT_TRUE(PumpUntil(helpShown));
    EXPECT_EQ(ExtractFileName(FrmPdfHelp(false)->FileName()), "korvane.pdf");
    FreePdfHelp();
}

// What a save dialog did with a typed name: the question it asked (empty for
// none) and whether it stayed open after the answer.
struct TSaveAsAnswer {
    std::string question;
    bool stayedOpen = false;
};

// The operator chooses the menu's save entry, types the name over the one the
// dialog offers, presses Return and answers a question with Yes or No; a
// dialog still open then is cancelled.
TSaveAsAnswer SaveAs(QMenuBar* bar, QMenu* menu, const QString& entry, const std::string& typed, bool yes) {
    TSaveAsAnswer out;
    bool done = false;
    WhenModal<QFileDialog>([&](QFileDialog* dlg) {
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (name) {
            WhenModal<QMessageBox>([&out, yes](QMessageBox* box) {
                out.question = box->text().toStdString();
                QAbstractButton* button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                else
                    box->close();
            });
            QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QString::fromStdString(typed));
            PressKey(name, Qt::Key_Return);
        }
        out.stayedOpen = dlg->isVisible();
        if (out.stayedOpen) dlg->reject();
        done = true;
    });
    ChooseFromMenuBar(bar, menu, entry);
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    return out;
}

// The files of the folder whose names equal the name without regard to case.
std::vector<std::string> SpellingsOf(const std::string& folder, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (SameText(e.path().filename().string(), name)) out.push_back(e.path().filename().string());
    return out;
}

// The editor saves a panel as "a_1" where "A_1.LDF" is: the names are one
// file to the program, so it asks first, naming that file. No keeps the
// dialog open and the file and the document as they were; Yes writes that
// very file, the document names it, and no second spelling appears.
TEST_F(StationMenus, TheEditorsSaveAsAsksBeforeItReplacesAFileSpelledOtherwise) {
    const std::string folder = root + "/ldf";
    const std::string existing = folder + "/A_1.LDF";
    std::ofstream(existing, std::ios::binary) << "the panel saved before";
    Start();
    ShowEditor();
    KorvaneForm->OpenFile(folder + "/SEITE.LDF");
    TSelkDoc* doc = KorvaneForm->Doc();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->Files().AktFile(), folder + "/SEITE.LDF");

    TSaveAsAnswer no =
        SaveAs(KorvaneForm->menuBar(), KorvaneForm->MenuFile, "Speichern &als", folder + "/a_1", false);
    EXPECT_NE(no.question.find(existing), std::string::npos) << no.question;
    EXPECT_TRUE(no.stayedOpen) << "No goes back to the dialog";
    EXPECT_TRUE(ReadFile(existing) == "the panel saved before") << "the file is left as it was";
    EXPECT_EQ(SpellingsOf(folder, "a_1.ldf"), std::vector<std::string>{"A_1.LDF"});
    EXPECT_EQ(doc->Files().AktFile(), folder + "/SEITE.LDF");

    TSaveAsAnswer yes =
        SaveAs(KorvaneForm->menuBar(), KorvaneForm->MenuFile, "Speichern &als", folder + "/a_1", true);
    EXPECT_NE(yes.question.find(existing), std::string::npos) << yes.question;
    EXPECT_FALSE(yes.stayedOpen);
    EXPECT_NE(ReadFile(existing), "the panel saved before")
        << "the panel written into the file that was there";
    EXPECT_EQ(SpellingsOf(folder, "a_1.ldf"), std::vector<std::string>{"A_1.LDF"});
    EXPECT_EQ(doc->Files().AktFile(), existing);
}

// The job list's Save as asks alike before it replaces the job file, whether
// the name is typed as the file is spelled or otherwise, and writes that file.
TEST_F(StationMenus, TheJobListsSaveAsAsksBeforeItReplacesAJobFileInAnySpelling) {
    const std::string folder = root + "/ldf";
    const std::string existing = folder + "/DEMO.kvj";
    struct Case {
        const char* what;
        const char* typed;
    };
    const Case cases[] = {
        {"spelled otherwise, the extension added", "demo"},
        {"spelled as the file", "DEMO.kvj"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(existing, std::ios::binary) << "the job list saved before";
        TSaveAsAnswer no =
            SaveAs(list->menuBar(), list->MenuOfGroup(1), "Speichern als", folder + "/" + c.typed, false);
        EXPECT_NE(no.question.find(existing), std::string::npos) << no.question;
        EXPECT_TRUE(no.stayedOpen);
        EXPECT_EQ(ReadFile(existing), "the job list saved before");

        TSaveAsAnswer yes =
            SaveAs(list->menuBar(), list->MenuOfGroup(1), "Speichern als", folder + "/" + c.typed, true);
        EXPECT_NE(yes.question.find(existing), std::string::npos) << yes.question;
        EXPECT_FALSE(yes.stayedOpen);
        EXPECT_NE(ReadFile(existing), "the job list saved before");
        EXPECT_EQ(SpellingsOf(folder, "demo.kvj"), std::vector<std::string>{"DEMO.kvj"});
        EXPECT_EQ(list->Files().JobFileName(), existing);
    }
}

// The demo's Extras menu names programs the install step installs; a program
// that is not there is named in a message the operator sees.
class MissingExtras : public StationMenus {
protected:
    void PrepareFolder() override {
        std::ofstream(root + "/conf/EXTRAS.MNU", std::ios::binary)
            << "[Items]\r\nCount=1\r\nCommand1=/usr/bin/kv-no-such-terminal -e x\r\nCaption1=Terminal\r\n";
    }
};

TEST_F(MissingExtras, AProgramThatCannotStartIsNamed) {
    InstallMessageHooks();
    Start();
    std::string text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text().toStdString();
        PressKey(box, Qt::Key_Return);
    });
    ChooseFromMenuBar(list->menuBar(), list->MenuOfGroup(98), "Terminal");
    RemoveMessageHooks();
    ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
    EXPECT_NE(text.find("/usr/bin/kv-no-such-terminal"), std::string::npos) << text;
    EXPECT_NE(text.find("nicht vorhanden"), std::string::npos) << text;
}

TEST(DemoExtras, EveryProgramOfTheDemosMenuIsOneTheInstallStepInstalls) {
    std::ifstream deps(fs::path(KV_SOURCE_DIR) / "tools/install-deps.sh");
    std::stringstream script;
    script << deps.rdbuf();
    const std::string packages = script.str();
    TMemIniFile menu(std::string(KV_SOURCE_DIR) + "/demo/conf/EXTRAS.MNU");
    TStringList sections;
    menu.ReadSections(sections);
    int programs = 0;
    for (int s = 0; s < sections.Count(); ++s)
        for (int k = 1; k <= menu.ReadInteger(sections[s], "Count", 0); ++k) {
            const QStringList command =
                QProcess::splitCommand(QString::fromStdString(menu.ReadString(sections[s], "Command" + IntToStr(k), "")));
            if (command.isEmpty()) continue;
            const std::string program = command.first().toStdString();
            SCOPED_TRACE(sections[s] + " " + program);
            EXPECT_EQ(program.front(), '/');
            const std::string name = ExtractFileName(program);
            EXPECT_NE(packages.find(" " + name + " "), std::string::npos) << name << " is not installed by install-deps.sh";
            ++programs;
        }
    EXPECT_GT(programs, 0);
}

}  // namespace
}  // namespace kv::test
