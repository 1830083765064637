// The job list on the demo machine: places from the stops of the table mode,
// binding documents to places, the grid, drag and drop, job files with the
// temporary job, and the table picture.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/lengunits.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/modules/restoredata.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

using test::JobListEnv;

double D(Extended x) { return static_cast<double>(x); }

// The status bytes 100..139 with one bit set.
void SetPlcBit(TJobListForm2& list, int byteNo, int bit, bool on) {
    std::array<uint8_t, 40> bytes = list.PLC().StatusBytes;
    if (on)
        bytes[size_t(byteNo - 100)] |= uint8_t(1u << bit);
    else
        bytes[size_t(byteNo - 100)] &= uint8_t(~(1u << bit));
    list.SetPLCBytes(bytes);
    list.SampleTick();
}

// Drops a file of the list onto the place nearest to the point.
int DropFile(TJobListForm2& list, const std::string& file, const TVektor& at) {
    list.SelectFile(file);
    list.BeginDragPreview();
    const int target = list.Picture().DragTarget(at);
    if (target >= 0) list.DropOnPlace(target);
    else list.Picture().EndDrag();
    return target;
}

TEST(JobFileLines, CommaTextOfTheJobFiles) {
    // An empty place 4 mirrored in Y with count 3 and no comment.
    std::vector<std::string> f(kJobFields);
    f[0] = "4";
    f[8] = "0";
    f[9] = "1";
    f[10] = "3";
    EXPECT_EQ(JobCommaText(f), "4,,,,,,,,0,1,3,");
    EXPECT_EQ(JobNumber(600), "     600.000");
    EXPECT_EQ(JobNumber(-12.3456), "     -12.346");
    // Names with a comma, a blank or a quote come back unchanged.
    const std::vector<std::string> odd = {"1", "/p/a b,c\"d.ldf", JobNumber(600), "", "", "", "", "", "1", "0", "2",
                                          "x"};
    const std::string line = JobCommaText(odd);
    EXPECT_EQ(line.substr(0, 22), "1,\"/p/a b,c\"\"d.ldf\",\" ");
    EXPECT_EQ(SplitJobLine(line), odd);
    // Short lines are padded.
    EXPECT_EQ(SplitJobLine("3").size(), size_t(kJobFields));
}

// The demo machine with a third stop that table 1 uses in its second mode.
class JobListThreeStops : public JobListEnv {
protected:
    void PatchDemo() override {
        Patch("conf/DEMO.MAS", "EdgeCount=2", "EdgeCount=3");
        Patch("conf/DEMO.MAS", "[Grid]", "[Edge3]\r\nName=S1M\r\nPosX=200\r\nPosY=100\r\nGroup=1\r\nCode=3\r\n"
                                          "Mode=1\r\n\r\n[Grid]");
    }
};

TEST_F(JobListThreeStops, PlacesFollowTheMachineAndItsTableMode) {
    TJobListForm2* list = MakeJobList();
    ASSERT_EQ(list->GetPlaceCount(), 2);
    EXPECT_EQ(list->GetPlace(1)->Edge.Name, "S1");
    EXPECT_EQ(list->GetPlace(2)->Edge.Name, "S2");
    EXPECT_EQ(list->Places().TableOf(1), 1);
    EXPECT_EQ(list->Places().TableOf(2), 2);
    EXPECT_EQ(list->CellText(jcPlace, 1), "S1");
    EXPECT_EQ(list->Grid()->rowCount(), 2);
    // The PLC switches table 1 to its second mode: its places are those of
    // mode 1, still in stop order.
    SetPlcBit(*list, 126, 0, true);
    ASSERT_EQ(list->GetPlaceCount(), 2);
    EXPECT_EQ(list->GetPlace(1)->Edge.Name, "S2");
    EXPECT_EQ(list->GetPlace(2)->Edge.Name, "S1M");
    SetPlcBit(*list, 126, 0, false);
    EXPECT_EQ(list->GetPlace(1)->Edge.Name, "S1");
    // The table rectangle holds the range, the fields and the stops.
    EXPECT_LE(D(list->Picture().TableRect().P0.x), -1000.0);
    EXPECT_GE(D(list->Picture().TableRect().P1.x), 5000.0);
}

