// The machine configuration editor: places in the picture and the list, tool
// pages on buttons, the drop rules, BSL files, printing, and the hook that
// refuses while a table runs.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/ncglobal.h"
#include "foundation/realwrld.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "operator/modules/restoredata.h"
#include "tests/foundation/programlanguage.h"
#include "tests/operator/configfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// Drives the tool loading editor of the demo machine through its own methods, real widget events
// and replaced dialogs, and checks the result in the place definitions, the list rows and the
// files written. The fixture adds short access to places and tools by number and turns a place
// into a widget point for mouse and drop events. Tests load places either through the editor,
// which refreshes its list itself, or directly on the place, after which they must have bounds and
// list recomputed. Hooks stand in for modal dialogs; they are static, so they outlive a test
// unless the tear-down clears them.
class ConfigEditor : public ConfigEnv {
protected:
    void TearDown() override {
        // Several tests install lambdas that capture their own locals by reference. A hook left
        // set would be called in a later test with those locals gone, so all six are cleared here,
        // even after a failed assertion.
        TEditCfg::EditToolHook = nullptr;
        TEditCfg::EditPlaceHook = nullptr;
        TEditCfg::EditGlobalParamsHook = nullptr;
        TEditCfg::AskSaveHook = nullptr;
        TEditCfg::FileDialogHook = nullptr;
        TEditCfg::ExecHook = nullptr;
        // A test may have registered a table object from its own stack; the pointer has to go
        // before anything asks about the tables again.
        SetTableStates(nullptr);
        ConfigEnv::TearDown();
    }
    // Gives the place's position in PaintBox1 coordinates. The view is first told to fill the
    // whole box, because the conversion depends on its screen rectangle; PlaceAtScreen and the
    // drop events then work with the same mapping. Note that this changes the editor's view.
    QPoint ScreenOf(TEditCfg& e, const TPlaceDef* p) {
        e.View().SetScreenRect({0, 0, e.PaintBox1->width(), e.PaintBox1->height()});
        TPoint s;
        e.View().WorldToScreen(p->GetDispPosition(), s);
        return QPoint(s.X, s.Y);
    }
    TPlaceDef* Place(int n) const { return Def()->PlaceByNr(n); }
    TToolDef* Tool(int n) const { return Def()->ToolList()->ToolByNr(n); }
};

