// The program as shipped, on a screen of its own: in the editor the operator
// presses a palette button whose macro empties the panel program while an
// item is selected, then the editor's delete and undo buttons, and turns the
// mouse wheel over the drawing. The station keeps running without a box, and
// the document it then saves is a whole panel.
//
// xdotool reaches the screen, not the widgets: where a button lies in the
// program's editor is taken from the same editor built in this process at the
// size the window manager gives the program's.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/korvaneform.h"
#include "editor/userbtnbar.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// The palette's first page: the macros the operator's buttons run, in order.
struct TMacroButton {
    const char* Caption;
    const char* File;
};
const TMacroButton kSelect{"Waehlen", "Waehlen.pas"};  // loads a panel and selects its first item
const TMacroButton kEmpty{"Leeren", "Leeren.pas"};     // empties the panel program
const TMacroButton kKeep{"Sichern", "Sichern.pas"};    // saves the document as it stands
const TMacroButton* const kButtons[] = {&kSelect, &kEmpty, &kKeep};
constexpr int kButtonCount = int(std::size(kButtons));

// Where the operator points, in the editor's own pixels.
struct TEditorSpots {
    QPoint button[kButtonCount];  // the palette's buttons
    QRect remove;                 // the tool bar's delete
    QPoint undo;                  // and its undo
    QPoint drawing;               // the middle of the drawing
    QPoint fileMenu;              // the menu bar's first menu
};

class StationMacroOnScreen : public StationOnScreenEnv {
protected:
    void PrepareFolder() override {
        const std::string panel = root + "/ldf/ALLITEMS.LDF";
        const std::string scripts[] = {
            "begin\r\n  SelkDoc.LoadFromFile('" + panel + "');\r\n  SelkDoc.SelectItem(SelkDoc.ItemPlatte.First);\r\nend.\r\n",
            "begin\r\n  SelkDoc.ItemPlatte.Empty;\r\nend.\r\n",
            "begin\r\n  SelkDoc.SaveToFile('" + Saved() + "');\r\nend.\r\n"};
        TMemIniFile pal(root + "/conf/Korvane.pal");
        pal.WriteInteger("Pages", "Last", 0);
        pal.WriteInteger("Page0", "Count", kButtonCount);
        for (int i = 0; i < kButtonCount; ++i) {
            WriteFileAtomic(root + "/conf/" + kButtons[i]->File, scripts[i]);
            const std::string section = "Page0-" + std::to_string(i + 1);
            pal.EraseSection(section);
            pal.WriteInteger(section, "Itemtype", -2);
            pal.WriteString(section, "Caption", kButtons[i]->Caption);
            pal.WriteString(section, "MakroName", kButtons[i]->File);
        }
        pal.UpdateFile();
    }
    std::string Saved() const { return root + "/ldf/SAVED.LDF"; }

