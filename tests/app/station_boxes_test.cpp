// The boxes the station shows, in every language it speaks: each titled in the
// language, by its kind or by the window that asks, and each wide enough that
// the window manager's title bar shows the title whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/korvane.h"
#include "editor/korvaneform.h"
#include "foundation/refusedfiles.h"
#include "foundation/classes.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/sysutils.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/archivedlg.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/frestore.h"
#include "operator/modules/restorezip.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// The titles a language gives the kinds of box, and the configuration
// editor's title, as the demo's language files word them.
struct TLanguageTitles {
    const char* language;
    const char* information;
    const char* warning;
    const char* error;
    const char* question;
    const char* configuration;
    const char* restore;
};

const TLanguageTitles kTitles[] = {
    {"Deutsch", "Information", "Warnung", "Fehler", "Best\xC3\xA4tigen", "Korvane 32 Maschinenkonfiguration",
     "Datenr\xC3\xBC" "cksicherung"},
    {"English", "Information", "Warning", "Error", "Confirm", "Korvane 32 Machine configuration", "Restore"},
    {"Espanol", "Informaci\xC3\xB3n", "Advertencia", "Error", "Confirmar",
     "Korvane 32 Configuraci\xC3\xB3n de m\xC3\xA1quina", "Restaurar datos"},
    {"Fran\xC3\xA7" "ais", "Information", "Avertissement", "Erreur", "Confirmation", "Korvane 32 Configuration machine",
     "Restauration"},
    {"Italiano", "Informazione", "Avviso", "Errore", "Conferma", "Korvane 32 Configurazione macchina",
     "Ripristino dati"},
    {"Ceska", "Informace", "Varov\xC3\xA1n\xC3\xAD", "Chyba", "Potvrzen\xC3\xAD", "Korvane 32 Konfigurace stroje",
     "Obnoven\xC3\xAD dat"},
};

// What the title bar needs besides the title in its bold font: the window
// manager's icon and its three buttons with their margins (about 90 pixels
// in the station's window manager), and some room to spare.
constexpr int kTitleBarRoom = 100;

int BoldTitleWidth(const QString& title) {
    QFont f = QApplication::font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(title);
}

// A box of the station: what brings it up and which title it takes.
struct TBoxSource {
    const char* what;
    std::function<void(const TLanguageTitles&)> show;
    std::function<const char*(const TLanguageTitles&)> title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;  // checked when given
};

class StationBoxes : public StationEnv {
protected:
    void TearDown() override {
        RemoveMessageHooks();
        ChangeLanguage("Deutsch");
        StationEnv::TearDown();
    }

    // Brings the box up, answers it with its escape button, and says what
    // the box looked like.
    void Check(const TBoxSource& source, const TLanguageTitles& language) {
        SCOPED_TRACE(source.what);
        bool seen = false;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            seen = true;
            const QString title = box->windowTitle();
            EXPECT_EQ(title.toStdString(), source.title(language));
            if (source.icon != QMessageBox::NoIcon) {
                EXPECT_EQ(box->icon(), source.icon);
            }
            EXPECT_GE(box->width(), BoldTitleWidth(title) + kTitleBarRoom)
                << "\"" << title.toStdString() << "\" is cut in a box " << box->width() << " pixels wide";
            box->reject();
        });
        source.show(language);
        EXPECT_TRUE(seen) << "no box came up";
    }
};

