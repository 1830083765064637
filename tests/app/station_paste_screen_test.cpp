// The program as shipped, on a screen of its own: the operator pastes into
// the DIN block's editor after the program the text was copied from has
// ended (Ctrl+V, and the middle button's selection), which gives nothing to
// paste and leaves the station running; a paste while that program is still
// there inserts its text, which the block keeps.
//
// xdotool reaches the screen, not the widgets: where the field lies in the
// program's editor is taken from the same editor built in this process at the
// size the window manager gives the program's.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include <string>

#include "document/selkdocs.h"
#include "editor/forms/fdincode.h"
#include "editor/korvaneform.h"
#include "editor/userbtnbar.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

constexpr int kDin = 0, kSave = 1;

class StationPasteOnScreen : public StationOnScreenEnv {
protected:
    std::string Saved() const { return root + "/ldf/PASTE.LDF"; }
    void PrepareFolder() override {
        WriteFileAtomic(root + "/conf/Sichern.pas", "begin\r\n  SelkDoc.SaveToFile('" + Saved() + "');\r\nend.\r\n");
        TMemIniFile pal(root + "/conf/Korvane.pal");
        pal.WriteInteger("Pages", "Last", 0);
        pal.WriteInteger("Page0", "Count", 2);
        pal.EraseSection("Page0-1");
        pal.WriteInteger("Page0-1", "Itemtype", 23);
        pal.WriteString("Page0-1", "Caption", "DIN");
        pal.EraseSection("Page0-2");
        pal.WriteInteger("Page0-2", "Itemtype", -2);
        pal.WriteString("Page0-2", "Caption", "Sichern");
        pal.WriteString("Page0-2", "MakroName", "Sichern.pas");
        pal.UpdateFile();
    }
    void TearDown() override {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(kPatienceMs);
        }
        StationOnScreenEnv::TearDown();
    }

    // Where the buttons, the DIN block's editor and its OK lie at the size
    // the window manager gave the program's editor.
    void MeasureSpots() {
        ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen());
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        TKorvaneForm* form = ShowEditorAsOnScreen();
        ASSERT_NE(form, nullptr);
        const auto at = [form](QWidget* w) { return w->mapTo(form, w->rect().center()); };
        for (int i : {kDin, kSave}) {
            QToolButton* b = form->PanelUserBtns->UserButton(i + 1);
            ASSERT_TRUE(b && b->isVisible()) << i;
            buttons[i] = at(b);
        }
        ASSERT_NO_FATAL_FAILURE(MeasureDinForm(form, kDin, memoSpot, ok));
        CloseStation();
    }

    // The program the operator copies from: it owns the clipboard and the
    // selection with the text, and ends after lifeMs.
    void Copy(const std::string& text, int lifeMs) {
        owner.setProcessEnvironment(display.Environment());
        owner.start(KV_CLIPOWNER, {QString::fromStdString(text), QString::number(lifeMs)});
        ASSERT_TRUE(owner.waitForStarted(kPatienceMs)) << owner.errorString().toStdString();
        ASSERT_TRUE(PumpUntil([&] { return owner.readAllStandardOutput().contains("owned") || owner.state() == QProcess::NotRunning; }));
    }
    void CopyAndEnd(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(Copy(text, 0));
        ASSERT_TRUE(Ended(owner));
        ASSERT_EQ(owner.exitCode(), 0) << owner.readAllStandardError().toStdString();
    }
    bool StationRuns() const { return program.state() == QProcess::Running; }

    QProcess owner;
    QPoint buttons[2], memoSpot, ok;
};

// The DIN block's lines in the saved panel.
std::string DinLines(const std::string& file) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(file);
    for (int i = 0; i < doc.ItemPlatte()->Items()->Count(); ++i)
        if (auto* d = dynamic_cast<TItemDIN*>(doc.ItemPlatte()->Items()->Nth(i))) return d->Lines.Text();
    return "no DIN block";
}

TEST_F(StationPasteOnScreen, APasteAfterTheCopyingProgramEndedLeavesTheStationRunning) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen());
    ClickOnEditor(buttons[kDin]);
    ClickOnEditor(memoSpot);
    display.Type("; A");
    // copied in a program that has ended since: nothing to paste
    ASSERT_NO_FATAL_FAILURE(CopyAndEnd("G0 X1"));
    display.Key("ctrl+v");
    ClickOnEditor(memoSpot, 2);
    display.Key("End Return");
    Shot("paste_after_owner_ended");
    // copied in a program that is still there: its text
    ASSERT_NO_FATAL_FAILURE(Copy("G1 X2", kPatienceMs));
    display.Key("ctrl+v");
    Shot("paste_while_owner_runs");
    ClickOnEditor(ok);
    ClickOnEditor(buttons[kSave]);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(Saved()) || !StationRuns(); }));
    ASSERT_TRUE(StationRuns()) << "the station ended: " << program.readAllStandardError().toStdString();
    EXPECT_EQ(DinLines(Saved()), "; A\r\nG1 X2\r\n");
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace kv::test
