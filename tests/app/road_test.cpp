// The road of a job in the station as the program builds it: the real start-up
// and main window on a copy of the demo as shipped (NC threads on), the control
// simulator's automatic PLC. Every demo panel is placed as an operator does it,
// by typing its name into the grid or by dragging it from the file list onto
// the table picture; the table is switched on with its soft key and runs until
// the count is used up. What the control received is read back with our own
// 840D line simulation and held against what the panel's items hand the
// generator: no drilling, contour, pocket or groove may be missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <map>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/realwrld.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/ncrecord.h"
#include "machine/simulate.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/dconsolemodule.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// What a panel's items hand the NC generator, by kind.
struct TOperationCount {
    int Holes = 0;       // drilling records (a row gives one per hole)
    int Contours = 0;    // contour begin records
    int Pockets = 0;     // round and rectangular pockets
    int Grooves = 0;
    int Machined() const { return Contours + Pockets + Grooves; }
};

class TCountingTarget : public INcDrawTarget {
public:
    bool Put(const TxParRec& r) override {
        switch (r.RecType) {
            case rtDrilling: ++Count.Holes; break;
            case rtContourBegin: ++Count.Contours; break;
            case rtCircPocket:
            case rtRectPocket: ++Count.Pockets; break;
            case rtGroove: ++Count.Grooves; break;
            default: break;
        }
        return true;
    }
    TOperationCount Count;
};

TOperationCount HandedToGenerator(TSelkDoc& doc) {
    TCountingTarget target;
    if (TItemBase* item = doc.Nc().GetGeneratorItem()) item->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&target)));
    return target.Count;
}

// What a received program does, read back by the machine's line simulation:
// holes drilled, and cuts (a feed move that goes into the material from above it).
struct TProgramCount {
    int Holes = 0;
    int Cuts = 0;
    std::vector<TSimProblem> Problems;
};

TProgramCount ReadBack(const std::string& file) {
    TProgramCount c;
    TStringList lines;
    lines.LoadFromFile(file);
    TSimulator sim;
    if (!sim.Build(CurrentMachine(), lines)) return c;
    c.Problems = sim.Problems();
    bool above = true;
    for (TElement* e : sim.AllElements()) {
        if (dynamic_cast<TBohrung*>(e)) {
            ++c.Holes;
            continue;
        }
        auto* line = dynamic_cast<TSimGerade*>(e);
        if (!line) continue;
        const Extended zFrom = line->P0.z, zTo = line->P1.z;
        if (line->Feed >= 0 && zTo < zFrom && zTo < 0 && above) ++c.Cuts;
        above = zTo >= 0;
    }
    return c;
}

class RoadAsShipped : public StationEnv {
protected:
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        // the control as a machine runs tables, with short run times
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(300));
        ASSERT_NO_FATAL_FAILURE(StartStation());
    }

    void TypeIntoGrid(int row, int col, const std::string& text) { test::TypeIntoGrid(*list, row, col, text); }

    // The operator drags the file from the file list onto the place's panel box.
    void DragFromFileList(const std::string& file, int row) {
        QListWidget* files = list->FileList();
        const auto found = files->findItems(QString::fromStdString(file), Qt::MatchFixedString);
        ASSERT_EQ(found.size(), 1) << file;
        files->setCurrentItem(found[0]);
        ASSERT_TRUE(
            PumpUntil([&] { return list->PreviewDocument() && !list->PreviewDocument()->Files().AktFile().empty(); }));
        // the press and the move past the threshold start the drag in the list
        const QPoint from = files->visualItemRect(found[0]).center();
        QTest::mousePress(files->viewport(), Qt::LeftButton, {}, from);
        list->BeginDragPreview();
        ASSERT_NE(list->Picture().DragDocument(), nullptr);
        // the drop arrives where the place's stop is on the table picture
        const TPoint at = InsideStop(*list, row);
        const QPointF pos(at.X, at.Y);
        QMimeData mime;
        mime.setData("application/x-korvane-document", QByteArray());
        QWidget* pb = list->PbMain();
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(pb, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_EQ(list->Picture().DragHighlight(), row);
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(pb, &drop);
        list->Picture().EndDrag();
        QTest::mouseRelease(files->viewport(), Qt::LeftButton, {}, from);
    }

    int LogLines() { return ProductionLogLines(*list); }

    // Switches table 1 on with its soft key and waits until the count is used up.
    void RunTable1(int parts) {
        ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1); }))
            << "count left " << list->Places().GetCount(1) << "; " << list->MessageText();
    }

};

