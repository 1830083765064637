// The program as shipped, on a screen of its own, speaking Czech: the letters
// the operator types come back after the station is closed and started again.
// In the editor a DIN line and a text item are typed with real keys, a
// palette macro adds a variable, the panel is saved; after a restart the
// panel is opened and holds every letter as typed. In the job list "Полка" is
// typed into S1; after a restart S1 still holds it.
//
// xdotool reaches the screen, not the widgets: where a field lies in the
// program's editor is taken from the same editor built in this process at the
// size the window manager gives the program's.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <filesystem>
#include <sstream>
#include <string>

#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/forms/fdincode.h"
#include "editor/forms/fplatte.h"
#include "editor/korvaneform.h"
#include "editor/userbtnbar.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typetext.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// letters the display's keymap holds (the dash of the line is not among them)
const std::string kDinLine = "; Sk\u0159\u00ED\u0148, lev\u00E1 strana";  // ; Skříň, levá strana
const std::string kText = "\u0160upl\u00EDk \u0159ez \u010D. 7";                  // Šuplík řez č. 7
const std::string kVariable = "d\u00E9lka_\u010D", kValue = "\u017Elut\u00FD";  // délka_č, žlutý
const std::string kPanelName = "Sk\u0159\u00ED\u0148";                             // Skříň
const std::string kShelf = "\u041F\u043E\u043B\u043A\u0430";                      // Полка

// The palette's first page: item buttons (DIN block, text) and macros.
struct TPaletteButton {
    const char* Caption;
    int Itemtype;      // an item class, or -2 for a macro
    const char* File;  // the macro's script
};
const TPaletteButton kButtons[] = {
    {"DIN", 23, nullptr},
    {"Text", 21, nullptr},
    {"Promenna", -2, "Promenna.pas"},  // adds the variable
    {"Ulozit", -2, "Ulozit.pas"},      // saves the panel under its Czech name
    {"Otevrit", -2, "Otevrit.pas"},    // opens it and selects its DIN block
    {"Kontrola", -2, "Kontrola.pas"},  // saves what it opened elsewhere
};
constexpr int kDin = 0, kTextButton = 1, kAddVariable = 2, kSave = 3, kOpen = 4, kCheck = 5;
constexpr int kButtonCount = int(std::size(kButtons));

const TStationLanguage& Czech() { return StationLanguages().back(); }

class StationLettersOnScreen : public StationOnScreenEnv {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + Czech().Code), "OK");
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", Czech().Name}};
    }
    std::string Saved() const { return root + "/ldf/" + kPanelName + ".LDF"; }
    std::string Checked() const { return root + "/ldf/KONTROLA.LDF"; }
    void PrepareFolder() override {
        std::filesystem::copy_file(root + "/ldf/SEITE.LDF", root + "/ldf/" + kShelf + ".LDF");
        // the scripts hold Czech letters: UTF-8 behind the byte-order mark, as
        // the station writes a text file its code page cannot hold
        const std::string scripts[] = {
            "begin\r\n  SelkDoc.Params.Add('" + kVariable + "=" + kValue + "');\r\nend.\r\n",
            "begin\r\n  SelkDoc.SaveToFile('" + Saved() + "');\r\nend.\r\n",
            "begin\r\n  SelkDoc.LoadFromFile('" + Saved() + "');\r\n  SelkDoc.SelectItem(SelkDoc.ItemPlatte.First);\r\nend.\r\n",
            "begin\r\n  SelkDoc.SaveToFile('" + Checked() + "');\r\nend.\r\n"};
        TMemIniFile pal(root + "/conf/Korvane.pal");
        pal.WriteInteger("Pages", "Last", 0);
        pal.WriteInteger("Page0", "Count", kButtonCount);
        for (int i = 0, macro = 0; i < kButtonCount; ++i) {
            const TPaletteButton& b = kButtons[i];
            if (b.File) WriteFileAtomic(root + "/conf/" + b.File, std::string(kUtf8Mark) + scripts[macro++]);
            const std::string section = "Page0-" + std::to_string(i + 1);
            pal.EraseSection(section);
            pal.WriteInteger(section, "Itemtype", b.Itemtype);
            pal.WriteString(section, "Caption", b.Caption);
            if (b.File) pal.WriteString(section, "MakroName", b.File);
        }
        pal.UpdateFile();
    }

    void OpenEditor() { OpenEditorOnScreen(Czech().JobList); }
    // Where the buttons and the fields lie at the size the window manager
    // gave the program's editor: a first run measures it, the editor built
    // here is laid out at that size and shows the same forms.
    void MeasureSpots() {
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        TKorvaneForm* form = ShowEditorAsOnScreen();
        ASSERT_NE(form, nullptr);
        const auto at = [form](QWidget* w) { return w->mapTo(form, w->rect().center()); };
        for (int i = 0; i < kButtonCount; ++i) {
            QToolButton* b = form->PanelUserBtns->UserButton(i + 1);
            ASSERT_TRUE(b && b->isVisible()) << kButtons[i].Caption;
            buttons[i] = at(b);
        }
        ASSERT_NO_FATAL_FAILURE(MeasureDinForm(form, kDin, memoSpot, okDin));
        form->PanelUserBtns->UserButton(kTextButton + 1)->click();
        PumpPosted();
        QAbstractSpinBox* text = nullptr;
        for (QAbstractSpinBox* f : form->findChildren<QAbstractSpinBox*>("FldText"))
            if (f->isVisible()) text = f;
        ASSERT_NE(text, nullptr) << "no text form";
        textSpot = at(text);
        okText = at(form->BtnOK);
        form->BtnOK->click();
        PumpPosted();
        CloseStation();
    }
    void ClickAt(QPoint p, int button = 1) const { ClickOnEditor(p, button); }

    QPoint buttons[kButtonCount];
    QPoint memoSpot, okDin, textSpot, okText;  // each form's field and its OK
};