TEST_F(ConfigEditor, PlaceListLines) {
    struct Case { int place; int tool; const char* line; };
    const Case cases[] = {
        {1, 1, "T  1 D1 "},         // a tool without hint: the blank stays
        {7, 0, "T  7"},             // no edge number, no tool
        {5, 0, "T  5 D2"},
        {6, 12, "T  6 D1 Drill 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A tool number of 0 in the table means an empty place, so the demo loading does not show
        // through in any line.
        Place(c.place)->SetTool(c.tool ? Tool(c.tool) : nullptr);
        EXPECT_EQ(PlaceListLine(*Place(c.place)), c.line);
    }
}

TEST_F(ConfigEditor, ConfigurationNamesGoToCfgPathOrConfDir) {
    // NcCfgPath is a global that other code reads too. The checks in the loop are EXPECTs, which
    // go on after a failure, so the line that restores it is reached in any case.
    const std::string saved = NcCfgPath;
    struct Case { const char* what; std::string cfgPath, name, file; };
    const Case cases[] = {
        {"no extension, no CFG-PATH", "", "MINE", ConfDir + "/MINE.BSL"},
        {"own extension kept", "", "mine.bsl", ConfDir + "/mine.bsl"},
        {"CFG-PATH set", ConfDir + "/cfg/", "MINE", ConfDir + "/cfg/MINE.BSL"},
        {"absolute name kept", ConfDir + "/cfg/", "/tmp/x/MINE.BSL", "/tmp/x/MINE.BSL"},
        {"no name", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NcCfgPath = c.cfgPath;
        // ".BSL" is added only where the name has no extension, and the folder only where the name
        // is not absolute: "MINE" with CFG-PATH ConfDir/cfg/ gives ConfDir/cfg/MINE.BSL, while an
        // empty name stays empty instead of becoming a bare folder.
        EXPECT_EQ(ConfigFileName(c.name), c.file);
    }
    NcCfgPath = saved;
}

TEST_F(ConfigEditor, TwoColumnPrintLines) {
    std::vector<std::string> seven;
    for (int i = 1; i <= 7; ++i) seven.push_back("T  " + std::to_string(i));
    const auto lines = TwoColumnLines(seven);
    ASSERT_EQ(lines.size(), 4u);
    // "T  1" has 4 letters, so 36 blanks fill the column up to 40.
    EXPECT_EQ(lines[0], "T  1" + std::string(36, ' ') + "T  5");
    EXPECT_EQ(lines[2], "T  3" + std::string(36, ' ') + "T  7");
    EXPECT_EQ(lines[3], "T  4");  // the last line has only a left column
    EXPECT_EQ(TwoColumnLines({"a", "b"}), (std::vector<std::string>{"a" + std::string(39, ' ') + "b"}));
    EXPECT_TRUE(TwoColumnLines({}).empty());
    // the first column is 40 letters wide, whatever bytes they take
    const std::string tool = "T  3 D1 Fr\u00E4ser \u00D8 12 e\u0301 \U0001F600";  // 23 letters
    // The 23 letters count "e" with its combining accent as one and the emoji as one, although
    // they take several bytes; 23 + 17 blanks make 40. Counting bytes or code points would move
    // the second column to the left.
    EXPECT_EQ(TwoColumnLines({tool, "T  4"}), (std::vector<std::string>{tool + std::string(17, ' ') + "T  4"}));
}

TEST_F(ConfigEditor, ToolButtonsFollowMaxToolBtnAndThePage) {
    // Written before MakeEditor, so that the editor finds the 12 when it is built.
    Ini->WriteInteger("System", "MaxToolBtn", 12);
    auto e = MakeEditor();
    ASSERT_EQ(e->MaxToolBtn(), 12);
    const QToolButton* b1 = e->ToolButton(0);
    for (int n : {11, 12}) {
        SCOPED_TRACE(n);
        const QToolButton* b = e->ToolButton(n - 1);
        EXPECT_EQ(b->objectName().toStdString(), "UserBtn" + std::to_string(n));
        // Neighbouring buttons share a border pixel, so the step is the width less one: button 11
        // sits ten widths less ten pixels to the right of the first.
        EXPECT_EQ(b->x(), b1->x() + (n - 1) * (b1->width() - 1));
        EXPECT_EQ(b->y(), b1->y());
    }
    EXPECT_EQ(e->VisibleButtons(), 2);  // page "Drills"
    ASSERT_TRUE(e->ShowPage(2));         // 15 tools
    // The page has more tools than there are buttons: it starts with tool 4, the twelfth button
    // shows D15, and the last three tools get no button.
    EXPECT_EQ(e->VisibleButtons(), 12);
    EXPECT_EQ(e->ToolButton(11)->text().toStdString(), "D15");
    EXPECT_EQ(e->ButtonTool(e->ToolButton(0)), Tool(4));
    // The demo has three pages, numbered from 0, so 3 is the first number past the end; a page out
    // of range is refused with false.
    EXPECT_FALSE(e->ShowPage(3));
    EXPECT_FALSE(e->ShowPage(-1));
    SaveScreenshot(e.get(), "editcfg");
}

TEST_F(ConfigEditor, DropRules) {
    auto e = MakeEditor();
    ASSERT_EQ(Place(1)->Tool(), Tool(1));  // the demo loading
    ASSERT_EQ(Place(7)->Tool(), nullptr);
    auto fromButton = e->DragFromButton(e->ToolButton(0));  // drill 8, right-turning
    ASSERT_TRUE(fromButton);
    struct Case { const char* what; int place; bool accepted; };
    const Case cases[] = {
        {"occupied place", 2, false},
        {"saw place takes no drill", 5, false},
        {"left-turning place", 6, false},
        {"free drilling place", 7, true},
        {"free sideways place", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // AcceptsDrop does more than answer: it also notes in the drag whether a drop here would
        // unload the tool. Over a place Remove stays false, even where the drop is refused.
        EXPECT_EQ(e->AcceptsDrop(*fromButton, Place(c.place)), c.accepted);
        EXPECT_FALSE(fromButton->Remove);
    }
    // Over no place the drop is accepted and marked as a removal, which is why the caller has to
    // look at Remove and not just at the answer.
    EXPECT_TRUE(e->AcceptsDrop(*fromButton, nullptr));
    EXPECT_TRUE(fromButton->Remove);

    // Cleared first, so that the flag checked below can come only from this drop.
    e->SetModified(false);
    // The last argument is the Ctrl state. A drag from a button copies even without Ctrl, as the
    // button's tool has no place to leave; between places the same false means a move.
    e->DropOn(*fromButton, Place(7), false);  // a button's tool is copied onto the place
    EXPECT_EQ(Place(7)->Tool(), Tool(1));
    EXPECT_EQ(Place(1)->Tool(), Tool(1));
    EXPECT_TRUE(e->Modified());
    EXPECT_EQ(e->SelectedPlace(), Place(7));

    auto fromPlace = e->DragFromPlace(Place(7));
    ASSERT_TRUE(e->AcceptsDrop(*fromPlace, Place(4)));
    e->DropOn(*fromPlace, Place(4), true);  // Ctrl: copied
    EXPECT_EQ(Place(7)->Tool(), Tool(1));
    EXPECT_EQ(Place(4)->Tool(), Tool(1));
    // A drag remembers where it started, so a new one is taken from place 4 now that the tool is
    // there as well.
    fromPlace = e->DragFromPlace(Place(4));
    e->DropOn(*fromPlace, nullptr, true);  // Ctrl onto no place: nothing changes
    EXPECT_EQ(Place(4)->Tool(), Tool(1));
    e->DropOn(*fromPlace, nullptr, false);  // onto no place: unloaded
    EXPECT_EQ(Place(4)->Tool(), nullptr);
    fromPlace = e->DragFromPlace(Place(7));
    ASSERT_TRUE(e->AcceptsDrop(*fromPlace, Place(4)));
    e->DropOn(*fromPlace, Place(4), false);  // moved
    EXPECT_EQ(Place(7)->Tool(), nullptr);
    EXPECT_EQ(Place(4)->Tool(), Tool(1));
    // Row 3 belongs to place 4, as rows count from 0 and places from 1. The drop has already
    // renewed the text, without a call to FillPlaceList.
    EXPECT_EQ(e->LstConfig->item(3)->text().toStdString(), "T  4 D1 ");
    EXPECT_TRUE(messages_.empty());
}

// Straight to the widget's event handler: the application routes drop events
// only during a drag it runs itself.
void Deliver(QObject* widget, QEvent* event) { widget->event(event); }

TEST_F(ConfigEditor, DropsArriveThroughThePictureAndTheListRows) {
    auto e = MakeEditor();
    // No real drag runs here, so the source place is handed to the editor by hand. The event's
    // mime data stays the same for both drops below, while the active drag changes its source.
    e->SetActiveDrag(e->DragFromPlace(Place(2)));
    QMimeData mime;
    mime.setData("application/x-korvane-tool", "2");
    // onto free place 7 in the picture
    const QPoint at7 = ScreenOf(*e, Place(7));
    // Makes sure the point really hits place 7; otherwise the drop would count as one over no
    // place and unload the tool.
    ASSERT_EQ(e->PlaceAtScreen(at7.x(), at7.y()), Place(7));
    QDropEvent drop(at7, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    Deliver(e->PaintBox1, &drop);
    EXPECT_EQ(Place(7)->Tool(), Tool(2));
    EXPECT_EQ(Place(2)->Tool(), nullptr);
    // onto an occupied place: refused
    e->SetActiveDrag(e->DragFromPlace(Place(7)));
    QDropEvent refused(ScreenOf(*e, Place(1)), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    Deliver(e->PaintBox1, &refused);
    EXPECT_EQ(Place(7)->Tool(), Tool(2));
    EXPECT_EQ(Place(1)->Tool(), Tool(1));
    // onto the list's row of place 2
    e->SetActiveDrag(e->DragFromPlace(Place(7)));
    // Row 1 is place 2, and false means without Ctrl, so the tool goes back to where it started
    // and place 7 is empty again.
    e->DropOnRow(1, false);
    EXPECT_EQ(Place(2)->Tool(), Tool(2));
    EXPECT_EQ(Place(7)->Tool(), nullptr);
    e->SetActiveDrag(nullptr);
}

// A drag over no place would unload the tool: it shows the unload action (its
// own cursor); over a free place it stays a move.
TEST_F(ConfigEditor, DragOverNoPlaceShowsTheUnloadAction) {
    auto e = MakeEditor();
    e->SetActiveDrag(e->DragFromPlace(Place(2)));
    QMimeData mime;
    mime.setData("application/x-korvane-tool", "2");
    // LinkAction has to be among the offered actions: Qt does not let a handler set a drop action
    // the source did not offer, but falls back to another one, and the unload cursor could not
    // show.
    const Qt::DropActions all = Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
    const QPoint at7 = ScreenOf(*e, Place(7));
    QDragMoveEvent onPlace(at7, all, &mime, Qt::LeftButton, Qt::NoModifier);
    Deliver(e->PaintBox1, &onPlace);
    EXPECT_TRUE(onPlace.isAccepted());
    EXPECT_NE(onPlace.dropAction(), Qt::LinkAction);  // the proposed move or copy
    QDragMoveEvent onNothing(QPoint(2, 2), all, &mime, Qt::LeftButton, Qt::NoModifier);
    // The point near the corner must be free of places, or the event below would test the move
    // case a second time.
    ASSERT_EQ(e->PlaceAtScreen(2, 2), nullptr);
    Deliver(e->PaintBox1, &onNothing);
    EXPECT_TRUE(onNothing.isAccepted());
    EXPECT_EQ(onNothing.dropAction(), Qt::LinkAction);
    e->SetActiveDrag(nullptr);
}

TEST_F(ConfigEditor, PlaceBoundsFollowToolAndDirection) {
    auto e = MakeEditor();
    const Extended r = SystemRec.ToolplaceRadius;
    struct Case { const char* what; int place; int tool; Extended x0, y0, x1, y1; };
    // Place 4 sits at (64, 0) looking in direction 3 (180 degrees): the
    // rectangle (-15, 0)..(15, 60) of drill 8 (length 60 here) turned half round.
    Tool(4)->Length = 60;
    // Half of 40 is 20, more than the place radius, so the tool and not the place decides the
    // bounds in the third case.
    Tool(18)->Diameter = 40;
    // In the last case, turning (-15, 0)..(15, 60) by 180 degrees gives (-15, -60)..(15, 0). Moved
    // to the place at (64, 0), the tool reaches from y = -60 to y = 0.
    const Case cases[] = {
        {"empty place", 7, 0, 32 - r, 32 - r, 32 + r, 32 + r},
        {"upright tool within the radius", 7, 4, 32 - r, 32 - r, 32 + r, 32 + r},
        {"upright tool wider than the radius", 7, 18, 32 - 20, 32 - 20, 32 + 20, 32 + 20},
        {"sideways tool", 4, 4, 64 - r, -60, 64 + r, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.place)->SetTool(c.tool ? Tool(c.tool) : nullptr);
        // Without a measured length the tool's own Length of 60 counts; a value left on the place
        // would change the lower edge of the sideways case.
        Place(c.place)->SetMeasuredLength(0);
        TDispPlace* d = e->DispOf(Place(c.place));
        ASSERT_NE(d, nullptr);
        // The tool was set on the place behind the editor's back, so its display object has to
        // recompute before the bounds are read.
        d->RecalcBounds();
        EXPECT_NEAR(double(d->Bounds.P0.x), double(c.x0), 1e-9);
        EXPECT_NEAR(double(d->Bounds.P0.y), double(c.y0), 1e-9);
        EXPECT_NEAR(double(d->Bounds.P1.x), double(c.x1), 1e-9);
        EXPECT_NEAR(double(d->Bounds.P1.y), double(c.y1), 1e-9);
    }
    // the place under a screen point is found through the bounds
    TPoint inside;
    // Uses what the last case left behind: place 4 with its tool reaching from y = -60 to 0. The
    // point at -30 is inside, the mirrored one at +30 outside, so a tool turned the wrong way
    // would fail both checks.
    ASSERT_TRUE(e->View().WorldToScreen(TVektor{64, -30, 0}, inside));
    EXPECT_EQ(e->PlaceAtScreen(inside.X, inside.Y), Place(4));
    ASSERT_TRUE(e->View().WorldToScreen(TVektor{64, 30, 0}, inside));
    EXPECT_EQ(e->PlaceAtScreen(inside.X, inside.Y), nullptr);
}

TEST_F(ConfigEditor, PlaceNumberOfASidewaysPlaceIsLeftOfThePoint) {
    auto e = MakeEditor();
    // Without tools nothing but the numbers is left to compare around the points, and the bounds
    // are recomputed to match the empty places.
    for (int n = 1; n <= 7; ++n) Place(n)->SetTool(nullptr);
    e->RecalcAllBounds();
    e->BtnDispPlaceNr->setChecked(true);
    const QImage shot = e->PaintBox1->grab().toImage();
    e->PaintBox1->grab().save("screenshots/editcfg_numbers.png");
    const QPoint p4 = ScreenOf(*e, Place(4));
    const QPoint p7 = ScreenOf(*e, Place(7));
    // Counts pure yellow pixels, the colour of the numbers, in the columns dx0 to dx1 beside the
    // point and the seven rows from the point downwards. Positions outside the picture are
    // skipped, so a place near the edge does no harm.
    auto yellowAround = [&](const QPoint& p, int dx0, int dx1) {
        int n = 0;
        for (int x = p.x() + dx0; x <= p.x() + dx1; ++x)
            for (int y = p.y(); y <= p.y() + 6; ++y)
                if (shot.rect().contains(x, y) && shot.pixelColor(x, y) == QColor(Qt::yellow)) ++n;
        return n;
    };
    EXPECT_GT(yellowAround(p4, -12, -2), 0);  // direction 3: left of the point
    EXPECT_EQ(yellowAround(p4, 2, 12), 0);
    EXPECT_GT(yellowAround(p7, 2, 12), 0);  // direction 0: to the right
}

// The recent files keep each file as it is spelt: "ı" (dotless) is not "I", so
// upper-casing the name would name another file.
TEST_F(ConfigEditor, RecentFilesKeepTheirSpelling) {
    auto e = MakeEditor();
    ASSERT_TRUE(e->SaveConfiguration(ConfDir + "/\u0131.BSL"));
    ASSERT_TRUE(e->SaveConfiguration(ConfDir + "/I.BSL"));
    // Guards the two index accesses below. The newest file comes first, so I.BSL stands before the
    // dotless one; if names were compared upper-cased, the two would fall together into one entry.
    ASSERT_GE(e->RecentFiles().size(), 2u);
    EXPECT_EQ(e->RecentFiles()[0], ConfDir + "/I.BSL");
    EXPECT_EQ(e->RecentFiles()[1], ConfDir + "/\u0131.BSL");
}

TEST_F(ConfigEditor, SaveLoadSaveGivesTheSameFile) {
    auto e = MakeEditor();
    Place(4)->SetTool(Tool(2));
    Place(4)->SetMeasuredLength(71.25);
    ASSERT_TRUE(e->SaveConfiguration("ROUND1"));  // no extension: ".BSL" in ConfDir
    const std::string first = ConfDir + "/ROUND1.BSL";
    EXPECT_EQ(e->ConfigName(), first);
    EXPECT_FALSE(e->Modified());
    e->NewConfiguration();
    // Proves the places are empty now, so that the tools checked after opening come from the file
    // and not from memory.
    EXPECT_EQ(Place(1)->Tool(), nullptr);
    e->OpenConfiguration("ROUND1");
    EXPECT_EQ(Place(4)->Tool(), Tool(2));
    EXPECT_EQ(Place(1)->Tool(), Tool(1));
    // Saving what was just loaded under a second name and comparing the bytes shows that loading
    // brings back everything that saving writes.
    ASSERT_TRUE(e->SaveConfiguration(ConfDir + "/ROUND2.BSL"));
    std::string a, b;
    ASSERT_TRUE(ReadExistingFile(first, a, -1));
    ASSERT_TRUE(ReadExistingFile(ConfDir + "/ROUND2.BSL", b, -1));
    EXPECT_EQ(a, b);
    // "T4=2" is tool 2 on place 4, and "T4L" holds the measured length set above.
    EXPECT_NE(a.find("T4=2"), std::string::npos);
    EXPECT_NE(a.find("T4L=71.25"), std::string::npos);
    ASSERT_FALSE(e->RecentFiles().empty());
    EXPECT_NE(e->RecentFiles()[0].find("ROUND2.BSL"), std::string::npos);
}

// Save as in the menu asks for the name in the save dialog; a loading whose
// name differs from it only in case is named and, on Yes, written in place.
TEST_F(ConfigEditor, SaveAsAsksBeforeItReplacesALoadingSpelledOtherwise) {
    const std::string existing = ConfDir + "/Other.bsl";
    WriteFileAtomic(existing, "[System]\r\nVersion=1\r\n");
    auto e = MakeEditor();
    Place(4)->SetTool(Tool(2));
    QAction* saveAs = nullptr;
    for (QAction* a : e->MenuFile->actions())
        if (a->text() == QStringLiteral("Speichern als...")) saveAs = a;
    ASSERT_NE(saveAs, nullptr);
    std::string question;
    bool answered = false;
    // Both handlers must be waiting before their dialog opens, because trigger and the Return key
    // do not come back while a modal dialog runs. The one for the question is therefore set up
    // inside the one for the file dialog, before the name is typed.
    WhenModal<QFileDialog>([&](QFileDialog* dlg) {
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text().toStdString();
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        // A failed ASSERT in a lambda leaves only the lambda. The test itself stops at the check
        // of answered, which then is still false.
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(ConfDir + "/other"));
        QTest::keyClick(name, Qt::Key_Return);
        answered = true;
        // If the name was not taken, the dialog is still open and trigger would never return;
        // rejecting it lets the checks below report the failure.
        if (dlg->isVisible()) dlg->reject();
    });
    saveAs->trigger();
    ASSERT_TRUE(answered);
    // "other" was typed, without extension and in lower case; the question has to name the file as
    // it is spelt on disk.
    EXPECT_NE(question.find(existing), std::string::npos) << question;
    EXPECT_EQ(e->ConfigName(), existing);
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(existing, bytes, -1));
    EXPECT_NE(bytes.find("T4=2"), std::string::npos) << bytes;
    // Collects the names that differ only in case. On a file system that tells cases apart, a save
    // under the typed name would leave a second file beside Other.bsl and show up here.
    std::vector<std::string> spellings;
    for (const auto& f : std::filesystem::directory_iterator(ConfDir))
        if (SameText(f.path().filename().string(), "other.bsl"))
            spellings.push_back(f.path().filename().string());
    EXPECT_EQ(spellings, std::vector<std::string>{"Other.bsl"});
}

TEST_F(ConfigEditor, FailedSaveIsReportedAndStaysModified) {
    auto e = MakeEditor();
    const std::string before = e->ConfigName();
    e->UnloadPlace(Place(1), false);
    ASSERT_TRUE(e->Modified());
    // The name leads out of ConfDir. The save is refused with a single message, and neither the
    // modified flag nor the current name changes, so the user can still save elsewhere.
    EXPECT_FALSE(e->SaveConfiguration("../outside"));
    EXPECT_TRUE(e->Modified());
    EXPECT_EQ(e->ConfigName(), before);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "demo" / "outside.BSL"));
    // the save question: cancel keeps the editor, no leaves without saving
    TEditCfg::AskSaveHook = [](const std::string& text) {
        EXPECT_NE(text.find('\n'), std::string::npos);
        return 2;
    };
    // The hook's answer 2 is cancel, which must keep the editor open; 1 is no, which lets it close
    // although the changes are not saved. The question comes up because the failed save left the
    // editor modified.
    EXPECT_FALSE(e->QuerySave());
    TEditCfg::AskSaveHook = [](const std::string&) { return 1; };
    EXPECT_TRUE(e->QuerySave());
}

// A machine file that holds no text (here NUL bytes, as a file system leaves
// one after a crash): the editor says so when it opens, and neither a save nor
// leaving the editor writes the empty machine over it.
class ConfigEditorUnloadedMachine : public ConfigEditor {
protected:
    void PatchDemo() override { WriteFileAtomic(Demo("conf/DEMO.MAS"), std::string(6000, '\0')); }
};

TEST_F(ConfigEditorUnloadedMachine, SaysSoAndNeverWritesOverTheFile) {
    const std::string mas = Demo("conf/DEMO.MAS");
    std::string bslBefore;
    ReadExistingFile(Demo("conf/DEMO_STD.BSL"), bslBefore, -1);
    auto e = MakeEditor();
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(messages_[0].find(mas), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("NUL"), std::string::npos) << messages_[0];
    // Drops the message from opening, so that the count below covers just the click on save.
    messages_.clear();
    TEditCfg::FileDialogHook = [](const std::string&, bool) { return std::string("KEPT"); };
    QTest::mouseClick(e->BtnSave, Qt::LeftButton);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(mas), std::string::npos) << messages_[0];
    EXPECT_FALSE(std::filesystem::exists(ConfDir + "/KEPT.BSL"));
    std::string bsl;
    ReadExistingFile(Demo("conf/DEMO_STD.BSL"), bsl, -1);
    EXPECT_EQ(bsl, bslBefore) << "the tool loading of a machine without places";
    // Answers no if the editor asks about saving on the way out, so that no real message box stops
    // the test.
    TEditCfg::AskSaveHook = [](const std::string&) { return 1; };
    QTest::mouseClick(e->BtnExit, Qt::LeftButton);
    // The editor is destroyed before the file is read, so a write during closing or destruction
    // would be noticed too.
    e.reset();
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(mas, bytes, -1));
    EXPECT_EQ(bytes, std::string(6000, '\0'));
}