TEST_F(JobListEnv, DocumentsBindToPlaces) {
    TJobListForm2* list = MakeJobList();
    ASSERT_EQ(list->GetPlaceCount(), 2);
    TSelkDoc* doc = list->LoadDocument(Ldf("ALLITEMS"));  // the extension is added
    ASSERT_NE(doc, nullptr);
    list->SetDocument(2, doc);
    EXPECT_EQ(list->GetDocument(2), doc);
    EXPECT_EQ(doc->Tag, 2);
    EXPECT_TRUE(doc->Placement().PosUseIt());
    EXPECT_EQ(doc->Placement().Anschlag(), list->GetPlace(2)->Edge.Id);
    EXPECT_EQ(doc->Placement().PosEdgeX(), 2);  // S2 measures from the right
    EXPECT_TRUE(doc->Placement().PosMirrorX());
    EXPECT_EQ(D(doc->Placement().PosPoint().x), 3000.0);
    EXPECT_EQ(doc->Nc().NCFileName(), IncludeTrailingPathDelimiter(LdfDir) + "PrgS2.SPF");
    EXPECT_EQ(list->CellText(jcName, 2), "ALLITEMS");
    EXPECT_EQ(list->CellText(jcDX, 2), g_LengUnit.FormatLength(doc->ItemPanel()->GetDX()));
    // A count, then the document moves to place 1 and takes its count along.
    list->SetCellText(jcCount, 2, "4");
    EXPECT_EQ(list->Places().GetCount(2), 4);
    list->SetDocument(1, doc);
    EXPECT_EQ(list->GetDocument(1), doc);
    EXPECT_EQ(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->Places().GetCount(1), 4);
    EXPECT_EQ(list->Places().GetCount(2), 0);
    EXPECT_EQ(list->CellText(jcName, 2), "");
    EXPECT_EQ(doc->Tag, 1);
    EXPECT_EQ(doc->Placement().PosEdgeX(), 0);
    // An empty place refuses a count.
    list->SetCellText(jcCount, 2, "7");
    EXPECT_EQ(list->Places().GetCount(2), 0);
    // A name typed into the grid loads the file from the file list's folder.
    list->SetFolder(Demo("ldf"));
    list->SetCellText(jcName, 2, " EDGES ");
    ASSERT_NE(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->CellText(jcName, 2), "EDGES");
    // Sizes in the grid are in the display unit.
    list->SetCellText(jcDX, 2, "1234.5");
    EXPECT_NEAR(D(list->GetDocument(2)->ItemPanel()->GetDX()), 1234.5, 1e-9);
    list->SetCellText(jcDX, 2, "abc");
    EXPECT_EQ(list->CellText(jcDX, 2), "");
    EXPECT_NEAR(D(list->GetDocument(2)->ItemPanel()->GetDX()), 1234.5, 1e-9);
    // An unknown file leaves the place as it was and is reported.
    list->SetCellText(jcName, 1, "NOSUCH");
    EXPECT_EQ(list->GetDocument(1), nullptr);
    EXPECT_EQ(list->Places().GetCount(1), 0);
}

// The operator empties a placed panel's name in the grid (its text selected,
// BackSpace, Return): the place keeps its panel, and the grid shows it so,
// its name with its sizes, never a panel on a place whose name is empty.
TEST_F(JobListEnv, AnEmptiedNameShowsThePanelThePlaceHolds) {
    TJobListForm2* list = MakeJobList();
    list->show();
    TSelkDoc* doc = list->LoadDocument(Ldf("ALLITEMS"));
    ASSERT_NE(doc, nullptr);
    list->SetDocument(2, doc);
    const std::string dx = list->CellText(jcDX, 2);
    QTableWidget* grid = list->Grid();
    grid->setCurrentCell(1, jcName);
    // the cell's editor open (as a double click opens it); its text selected, BackSpace empties it
    grid->editItem(grid->item(1, jcName));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor->text().isEmpty()) << editor->text().toStdString();
    QTest::keyClick(editor, Qt::Key_Return);
    test::PumpPosted();
    EXPECT_EQ(list->GetDocument(2), doc);
    EXPECT_EQ(list->CellText(jcName, 2), "ALLITEMS");
    EXPECT_EQ(list->CellText(jcDX, 2), dx);
    // typed by hand, an empty name does the same
    list->SetCellText(jcName, 2, "  ");
    EXPECT_EQ(list->GetDocument(2), doc);
    EXPECT_EQ(list->CellText(jcName, 2), "ALLITEMS");
}

