// The program as shipped, on a screen of its own: in the editor the operator
// presses a palette button whose macro empties the panel program while an
// item is selected, then the editor's delete and undo buttons, and turns the
// mouse wheel over the drawing. The station keeps running without a box, and
// the document it then saves is a whole panel. Macros that work with an object
// whose parent the document cleared end in an error box, not in the end of the
// station; an item a macro gave an id past the counter comes back under it
// with the editor's undo button.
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
#include "foundation/speech.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// A button of the palette's first page and the macro it runs.
struct TMacroButton {
    std::string Caption;
    std::string File;
    std::string Script;
};

// Where the operator points, in the editor's own pixels.
struct TEditorSpots {
    std::vector<QPoint> button;  // the palette's buttons
    QRect remove;                // the tool bar's delete
    QPoint undo;                 // and its undo
    QPoint drawing;              // the middle of the drawing
    QPoint fileMenu;             // the menu bar's first menu
};

class StationMacroOnScreen : public StationOnScreenEnv {
protected:
    // The palette's first page, in order.
    virtual std::vector<TMacroButton> Buttons() const {
        const std::string panel = root + "/ldf/ALLITEMS.LDF";
        return {// loads a panel and selects its first item
                {"Waehlen", "Waehlen.pas",
                 "begin\r\n  SelkDoc.LoadFromFile('" + panel +
                     "');\r\n  SelkDoc.SelectItem(SelkDoc.ItemPlatte.First);\r\nend.\r\n"},
                // empties the panel program
                {"Leeren", "Leeren.pas", "begin\r\n  SelkDoc.ItemPlatte.Empty;\r\nend.\r\n"},
                // saves the document as it stands
                {"Sichern", "Sichern.pas", "begin\r\n  SelkDoc.SaveToFile('" + Saved() + "');\r\nend.\r\n"}};
    }

    void PrepareFolder() override {
        buttons = Buttons();
        TMemIniFile pal(root + "/conf/Korvane.pal");
        pal.WriteInteger("Pages", "Last", 0);
        pal.WriteInteger("Page0", "Count", int(buttons.size()));
        for (size_t i = 0; i < buttons.size(); ++i) {
            WriteFileAtomic(root + "/conf/" + buttons[i].File, buttons[i].Script);
            const std::string section = "Page0-" + std::to_string(i + 1);
            pal.EraseSection(section);
            pal.WriteInteger(section, "Itemtype", -2);
            pal.WriteString(section, "Caption", buttons[i].Caption);
            pal.WriteString(section, "MakroName", buttons[i].File);
        }
        pal.UpdateFile();
    }
    std::string Saved() const { return root + "/ldf/SAVED.LDF"; }
    // The job list's title in the station's language (a pattern).
    virtual std::string JobListTitle() const { return "^Jobliste$"; }

    // The program started, its editor opened with the soft key and active.
    void OpenEditor() {
        ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen(JobListTitle()));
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
        for (size_t i = 0; i < buttons.size(); ++i) {
            QToolButton* b = form->PanelUserBtns->UserButton(int(i) + 1);
            ASSERT_TRUE(b && b->isVisible()) << buttons[i].Caption;
            ASSERT_EQ(b->text().toStdString(), buttons[i].Caption);
            spots.button.push_back(at(b));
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
    void Settled(const std::string& after) {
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

    // The button's macro saves the document under Saved(): read here into doc.
    void SavedBy(size_t button, TSelkDoc& doc) {
        ClickAt(spots.button[button]);
        ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()); })) << "the document was not saved";
        ASSERT_NO_FATAL_FAILURE(Settled(buttons[button].Caption));
        doc.Files().LoadFromFile(Saved());
        ASSERT_NE(doc.ItemPlatte(), nullptr);
    }

    // The program ended as the system ends it, and it ends cleanly.
    void EndsAsAsked() {
        program.terminate();
        ASSERT_TRUE(Ended(program));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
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

    std::vector<TMacroButton> buttons;
    std::vector<TXDisplay::TWindow> shown;  // the program's windows with its editor up
    TEditorSpots spots;
};