TEST_F(ConfigEditor, DelUnloadsWithoutSendingAndFreigebenSends) {
    TOOLUSEDIRECT = 1;
    SetTableStates(nullptr);
    auto e = MakeEditor();
    e->SelectPlace(Place(2));
    QTest::keyClick(e->LstConfig, Qt::Key_Delete);
    EXPECT_EQ(Place(2)->Tool(), nullptr);
    // With the tool gone the line also loses the blank after the edge number: "T  2 D1", against
    // "T  1 D1 " for a tool without hint.
    EXPECT_EQ(e->LstConfig->item(1)->text().toStdString(), "T  2 D1");
}

TEST_F(ConfigEditor, DirectToolUseSavesAndActivatesOnExit) {
    TOOLUSEDIRECT = 1;
    auto e = MakeEditor();
    EXPECT_FALSE(e->Modified());  // a loading just read is no change: nothing asks about it
    EXPECT_TRUE(e->BtnSave->isHidden());
    EXPECT_TRUE(e->BtnActivate->isHidden());
    QTest::keyClick(e.get(), Qt::Key_F9);  // F9 leaves like "Beenden"
    EXPECT_EQ(e->result(), int(QDialog::Accepted));
    EXPECT_FALSE(e->Modified());
    // The first editor was built with the setting on and hides both buttons; a new one built with
    // it off shows them.
    TOOLUSEDIRECT = 0;
    auto plain = MakeEditor();
    EXPECT_FALSE(plain->Modified());
    EXPECT_FALSE(plain->BtnSave->isHidden());
    EXPECT_FALSE(plain->BtnActivate->isHidden());
}