TEST_F(StationBoxes, EveryBoxIsTitledInTheLanguageAndShowsItsTitleWhole) {
    ShowStation();
    ASSERT_NE(KorvaneForm, nullptr);
    InstallMessageHooks();
    const auto information = [](const TLanguageTitles& l) { return l.information; };
    const auto warning = [](const TLanguageTitles& l) { return l.warning; };
    const auto error = [](const TLanguageTitles& l) { return l.error; };
    const auto question = [](const TLanguageTitles& l) { return l.question; };
    using L = const TLanguageTitles&;
    const std::vector<TBoxSource> sources = {
        // the HKN import's warning and the DXF import's summary
        {"a message", [](L) { ShowMessageHook("Die Zeichnung hat 3 Elemente ausgelassen."); }, information},
        // the exit question
        {"a question", [](L) { AskYesNoHook("Tisch A ist aktiv. Trotzdem beenden?"); }, question},
        {"a settings file not written", [this](L) { IniWriteFailedHook(root + "/korvane.ini", "Platte voll"); },
         warning},
        {"an error with no caller", [](L) { ShowException(Exception("Programm DEMO abgewiesen")); }, error},
        // the editor's file errors are errors, whatever the file's fault
        {"the editor opening a damaged panel file",
         [this](L) {
             ClearRefusedFiles();  // a file refused before is written again here
             WriteFileAtomic(root + "/DAMAGED.LDF", std::string(300, 'x'));
             Guarded(nullptr, true, [&] { KorvaneForm->OpenFile(root + "/DAMAGED.LDF"); });
         },
         error, QMessageBox::Critical},
        {"the editor opening an empty panel file",
         [this](L) {
             WriteFileAtomic(root + "/EMPTY.LDF", "");
             Guarded(nullptr, true, [&] { KorvaneForm->OpenFile(root + "/EMPTY.LDF"); });
         },
         error, QMessageBox::Critical},
        {"the editor inserting a damaged panel file",
         [this](L) {
             ClearRefusedFiles();  // a file refused before is written again here
             WriteFileAtomic(root + "/DAMAGED.LDF", std::string(300, 'x'));
             Guarded(nullptr, true, [&] { KorvaneForm->InsertFile(root + "/DAMAGED.LDF", false); });
         },
         error, QMessageBox::Critical},
        {"a tool loading the configuration editor refuses",
         [this](L) {
             // put there by hand: the station refused it at load in the language before
             std::ofstream(root + "/conf/NOISE.BSL", std::ios::binary | std::ios::trunc) << std::string(200, '\x01');
             TEditCfg editor;
             editor.SetMachineDef(CurrentMachine()->Def());
             editor.OpenConfiguration(root + "/conf/NOISE.BSL");
         },
         error, QMessageBox::Critical},
        {"the editor's save question", [](L) { KorvaneForm->Prompts->AskSave("DEMO.LDF speichern?"); }, question},
        {"the configuration editor's save question",
         [](L) {
             TEditCfg editor;
             editor.SetMachineDef(CurrentMachine()->Def());
             editor.SetModified(true);
             editor.QuerySave();
         },
         [](L l) { return l.configuration; }},
        {"an archive's message", [this](L) { ShowArchiveMessage(list, "Sicherung beendet"); }, information},
        {"an archive's question", [this](L) { AskArchiveYesNo(list, "Ersetzen?"); }, question},
        {"an archive's question with all", [this](L) { AskArchiveQuestion(list, "Ersetzen?"); }, question},
        {"the barcode reader's warning",
         [](L) {
             TBarcodeModul reader;
             reader.OnBeep = [] {};
             reader.ProcessLine("../ABWEG");
         },
         warning},
        {"the restore's plan",
         [this](L) {
             TFormRestore dlg(list);
             TRestoreEntry refused;
             refused.Stored = "../x";
             dlg.ConfirmPlan({}, {&refused});
         },
         [](L l) { return l.restore; }},
        // one Qt shows itself, such as a file dialog's question, keeps its title whole too
        {"a box of Qt's own",
         [this](L l) { QMessageBox::warning(list, QString::fromUtf8(l.configuration), "?", QMessageBox::Ok); },
         [](L l) { return l.configuration; }},
    };
    for (const TLanguageTitles& language : kTitles) {
        SCOPED_TRACE(language.language);
        ChangeLanguage(language.language);
        ASSERT_EQ(ProgramLanguage()->Name, language.language);
        for (const TBoxSource& source : sources) Check(source, language);
    }
}

}  // namespace
}  // namespace kv::test