TEST_F(StationMacroOnScreen, EmptyingTheProgramUnderASelectionThenDeleteAndUndoLeaveTheStationRunning) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(OpenEditor());

    // the delete button is offered only while something is selected
    ClickAt(spots.button[0]);
    ASSERT_NO_FATAL_FAILURE(Settled("Waehlen"));
    std::string shot = Shot("macro_selected");
    ASSERT_GT(TextPixels(shot, spots.remove), 0) << "nothing selected: " << shot;

    ClickAt(spots.button[1]);
    ASSERT_NO_FATAL_FAILURE(Settled("Leeren"));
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
    TSelkDoc doc;
    ASSERT_NO_FATAL_FAILURE(SavedBy(2, doc));
    EXPECT_NE(doc.ItemPanel(), nullptr) << "the panel went with its program";
    EXPECT_EQ(doc.ItemPlatte()->Count(), 0) << "the emptied program came back";
    // the panel file the macro loaded is as shipped
    EXPECT_EQ(ReadFile(root + "/ldf/ALLITEMS.LDF"), ReadFile(std::string(KV_SOURCE_DIR) + "/demo/ldf/ALLITEMS.LDF"));

    ASSERT_NO_FATAL_FAILURE(EndsAsAsked());
}

// A macro frees what the objects it made hang from, or gives an item an id
// the counter has not reached: the operator's palette buttons run it in the
// program as shipped, the editor's undo button undoes after it.
class StationMacroLinksOnScreen : public StationMacroOnScreen, public ::testing::WithParamInterface<TStationLanguage> {
protected:
    // In each language the options offer, the control reporting the same.
    void SetUp() override {
        StationMacroOnScreen::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + GetParam().Code), "OK");
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", GetParam().Name}};
    }
    std::string JobListTitle() const override { return GetParam().JobList; }
    std::string ErrorTitle() const { return LanguageText(GetParam().Name, "SMsgDlgError", root + "/lang"); }

    std::vector<TMacroButton> Buttons() const override {
        const std::string panel = root + "/ldf/ALLITEMS.LDF";
        const std::string head = "var K, L, M, N, V, X;\r\nbegin\r\n";
        const std::string tail = "end.\r\n";
        return {// an object made under a panel's item the document then clears, and work handed to it
                {"Verwaist", "Verwaist.pas",
                 head + "  SelkDoc.LoadFromFile('" + panel +
                     "');\r\n"
                     "  K := SelkDoc.ItemPlatte.Last; L := TChangingObject.Create(TBaseObject.Create(K));\r\n"
                     "  SelkDoc.ClearData;\r\n  M := TItemKontur.Create(L); M.AddProfil(TItemBohrung.Create(M));\r\n" +
                     tail},
                // the last item's id set past the counter, a change and its deletion
                // recorded for undo, then new items until the counter passed the id
                {"Kennung", "Kennung.pas",
                 head + "  SelkDoc.LoadFromFile('" + panel +
                     "'); SelkDoc.UseUndo := True;\r\n"
                     "  V := SelkDoc.ItemPlatte.Last; X := TItemBohrung.Create(nil); N := X.Id + 40;\r\n"
                     "  V.Id := N; Kennung := N; Genommen := 0;\r\n"
                     "  V.SaveParams; V.Priority := 77; SelkDoc.UndoChg(V);\r\n"
                     "  SelkDoc.SelectItem(V); SelkDoc.DeleteSelected;\r\n"
                     "  repeat X := TItemBohrung.Create(nil) until X.Id >= N;\r\n"
                     "  if X.Id = N then Genommen := 1;\r\n" +
                     tail},
                // the document saved under a name that says whether the last item is back under its id
                {"Pruefen", "Pruefen.pas",
                 head +
                     "  V := SelkDoc.ItemPlatte.Last;\r\n"
                     "  if (V.Id = Kennung) and (Genommen = 0) then SelkDoc.SaveToFile('" +
                     Saved() +
                     "')\r\n"
                     "  else SelkDoc.SaveToFile('" +
                     Wrong() + "');\r\n" + tail},
                // a caption no language text translates, as the other three
                {"Ablage", "Ablage.pas", head + "  SelkDoc.SaveToFile('" + Saved() + "');\r\n" + tail}};
    }
    std::string Wrong() const { return root + "/ldf/WRONG.LDF"; }

    // The button's macro ends in an error box: it is shown over the editor and
    // closed with Return, and the editor takes keys and the mouse again.
    void ErrorBoxAfter(size_t button, const std::string& title, const std::string& shot) {
        ClickAt(spots.button[button]);
        const TXDisplay::TWindow box = display.WaitForWindow("^" + title + "$");
        ASSERT_NE(box, 0u) << buttons[button].Caption << ": " << display.WhatIsThere() << "\n"
                           << program.readAllStandardError().toStdString();
        std::printf("screenshot: %s\n", Shot(shot).c_str());
        display.Activate(box);
        display.Key("Return");
        ASSERT_NO_FATAL_FAILURE(Settled(buttons[button].Caption + "'s box"));
    }
};