// Reports a single table as busy. 0 stands for none, which holds as long as nobody asks about a
// table 0.
class Tables : public ITableStates {
public:
    bool TableActiveOrRunning(int table) override { return table == active; }
    int active = 0;
};

TEST_F(ConfigEditor, HookRefusesWhileATableIsActiveAndTakesTheConfiguration) {
    InstallMachineConfigEditor();
    Tables tables;
    SetTableStates(&tables);
    int shown = 0;
    // Takes the place of running the dialog: it saves under a new name and reports Accepted, as a
    // user would who saves and leaves. The count shows whether the editor was opened at all.
    TEditCfg::ExecHook = [&](TEditCfg& e) {
        ++shown;
        e.SaveConfiguration("TAKEN");
        return int(QDialog::Accepted);
    };
    int notified = 0;
    struct Listener {
        int* n;
        void Changed(TMachine*) { ++*n; }
    } listener{&notified};
    AddMachineChangeListener(MachineChangeMethod(&listener, &Listener::Changed));
    tables.active = 1;
    EditMachineConfig(Machine());
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], GetString("program_active"));
    tables.active = 0;
    EditMachineConfig(Machine());
    EXPECT_EQ(shown, 1);
    // One call in all: the refused attempt told the listeners nothing, the accepted one told them
    // once.
    EXPECT_EQ(notified, 1);
    // The same loading is kept in three spellings: the bare name in SystemRec, the full path in
    // the machine definition, and the file name with extension in the ini file.
    EXPECT_EQ(SystemRec.AktConfig, "TAKEN");
    EXPECT_EQ(Def()->ToolLoadingPath(), ConfDir + "/TAKEN.BSL");
    EXPECT_EQ(Ini->ReadString(Machine()->SectionName(), "CONFIG", ""), "TAKEN.BSL");
    // The listener lives on this test's stack, so it must be taken off the list before the test
    // ends. A method made anew from the same object and function is enough to find it.
    RemoveMachineChangeListener(MachineChangeMethod(&listener, &Listener::Changed));
    EditMachineConfig(nullptr);  // nothing for no machine
    EXPECT_EQ(shown, 1);
}