// The panel file, read here, holds every letter as typed.
void ExpectTypedPanel(const std::string& file) {
    SCOPED_TRACE(file);
    TSelkDoc doc;
    doc.Files().LoadFromFile(file);
    std::string din, text;
    for (int i = 0; i < doc.ItemPlatte()->Items()->Count(); ++i) {
        TItemBase* item = doc.ItemPlatte()->Items()->Nth(i);
        if (auto* d = dynamic_cast<TItemDIN*>(item); d && d->Lines.Count() > 0) din = d->Lines[0];
        if (auto* t = dynamic_cast<TItemText*>(item)) text = t->Text()->GetValue();
    }
    EXPECT_EQ(din, kDinLine);
    EXPECT_EQ(text, kText);
    EXPECT_EQ(doc.Params()->Values(kVariable), kValue);
}

TEST_F(StationLettersOnScreen, APanelTypedInCzechComesBackAfterARestartLetterForLetter) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    // a DIN block: its line typed into the block's editor
    ClickAt(buttons[kDin]);
    ClickAt(memoSpot);
    display.Type(kDinLine);
    Shot("letters_cz_din_typed");
    ClickAt(okDin);
    // a text item: its text typed into its field
    ClickAt(buttons[kTextButton]);
    ClickAt(textSpot);
    display.Key("ctrl+a");
    display.Type(kText);
    Shot("letters_cz_text_typed");
    ClickAt(okText);
    ClickAt(buttons[kAddVariable]);
    ClickAt(buttons[kSave]);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()); })) << "the panel was not saved";
    Shot("letters_cz_saved");
    ExpectTypedPanel(Saved());

    // closed and started again: the panel opened in the program holds every letter
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ClickAt(buttons[kOpen]);
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
    ClickAt(buttons[kCheck]);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Checked()); })) << "the opened panel was not saved again";
    Shot("letters_cz_opened");
    ExpectTypedPanel(Checked());
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
}

// The installation's default comment as an editor of this system saves it:
// UTF-8 without the mark.
class StationCommentOnScreen : public StationLettersOnScreen {
protected:
    // Příliš žluťoučký
    static inline const std::string kComment = "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD";
    void PrepareFolder() override {
        StationLettersOnScreen::PrepareFolder();
        WriteFileAtomic(root + "/conf/COMMENT.DEF", kComment + "\n");
    }
};