TEST_P(StationMacroLinksOnScreen, AnObjectWhoseParentWentEndsInAnErrorAndTheStationRuns) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    const std::string error = ErrorTitle();
    const std::string code = GetParam().Code;
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ASSERT_NO_FATAL_FAILURE(ErrorBoxAfter(0, error, "macro_parent_gone_" + code));
    // and once more: the macro's objects went with its run
    ASSERT_NO_FATAL_FAILURE(ErrorBoxAfter(0, error, "macro_parent_gone_again_" + code));

    TSelkDoc doc;
    ASSERT_NO_FATAL_FAILURE(SavedBy(3, doc));
    EXPECT_EQ(doc.ItemPlatte()->Count(), 0) << "the cleared program";

    ASSERT_NO_FATAL_FAILURE(EndsAsAsked());
}

TEST_P(StationMacroLinksOnScreen, TheUndoButtonBringsBackTheItemUnderTheIdTheMacroGaveIt) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ClickAt(spots.button[1]);
    ASSERT_NO_FATAL_FAILURE(Settled("Kennung"));
    // the deletion, then the change of the priority
    ClickAt(spots.undo);
    ASSERT_NO_FATAL_FAILURE(Settled("the first undo"));
    ClickAt(spots.undo);
    ASSERT_NO_FATAL_FAILURE(Settled("the second undo"));
    std::printf("screenshot: %s\n", Shot("macro_id_undone_" + std::string(GetParam().Code)).c_str());
    ClickAt(spots.button[2]);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()) || FileExists(Wrong()); })) << "the document was not saved";
    ASSERT_NO_FATAL_FAILURE(Settled("Pruefen"));
    ASSERT_TRUE(FileExists(Saved())) << "the item came back under another id, or a new item took its id";

    TSelkDoc shipped, saved;
    shipped.Files().LoadFromFile(root + "/ldf/ALLITEMS.LDF");
    saved.Files().LoadFromFile(Saved());
    ASSERT_NE(saved.ItemPlatte(), nullptr);
    ASSERT_EQ(saved.ItemPlatte()->Items()->Count(), shipped.ItemPlatte()->Items()->Count()) << "an item was lost";
    EXPECT_EQ(saved.ItemPlatte()->Items()->Last()->Priority, shipped.ItemPlatte()->Items()->Last()->Priority)
        << "the change was not undone, or undone into another item";

    ASSERT_NO_FATAL_FAILURE(EndsAsAsked());
}

INSTANTIATE_TEST_SUITE_P(Languages, StationMacroLinksOnScreen, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