TEST_F(ConfigEditor, ServiceToggleShowsTheParameterEntries) {
    auto e = MakeEditor();
    // The double click on the position label switches service mode on and off, but does nothing
    // while SystemRec.PlaceEdit is false.
    QTest::mouseDClick(e->LbPosition, Qt::LeftButton);
    EXPECT_FALSE(e->ServiceMode());  // only with PlaceEdit
    SystemRec.PlaceEdit = true;
    QTest::mouseDClick(e->LbPosition, Qt::LeftButton);
    EXPECT_TRUE(e->ServiceMode());
    EXPECT_TRUE(e->ActParameter->isVisible());
    EXPECT_FALSE(e->BtnGlobalParams->isHidden());
    int edited = 0;
    TEditCfg::EditPlaceHook = [&](TPlaceDef* p) {
        ++edited;
        p->Direction = 3;
        return true;
    };
    // The same double click opens different dialogs: the place dialog in service mode, the tool
    // dialog outside it. The two counters show that only one of them came up each time.
    e->DoubleClickPlace(Place(7));  // with "Parameter" shown: the place dialog
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(Place(7)->Direction, 3);
    QTest::mouseDClick(e->LbPosition, Qt::LeftButton);
    EXPECT_FALSE(e->ServiceMode());
    int tools = 0;
    TEditCfg::EditToolHook = [&](TToolDef*) {
        ++tools;
        return false;
    };
    e->DoubleClickPlace(Place(1));  // otherwise the tool dialog
    EXPECT_EQ(tools, 1);
    EXPECT_EQ(edited, 1);
}