TEST_F(JobListEnv, LoadingAddsTheExtension) {
    TJobListForm2* list = MakeJobList();
    std::filesystem::copy_file(Ldf("EDGES.LDF"), Ldf("panel.v2.ldf"));
    std::unique_ptr<TSelkDoc> a(list->LoadDocument(Ldf("EDGES")));
    ASSERT_NE(a, nullptr);
    std::unique_ptr<TSelkDoc> b(list->LoadDocument(Ldf("panel.v2")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ExtractFileName(b->Files().AktFile()), "panel.v2.ldf");
    EXPECT_EQ(list->LoadDocument(Ldf("panel.v3")), nullptr);
}

TEST_F(JobListEnv, DragAndDrop) {
    TJobListForm2* list = MakeJobList();
    list->SetFolder(Demo("ldf"));
    const std::vector<std::string> files = list->ListedFiles();
    EXPECT_NE(std::find(files.begin(), files.end(), "ALLITEMS.LDF"), files.end());
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    // A panel from the file list dropped near S1 fills its row; the preview
    // shows the same file again, as a new document.
    EXPECT_EQ(DropFile(*list, Ldf("ALLITEMS.LDF"), NearStop(1)), 1);
    TSelkDoc* placed = list->GetDocument(1);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(list->CellText(jcName, 1), "ALLITEMS");
    ASSERT_NE(list->PreviewDocument(), nullptr);
    EXPECT_NE(list->PreviewDocument(), placed);
    EXPECT_EQ(list->PreviewDocument()->Files().AktFile(), placed->Files().AktFile());
    // Outside the table a file is refused.
    EXPECT_EQ(DropFile(*list, Ldf("EDGES.LDF"), TVektor{99999, 99999, 0}), -1);
    // A placed panel found by a point of its box, dragged to S2, carries its count.
    list->Places().SetCount(1, 5);
    TFRect box;
    ASSERT_TRUE(list->Picture().PanelBox(1, box));
    const TVektor inside{(box.P0.x + box.P1.x) / 2, (box.P0.y + box.P1.y) / 2, 0};
    EXPECT_EQ(list->Picture().PlaceAtPoint(inside), 1);
    list->Picture().BeginDragPlaced(placed);
    ASSERT_EQ(list->Picture().DragDocument(), placed);
    const int target = list->Picture().DragTarget(NearStop(2));
    EXPECT_EQ(target, 2);
    list->DropOnPlace(target);
    EXPECT_EQ(list->GetDocument(2), placed);
    EXPECT_EQ(list->GetDocument(1), nullptr);
    EXPECT_EQ(list->Places().GetCount(2), 5);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    // Dropped outside the table a placed panel leaves its place.
    list->Picture().BeginDragPlaced(placed);
    EXPECT_EQ(list->Picture().DragTarget(TVektor{99999, 99999, 0}), 0);
    list->DropOnPlace(0);
    EXPECT_EQ(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->Places().GetCount(2), 0);
    // Ctrl+Del in the grid empties a row.
    DropFile(*list, Ldf("EDGES.LDF"), NearStop(2));
    ASSERT_NE(list->GetDocument(2), nullptr);
    list->Places().SetCount(2, 3);
    list->Grid()->setCurrentCell(1, jcName);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
    QApplication::sendEvent(list->Grid(), &del);
    EXPECT_EQ(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->Places().GetCount(2), 0);
    EXPECT_EQ(list->CellText(jcName, 2), "");
}

TEST_F(JobListEnv, NearestPlaceAndTies) {
    TJobListForm2* list = MakeJobList();
    const TVektor s1 = list->GetPlace(1)->Edge.Pos, s2 = list->GetPlace(2)->Edge.Pos;
    EXPECT_EQ(list->Picture().NearestPlace(TVektor{s1.x + 100, s1.y, 0}), 1);
    EXPECT_EQ(list->Picture().NearestPlace(TVektor{s2.x - 100, s2.y, 0}), 2);
    // Half way between the stops both are as near: the first row wins.
    EXPECT_EQ(list->Picture().NearestPlace(TVektor{(s1.x + s2.x) / 2, s1.y, 0}), 1);
    EXPECT_EQ(list->Picture().NearestPlace(TVektor{1e7, 0, 0}), 0);
}

TEST_F(JobListEnv, RunningTablesRefuseEdits) {
    TJobListForm2* list = MakeJobList();
    list->SetFolder(Demo("ldf"));
    DropFile(*list, Ldf("EDGES.LDF"), NearStop(1));
    ASSERT_NE(list->GetDocument(1), nullptr);
    list->SetTableActive(1, true);
    EXPECT_FALSE(list->Places().CanEditPlace(1));
    EXPECT_TRUE(list->Places().CanEditPlace(2));
    list->SetCellText(jcCount, 1, "9");
    EXPECT_EQ(list->Places().GetCount(1), 0);
    list->DeleteRowDocument(1);
    EXPECT_NE(list->GetDocument(1), nullptr);
    list->SelectFile(Ldf("ALLITEMS.LDF"));
    list->BeginDragPreview();
    EXPECT_EQ(list->Picture().DragTarget(NearStop(1)), -1);
    list->Picture().EndDrag();
    list->SetTableActive(1, false);
    EXPECT_TRUE(list->Places().CanEditPlace(1));
}

TEST_F(JobListEnv, ToolHeadFollowsTheChannels) {
    TJobListForm2* list = MakeJobList();
    list->Picture().SetShowToolHead(true);
    EXPECT_TRUE(list->Picture().ToolHead().Visible());
    // Tool 3, edge 1: the router at place 3 of the demo machine.
    list->SetData(2, "3");
    list->SetData(33, "1");
    EXPECT_EQ(list->Picture().ToolHead().Place(), 3);
    EXPECT_TRUE(list->Picture().ToolHead().OffsetMode());
    list->SetData(27, "1500.5");
    list->SetData(28, "200");
    EXPECT_NEAR(D(list->Picture().ToolHead().GetToolPosition().x), 1500.5, 1e-9);
    EXPECT_NEAR(D(list->Picture().ToolHead().GetToolPosition().y), 200, 1e-9);
    list->SetData(30, "90");
    EXPECT_EQ(D(list->Picture().ToolHead().Angle()), 90.0);
}

TEST_F(JobListEnv, StationSeams) {
    TJobListForm2* list = MakeJobList();
    EXPECT_EQ(list->MainWindow(), list);
    EXPECT_FALSE(AnyTableActiveOrRunning());
    list->SetTableActive(2, true);
    EXPECT_TRUE(list->TableActiveOrRunning(2));
    EXPECT_TRUE(AnyTableActiveOrRunning());
    // Both tables off clears the operator bytes.
    list->PLC().SetTableActiveBit(2, true);
    list->PLC().SetStopSelected(2, true);
    list->SwitchTablesOff();
    EXPECT_FALSE(list->GetTableActive(2));
    for (uint8_t b : list->PLC().OperatorBytes()) EXPECT_EQ(b, 0);
    EXPECT_TRUE(list->PLC().OperatorChanged);
    list->PLCWriteTick();
    EXPECT_FALSE(list->PLC().OperatorChanged);
    list->BlockPLCWrite(true);
    EXPECT_TRUE(list->PLCWriteBlocked());
}

}  // namespace
}  // namespace kv