    // The program started, its editor opened with the soft key and active.
    void OpenEditor() {
        ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen());
        shown = Sorted(display.WindowsOf(program.processId()));
    }

    // The spots at the size the window manager gave the program's editor: a
    // first run measures it, the editor built here is laid out at that size.
    void MeasureSpots() {
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        ASSERT_NO_FATAL_FAILURE(StopProgram());

        TKorvaneForm* form = ShowEditorAsOnScreen();
        ASSERT_NE(form, nullptr);
        const auto at = [form](QWidget* w) { return w->mapTo(form, w->rect().center()); };
        for (int i = 0; i < kButtonCount; ++i) {
            QToolButton* b = form->PanelUserBtns->UserButton(i + 1);
            ASSERT_TRUE(b && b->isVisible()) << kButtons[i]->Caption;
            ASSERT_EQ(b->text().toStdString(), kButtons[i]->Caption);
            spots.button[i] = at(b);
        }
        spots.remove = QRect(form->BtnDelete->mapTo(form, QPoint(0, 0)), form->BtnDelete->size());
        spots.undo = at(form->BtnUndo);
        spots.drawing = at(form->PaintBox1);
        QMenuBar* bar = form->menuBar();
        spots.fileMenu = bar->mapTo(form, bar->actionGeometry(form->MenuFile->menuAction()).center());
        CloseStation();
    }

    void ClickAt(QPoint p, int button = 1) const { ClickOnEditor(p, button); }

    // Everything sent to the editor before is done: its File menu opens (no box
    // holds the editor) and closes again, and no window of the program stands
    // beyond those it showed with the editor.
    void Settled(const char* after) {
        ASSERT_EQ(program.state(), QProcess::Running) << after << ": " << program.readAllStandardError().toStdString();
        const long long pid = program.processId();
        ClickAt(spots.fileMenu);
        ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(pid).size() > shown.size(); }))
            << after << ": the editor's menu did not open";
        display.Key("Escape");
        ASSERT_TRUE(PumpUntil([&] { return Sorted(display.WindowsOf(pid)) == shown; }))
            << after << ": a window of the program stands";
        ASSERT_EQ(display.Active(), editor) << after;
    }

    static std::vector<TXDisplay::TWindow> Sorted(std::vector<TXDisplay::TWindow> w) {
        std::sort(w.begin(), w.end());
        return w;
    }

    // Pixels of a button's text as the style draws it when the button is
    // enabled (near black; a disabled one's is grey).
    int TextPixels(const std::string& png, const QRect& button) const {
        const QImage shot(QString::fromStdString(png));
        const QRect r = button.translated(editorRect.x, editorRect.y);
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.valid(x, y) && qGray(shot.pixel(x, y)) < 80) ++dark;
        return dark;
    }

    std::vector<TXDisplay::TWindow> shown;  // the program's windows with its editor up
    TEditorSpots spots;
};

TEST_F(StationMacroOnScreen, EmptyingTheProgramUnderASelectionThenDeleteAndUndoLeaveTheStationRunning) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(OpenEditor());

    // the delete button is offered only while something is selected
    ClickAt(spots.button[0]);
    ASSERT_NO_FATAL_FAILURE(Settled(kSelect.Caption));
    std::string shot = Shot("macro_selected");
    ASSERT_GT(TextPixels(shot, spots.remove), 0) << "nothing selected: " << shot;

    ClickAt(spots.button[1]);
    ASSERT_NO_FATAL_FAILURE(Settled(kEmpty.Caption));
    shot = Shot("macro_emptied");
    EXPECT_EQ(TextPixels(shot, spots.remove), 0) << "delete is offered for items no longer there: " << shot;
    ClickAt(spots.remove.center());
    ASSERT_NO_FATAL_FAILURE(Settled("delete"));
    ClickAt(spots.undo);
    ASSERT_NO_FATAL_FAILURE(Settled("undo"));
    ClickAt(spots.drawing, 5);  // the wheel: the drawing zooms and is drawn again
    ASSERT_NO_FATAL_FAILURE(Settled("wheel"));
    Shot("macro_deleted");

    // the document as it stands, saved by the program and read here
    ClickAt(spots.button[2]);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()); })) << "the document was not saved";
    ASSERT_NO_FATAL_FAILURE(Settled(kKeep.Caption));
    TSelkDoc doc;
    doc.Files().LoadFromFile(Saved());
    ASSERT_NE(doc.ItemPlatte(), nullptr);
    EXPECT_NE(doc.ItemPanel(), nullptr) << "the panel went with its program";
    EXPECT_EQ(doc.ItemPlatte()->Count(), 0) << "the emptied program came back";
    // the panel file the macro loaded is as shipped
    EXPECT_EQ(ReadFile(root + "/ldf/ALLITEMS.LDF"), ReadFile(std::string(KV_SOURCE_DIR) + "/demo/ldf/ALLITEMS.LDF"));

    program.terminate();
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace kv::test