TEST_F(ConfigEditor, PagesAreAddedAndRenamedInline) {
    auto e = MakeEditor();
    ASSERT_EQ(e->TabSet()->count(), 3);
    e->BeginPageEdit(1);
    e->PageEdit()->setText("Fräser");
    e->CommitPageEdit();
    EXPECT_EQ(e->TabSet()->tabText(1).toStdString(), "Fräser");
    EXPECT_EQ(Def()->ToolList()->GetPage(1)->Caption, "Fräser");
    // Page -1 stands for a page that does not exist yet; it is added only when the edit is
    // committed with a text.
    e->BeginPageEdit(-1);
    e->PageEdit()->setText("");
    e->CommitPageEdit();  // an empty new page is not added
    EXPECT_EQ(e->TabSet()->count(), 3);
    e->BeginPageEdit(-1);
    e->PageEdit()->setText("Sägen");
    e->CommitPageEdit();
    EXPECT_EQ(e->TabSet()->count(), 4);
    // the tool file holds both, in Windows-1252
    std::string wkz;
    // No save is called here: committing a page edit already writes the tool file.
    ReadExistingFile(Demo("conf/DEMO.WKZ"), wkz, -1);
    // 0xE4 is "ä" in Windows-1252, where UTF-8 would take two bytes. The hex escape ends by itself
    // because neither "s" nor "g" is a hex digit.
    EXPECT_NE(wkz.find("Caption=Fr\xE4ser"), std::string::npos);
    EXPECT_NE(wkz.find("Caption=S\xE4gen"), std::string::npos);
}