// The program the control received for a place, checked against the panel's items.
void ExpectEveryOperationReceived(TSelkDoc& doc, const std::string& received, const std::string& panel) {
    SCOPED_TRACE(panel);
    ASSERT_TRUE(FileExists(received)) << received;
    const TOperationCount want = HandedToGenerator(doc);
    const TProgramCount got = ReadBack(received);
    EXPECT_TRUE(got.Problems.empty()) << "line " << got.Problems[0].Line << ": " << got.Problems[0].Message;
    EXPECT_EQ(got.Holes, want.Holes);
    EXPECT_GE(got.Cuts, want.Machined());
}

struct TDemoPanel {
    const char* File;
    bool Machined;  // has drillings, contours, pockets or grooves
};
const TDemoPanel kDemoPanels[] = {
    {"ALLITEMS.LDF", true},
    {"CLAMPING.LDF", false},
    {"EDGES.LDF", true},
    {"SEITE.LDF", true},
};

TEST_F(RoadAsShipped, EveryDemoPanelTypedIntoTheGridRunsToTheEnd) {
    ASSERT_NE(list->Consoles(), nullptr) << "the station has no console module";
    int logged = 0;
    for (const TDemoPanel& p : kDemoPanels) {
        SCOPED_TRACE(p.File);
        const std::string name = ChangeFileExt(p.File, "");
        TypeIntoGrid(1, jcName, name);
        ASSERT_NE(list->GetDocument(1), nullptr) << list->MessageText();
        ASSERT_TRUE(PumpUntil([&] { return ProgramWritten(1); })) << "no program for " << name;
        TSelkDoc& doc = *list->GetDocument(1);
        EXPECT_FALSE(doc.Nc().HasErrors());
        const TOperationCount want = HandedToGenerator(doc);
        EXPECT_EQ(want.Holes + want.Machined() > 0, p.Machined);
        TypeIntoGrid(1, jcCount, "2");
        ASSERT_EQ(list->Places().GetCount(1), 2);

        RunTable1(2);
        EXPECT_EQ(list->Places().GetCount(1), 0);
        EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 2 * (&p - kDemoPanels + 1));
        logged += 2;
        EXPECT_EQ(LogLines(), logged);
        ExpectEveryOperationReceived(doc, sim.Root() + "/dh/SPF.DIR/PrgS1.SPF", p.File);
        std::string mpf;
        ReadExistingFile(sim.Root() + "/dh/MPF.DIR/KORVANE_A.MPF", mpf, -1);
        EXPECT_NE(mpf.find("_N_PrgS1_SPF"), std::string::npos);
        // the next panel takes the place
        list->DeleteRowDocument(1);
        ASSERT_EQ(list->GetDocument(1), nullptr);
    }
}

TEST_F(RoadAsShipped, APanelDraggedOntoTheTableRunsWithItsConsolesAndCups) {
    ASSERT_NE(list->Consoles(), nullptr) << "the station has no console module";
    // the machine's cup-position program option
    list->GetAktConfig().SetBit(272, true);
    DragFromFileList("ALLITEMS.LDF", 1);
    ASSERT_NE(list->GetDocument(1), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ProgramWritten(1); }));
    TypeIntoGrid(1, jcCount, "1");
    // the console module placed the consoles for the panel and made its cup labels
    TConsoleModule& consoles = *list->Consoles();
    ASSERT_TRUE(consoles.PositionerInCharge());
    // the cup program moves the rails and pods to the positions of the placed panel
    const std::string cupProgram = ReadFile(root + "/SaugerPos.SPF");
    EXPECT_EQ(cupProgram.rfind("InitRails\r\nNewRailPos[", 0), 0u) << cupProgram;
    EXPECT_NE(cupProgram.find("NewPodPos["), std::string::npos) << cupProgram;
    EXPECT_NE(cupProgram.find("MoveRails"), std::string::npos) << cupProgram;
    EXPECT_FALSE(ReadFile(root + "/SaugerPos.txt").empty());
    RunTable1(1);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(LogLines(), 1);
    ExpectEveryOperationReceived(*list->GetDocument(1), sim.Root() + "/dh/SPF.DIR/PrgS1.SPF", "ALLITEMS.LDF");
}

// The demo's job opens with a panel on each table, ready to run.
TEST_F(RoadAsShipped, TheDemoJobPlacesAPanelOnEachTable) {
    ASSERT_TRUE(list->LoadJobFile(MakeAbsolutePath("DEMO.kvj", LdfDir)));
    EXPECT_TRUE(list->Files().LastLoadReport().empty()) << list->Files().LastLoadReport();
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        ASSERT_NE(list->GetDocument(row), nullptr);
        EXPECT_GT(list->Places().GetCount(row), 0);
        ASSERT_TRUE(PumpUntil([&] { return ProgramWritten(row); }));
        EXPECT_FALSE(list->GetDocument(row)->Nc().HasErrors());
    }
    EXPECT_EQ(list->Places().TableOf(1), 1);
    EXPECT_EQ(list->Places().TableOf(2), 2);
}

}  // namespace
}  // namespace kv::test