TEST_F(StationCommentOnScreen, ANewPanelsCommentAnEditorSavedInUtf8ShowsAsWritten) {
    // where the drawing and the saving macro lie in the program's editor, and
    // the comment's tab and its first line in the panel's parameters
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    TKorvaneForm* form = ShowEditorAsOnScreen();
    ASSERT_NE(form, nullptr);
    const QPoint drawing = form->PaintBox1->mapTo(form, form->PaintBox1->rect().center());
    const QPoint save = form->PanelUserBtns->UserButton(kSave + 1)->mapTo(form, QPoint(8, 8));
    QPoint tab;
    QRect line;
    TPanelParams::RunModal = [&](TPanelParams* dlg) {
        dlg->show();
        PumpPosted();
        tab = dlg->PageControl1->tabBar()->mapTo(
            dlg, dlg->PageControl1->tabBar()->tabRect(TPanelParams::pgComment).center());
        dlg->PageControl1->setCurrentIndex(TPanelParams::pgComment);
        PumpPosted();
        QWidget* text = dlg->FldComment->viewport();
        line = QRect(text->mapTo(dlg, QPoint(0, 0)),
                     QSize(text->width() / 2, dlg->FldComment->fontMetrics().height() + 4));
        return false;
    };
    form->PanelParameters();
    TPanelParams::RunModal = nullptr;
    CloseStation();
    ASSERT_FALSE(tab.isNull());

    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    // the drawing's menu, its last entry: the panel's parameters
    ClickAt(drawing, 3);
    display.Key("Up Return");
    TXDisplay::TWindow params = 0;
    ASSERT_TRUE(PumpUntil([&] { return (params = display.Active()) != 0 && params != editor; })) << "no parameters";
    TXDisplay::TRect r;
    ASSERT_TRUE(display.Geometry(params, r));
    display.Click(r.x + tab.x(), r.y + tab.y());
    // shots until the comment's first line shows, in black on white where
    // the variables' page has its first cell selected in blue
    const TXDisplay::TRect first{r.x + line.x(), r.y + line.y(), line.width(), line.height()};
    const TXDisplay::TRect top{first.x, first.y, first.w, 3 * first.h};
    std::string png;
    const bool shown = PumpUntil([&] {
        png = Shot("comment_cz_new_panel");
        return CountPixels(png, first, [](const QColor& c) { return c.lightness() < 80; }) > 40 &&
               CountPixels(png, top, [](const QColor& c) { return c.blue() > c.red() + 60; }) == 0;
    });
    EXPECT_TRUE(shown) << "the comment's page did not show: " << png;
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
    ClickAt(save);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()); })) << "the panel was not saved";
    TSelkDoc doc;
    doc.Files().LoadFromFile(Saved());
    EXPECT_EQ(doc.ItemPlatte()->Comment.Text(), kComment + "\r\n");
    ASSERT_NO_FATAL_FAILURE(StopProgram());
}

TEST_F(StationLettersOnScreen, ACyrillicPanelNameTypedIntoS1IsThereAfterARestart) {
    // the name cell of S1 at the size the window manager gives the job list
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Czech().JobList));
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    ASSERT_NO_FATAL_FAILURE(ShowStationAsOnScreen());
    QTableWidget* grid = list->Grid();
    const QPoint cell = grid->viewport()->mapTo(list, grid->visualItemRect(grid->item(0, jcName)).center());
    CloseStation();

    const std::string nc = root + "/nc";
    const auto programs = [&] {
        size_t n = 0;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(nc, ec)) n += f.is_regular_file();
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Czech().JobList));
    const size_t before = programs();
    display.Click(OnJobList(cell).x(), OnJobList(cell).y());
    display.Type(kShelf);
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return programs() > before; })) << "no program for " << kShelf;
    Shot("letters_cz_shelf_typed");
    ASSERT_NO_FATAL_FAILURE(StopProgram());

    // the temporary job names the panel as it is spelt, and the next start loads it
    std::filesystem::remove_all(nc);
    std::filesystem::create_directories(nc);
    std::string job;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
        if (f.path().filename() == "tempjob.kvj") ReadExistingFile(f.path().string(), job, -1);
    EXPECT_NE(TTextCoding(TTextKind::TextFile).DecodeFile(job).find("/" + kShelf + ".LDF"), std::string::npos) << job;
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Czech().JobList));
    EXPECT_TRUE(PumpUntil([&] { return programs() > 0; })) << "S1 is empty after the restart";
    Shot("letters_cz_shelf_restarted");
    // and no line of the log says it was not found
    std::istringstream log(
        TTextCoding(TTextKind::ErrorLog, TCodePage::Windows1250).DecodeLines(ReadFile(root + "/EXCEPT.TXT")));
    for (std::string line; std::getline(log, line);)
        EXPECT_FALSE(line.find(kShelf) != std::string::npos && line.find("nenalezen") != std::string::npos) << line;
    ASSERT_NO_FATAL_FAILURE(StopProgram());
}

}  // namespace
}  // namespace kv::test