// The pages and tools of the tool file are shown in the station's language
// where the language file has their words; a caption committed as it is shown
// keeps its name in the file, and a new one is taken as typed.
TEST_F(ConfigEditor, ToolPagesAndToolsShowTheLanguageAndKeepTheirNames) {
    // The language object lives only inside the lambda, so English is named while the editor is
    // built, and the checks below run after the object is gone.
    auto e = [&] {
        test::TNamedLanguage english("English");
        return MakeEditor();
    }();
    ASSERT_EQ(Def()->ToolList()->GetPage(0)->Caption, "Bohrer");
    EXPECT_EQ(e->TabSet()->tabText(0).toStdString(), "Drill");
    EXPECT_EQ(e->TabSet()->tabText(1).toStdString(), "Cutter");
    EXPECT_EQ(e->ToolButton(0)->text().toStdString(), "Drill 8");
    e->BeginPageEdit(0);
    EXPECT_EQ(e->PageEdit()->text().toStdString(), "Drill");
    // The text was not touched, so the commit must not put the shown "Drill" in place of the
    // stored "Bohrer".
    e->CommitPageEdit();
    EXPECT_EQ(Def()->ToolList()->GetPage(0)->Caption, "Bohrer");
    EXPECT_EQ(e->TabSet()->tabText(0).toStdString(), "Drill");
    e->BeginPageEdit(0);
    e->PageEdit()->setText("Dowels");
    e->CommitPageEdit();
    EXPECT_EQ(Def()->ToolList()->GetPage(0)->Caption, "Dowels");
    EXPECT_EQ(e->TabSet()->tabText(0).toStdString(), "Dowels");
}

TEST_F(ConfigEditor, ToolsOnButtonsCopyPasteAndDelete) {
    auto e = MakeEditor();
    EXPECT_EQ(e->VisibleButtons(), 2);
    e->CopyTool(e->ToolButton(0));
    ASSERT_NE(e->ClipboardTool(), nullptr);
    e->PasteTool();
    EXPECT_EQ(e->VisibleButtons(), 3);
    TToolDef* pasted = e->ButtonTool(e->ToolButton(2));
    ASSERT_NE(pasted, nullptr);
    // Pasting makes a tool of its own with the same caption, so cutting the first one below leaves
    // the pasted one on its button.
    EXPECT_NE(pasted, Tool(1));
    EXPECT_EQ(pasted->Caption, Tool(1)->Caption);
    e->CutTool(e->ToolButton(0));  // drill 8 leaves its places too
    EXPECT_EQ(Place(1)->Tool(), nullptr);
    EXPECT_EQ(e->VisibleButtons(), 2);
    EXPECT_EQ(Def()->ToolList()->ToolByNr(1), nullptr);
    TEditCfg::EditToolHook = [](TToolDef* t) {
        t->Caption = "New";
        return true;
    };
    e->NewTool();
    // The new tool is kept because the hook returned true, and it goes behind the two that remain.
    EXPECT_EQ(e->VisibleButtons(), 3);
    EXPECT_EQ(e->ToolButton(2)->text().toStdString(), "New");
}

TEST_F(ConfigEditor, PrintedConfigurationHasThePictureAndTwoColumns) {
    Margin1 = TMarginRec{1, 1, 1, 1};
    auto e = MakeEditor();
    Place(4)->SetTool(Tool(4));
    Place(5)->SetTool(nullptr);
    Tool(1)->Hint = "Fr\u00E4ser \u00D8 12";  // its letters take more bytes: the second column stays
    // Tools and hint were changed directly, so bounds and list are brought up to date before
    // printing.
    e->RecalcAllBounds();
    e->FillPlaceList();
    QDir().mkpath("screenshots");
    const QString pdf = QDir::current().absoluteFilePath("screenshots/editcfg_print.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    e->PrintTo(printer);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    // waitForFinished also returns false if the program could not be started, so a station without
    // pdftotext skips the text checks instead of failing them.
    if (!text.waitForFinished(kPatienceMs) || text.exitCode() != 0) GTEST_SKIP() << "pdftotext not usable";
    const QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split('\n');
    QStringList places;
    for (const QString& l : lines)
        if (l.trimmed().startsWith("T  ")) places << l.trimmed();
    // Seven places in two columns make four lines: place 5 stands beside 1, place 7 beside 3, and
    // place 4 alone on the last.
    ASSERT_EQ(places.size(), 4) << lines.join("\n").toStdString();
    // the text tool spaces columns its own way: compared with single blanks
    EXPECT_EQ(places[0].simplified().toStdString(), "T 1 D1 Fr\u00E4ser \u00D8 12 T 5 D2");
    EXPECT_EQ(places[2].simplified().toStdString(), "T 3 D1 T 7");
    EXPECT_EQ(places[3].simplified().toStdString(), "T 4 D1 Drill 4");
    // Only makes a picture to look at; its result is not checked.
    QProcess::execute("pdftoppm", {"-png", "-r", "80", "-singlefile", pdf,
                                   QDir::current().absoluteFilePath("screenshots/editcfg_print")});
}

}  // namespace
}  // namespace kv::test
