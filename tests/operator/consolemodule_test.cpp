// The console module with the simple assignment of a console file: consoles
// and default positions from the file, console access across the tables, the
// assignment tables (ascending, descending, by value), the sharing modes, cup
// labels; and the positioner in charge with the demo's console file.
#include <gtest/gtest.h>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/cuplines.h"
#include "foundation/konturen.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/uconsolecups.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

// Writes a small console file and its outline drawing into the demo folder, loads them into the
// shared console module and compares the resulting console records with values worked out by hand.
// Assignment writes Position and Table into the same records that loading filled, so a test that
// assigns repeatedly starts from restored defaults or overwrites what it checks. Positions are
// handed over directly as text in one test; in the others they come from documents put on rows 1
// and 2 of a job list, and PositionConsoles then moves the consoles and fills the cup labels. The
// last test leaves the small file out and runs the positioner instead.
double D(Extended x) { return static_cast<double>(x); }

// A console outline from -40 to +40 in X across the table.
const char* const kConsoleDxf =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n10\n-40\n20\n0\n30\n0\n11\n40\n21\n0\n31\n0\n"
    "0\nLINE\n8\n0\n10\n40\n20\n0\n30\n0\n11\n40\n21\n1300\n31\n0\n"
    "0\nLINE\n8\n0\n10\n40\n20\n1300\n30\n0\n11\n-40\n21\n1300\n31\n0\n"
    "0\nLINE\n8\n0\n10\n-40\n20\n1300\n30\n0\n11\n-40\n21\n0\n31\n0\n"
    "0\nENDSEC\n0\nEOF\n";

// Three consoles on table 1 (from S1 at X 0), two on table 2 (from S2 at X
// 3000, towards -X); default positions 50 from the panel's ends and one
// more from 1200 mm of panel length.
const char* const kSimpleFile =
    "[Global]\r\nNewOptimizer=0\r\n"
    "[Table1]\r\nRefEdge=1\r\nCount=3\r\n1=C1\r\n2=C2\r\n3=C3\r\n"
    "[Table2]\r\nRefEdge=2\r\nCount=2\r\n1=D1\r\n2=D2\r\n"
    "[C1]\r\nDefPosX=100\r\n[C2]\r\nDefPosX=500\r\n[C3]\r\nDefPosX=900\r\n"
    "[D1]\r\nDefPosX=100\r\n[D2]\r\nTyp=1\r\nDefPosX=600\r\n"
    "[Edge1]\r\nTyp0=Outline80\r\n[Edge2]\r\nTyp0=Outline80\r\nTyp1=Outline80\r\n"
    "[Outline80]\r\nImage=CON80.DXF\r\n"
    "[Default]\r\nLeft=50\r\nRight=50\r\nMin3=1200\r\nMin4=2500\r\n";

class SimpleConsoles : public test::JobListEnv {
protected:
    // The base set-up comes first because it provides the folder and consoles_. Both files must
    // exist and TraversenName must name the INI file before LoadConfiguration runs, since that
    // call reads them.
    void SetUp() override {
        JobListEnv::SetUp();
        WriteFileAtomic(Demo("conf/CON80.DXF"), kConsoleDxf);
        WriteFileAtomic(Demo("conf/SIMPLE.INI"), kSimpleFile);
        TraversenName = "SIMPLE.INI";
        consoles_->LoadConfiguration();
    }
    // Indices start at 1 and stop at the table's own count; a higher index would run on into the
    // other table's consoles.
    std::vector<double> Positions(int table) {
        std::vector<double> r;
        for (int i = 1; i <= consoles_->ConsoleCount(table); ++i) r.push_back(D(consoles_->Console(table, i).Position));
        return r;
    }
    // Gives the table a console currently serves, which can differ from the table it is listed
    // under once an assignment has lent it to the other side.
    std::vector<int> Tables(int table) {
        std::vector<int> r;
        for (int i = 1; i <= consoles_->ConsoleCount(table); ++i) r.push_back(consoles_->Console(table, i).Table);
        return r;
    }
    // Restores Table as well as Position, because an assignment changes both and consoles it does
    // not need keep their old values.
    void ResetPositions() {
        for (int t = 1; t <= 2; ++t)
            for (int i = 1; i <= consoles_->ConsoleCount(t); ++i) {
                TConsoleRec& c = consoles_->Console(t, i);
                c.Position = c.DefaultPos;
                c.Table = t;
            }
    }
};

TEST_F(SimpleConsoles, ConsolesComeFromTheFile) {
    EXPECT_FALSE(consoles_->PositionerInCharge());
    ASSERT_EQ(consoles_->ConsoleCount(1), 3);
    ASSERT_EQ(consoles_->ConsoleCount(2), 2);
    EXPECT_EQ(Positions(1), (std::vector<double>{100, 500, 900}));
    // 3000 - 100 = 2900 and 3000 - 600 = 2400, so index 1 is the console nearest S2 and positions
    // fall as the index rises.
    EXPECT_EQ(Positions(2), (std::vector<double>{2900, 2400}));  // measured from S2 towards -X
    const TKontur& k = *consoles_->Console(1, 1).Outline;
    // The four LINE entities of the drawing become four contour elements.
    EXPECT_EQ(k.Size(), 4);
    EXPECT_EQ(D(k.Min.x), -40.0);
    EXPECT_EQ(D(k.Max.x), 40.0);
    EXPECT_EQ(consoles_->TableData(2).EdgeX, 2);
    EXPECT_EQ(D(consoles_->TableData(2).RefPoint.x), 3000.0);
}

// With three and two consoles, an index past the table's own count maps to 6 - index in the other
// table: 1/4 is 2/2, 1/5 is 2/1, and 2/3 is 1/3.
TEST_F(SimpleConsoles, ConsoleAccessContinuesInTheOtherTable) {
    const struct {
        int table, index;
        int ownTable, ownIndex;
    } kCases[] = {{1, 1, 1, 1}, {1, 3, 1, 3}, {1, 4, 2, 2}, {1, 5, 2, 1}, {2, 2, 2, 2}, {2, 3, 1, 3}, {2, 5, 1, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.table) + "/" + std::to_string(c.index));
        // Addresses are compared, so both accesses must reach one record and not two with equal
        // values.
        EXPECT_EQ(&consoles_->Console(c.table, c.index), &consoles_->Console(c.ownTable, c.ownIndex));
    }
    // Index 0, index 6 with five consoles in all, and tables 0 and 3 must raise. The try stands
    // inside the loop so that one raise does not end the remaining cases.
    for (auto [t, i] : {std::pair{1, 0}, {1, 6}, {2, 6}, {0, 1}, {3, 1}}) {
        try {
            consoles_->Console(t, i);
            ADD_FAILURE() << t << "/" << i;
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), "index out of range");
        }
    }
}

TEST_F(SimpleConsoles, AssignmentTables) {
    // Consoles without a position stay at their default: in the first row 150 is dropped, C1 takes
    // 100, C2 takes 900 and C3 is still at its own 900. In the third row D1 takes 2900, D2 2500,
    // and C3 is lent to table 2 for 2000. In the fourth, 700 goes to D2 and 900 to D1, while 1100
    // and 1300 find no console left.
    const struct {
        const char* what;
        std::vector<std::string> positions;
        int table;
        std::vector<double> table1, table2;
        std::vector<int> tables1;
    } kCases[] = {
        {"a position too near the one before is skipped",
         {"00100.000", "00150.000", "00900.000"}, 1, {100, 900, 900}, {2900, 2400}, {1, 1, 1}},
        {"positions sort by value, also below 0 and from 100000 up",
         {"100500.000", "99999.000", "-0050.000"}, 1, {-50, 99999, 100500}, {2900, 2400}, {1, 1, 1}},
        {"from S2 the largest comes first, then the other table's consoles backwards",
         {"02000.000", "02900.000", "02500.000"}, 2, {100, 500, 2000}, {2900, 2500}, {1, 1, 2}},
        {"more positions than consoles use all of both tables",
         {"00100", "00300", "00500", "00700", "00900", "01100", "01300"}, 1, {100, 300, 500}, {900, 700},
         {1, 1, 1}},
        {"text that is no number is passed over", {"abc", "00600.000"}, 1, {600, 500, 900}, {2900, 2400}, {1, 1, 1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Without this a row would inherit positions and lent consoles from the row before, and
        // the expected defaults would not hold.
        ResetPositions();
        consoles_->AssignConsoles(c.positions, c.table);
        EXPECT_EQ(Positions(1), c.table1);
        EXPECT_EQ(Positions(2), c.table2);
        EXPECT_EQ(Tables(1), c.tables1);
    }
}

TEST_F(SimpleConsoles, DefaultPositionsAndSharingModes) {
    TJobListForm2* list = MakeJobList();
    TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
    ASSERT_NE(doc, nullptr);
    list->SetDocument(1, doc);
    doc->ItemPanel()->SetDX(2000);
    doc->PanelChanged();
    // The document must bring no console positions of its own, or the [Default] section would not
    // be what is tested.
    ASSERT_EQ(doc->Consoles().TraversenPositionen().Count(), 0);
    const Extended x = doc->Placement().CalcOffset().x;
    // Left 50, Right 50; "Min3" 1200 fits a 2000 mm panel, "Min4" 2500 does not.
    std::vector<std::string> expected;
    // The list is in order of creation, left end, right end, then the middle at 2000 / 2 = 1000;
    // sorting happens only when consoles are assigned.
    for (Extended p : {x + 50, x + 1950, x + 1000}) expected.push_back(FormatFloat("00000.000", p));
    EXPECT_EQ(consoles_->PlacePositions(*doc), expected);

    TSelkDoc* other = list->LoadDocument(Ldf("EDGES.LDF"));
    list->SetDocument(2, other);
    TStringList report;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        consoles_->SetMode(mode);
        ASSERT_TRUE(consoles_->PositionConsoles(report));
        // The same three positions as above, now ascending along C1 to C3, in all three modes.
        EXPECT_EQ(Positions(1), (std::vector<double>{D(x + 50), D(x + 1000), D(x + 1950)}));
        const Extended x2 = other->Placement().CalcOffset().x;
        if (mode < 2) {
            // Table 2 takes its own panel's positions, largest first.
            EXPECT_EQ(Positions(2), (std::vector<double>{D(x2 + 550), D(x2 + 50)}));
        } else {
            // One list for the machine from table 1 on: the three of table 1's
            // panel, then table 2's panel continues on table 2's consoles backwards.
            EXPECT_EQ(Tables(2), (std::vector<int>{1, 1}));
        }
    }
    // Without a job list nothing is positioned and the report stays.
    consoles_->SetJobList(nullptr);
    // The marker line shows that a call without a job list returns before it touches the report.
    report.Clear();
    report.Add("kept");
    EXPECT_FALSE(consoles_->PositionConsoles(report));
    EXPECT_EQ(report.Count(), 1);
    EXPECT_EQ(consoles_->CupLabelCount(), 0);
    consoles_->SetJobList(list);
}

TEST_F(SimpleConsoles, CupLabelsTurnWithTheTable) {
    TJobListForm2* list = MakeJobList();
    TItemSaugerKreis free(nullptr);
    free.SetAktPosition(TVektor{100, 50, 0});
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
        list->SetDocument(row, doc);
        const TVektor nc = free.GetNcPosition();
        const TVektor disp = free.GetDispOffset();
        TStringList lines;
        // The line holds the item's id, its position 100/50 and a shift of 2200/30; the expected
        // label point is the item's NC position plus that shift.
        lines.Add(IdFloatsToStr(static_cast<int>(free.Id()), 100, 50, 2200, 30));
        // An empty line still takes a label, with empty text, so label indices match line indices.
        lines.Add("");
        doc->Consoles().SetSaugerPositionen(lines);
        TStringList report;
        consoles_->PositionConsoles(report);
        ASSERT_EQ(consoles_->CupLabelCount(), 2);
        const TSaugerPos& l = consoles_->CupLabel(0);
        EXPECT_EQ(D(l.Point.x), D(nc.x + 2200));
        EXPECT_EQ(D(l.Point.y), D(nc.y + 30));
        // From S2 (X 3000, towards -X) the first number turns its sign.
        const Extended u = 100 + 2200 + disp.x - (row == 1 ? 0 : 3000);
        const Extended v = 50 + 30 + disp.y;
        // Leaving the display offset aside, row 1 gives 100 + 2200 = 2300 and the text "2300 :
        // 80"; row 2 gives 2300 - 3000 = -700, turned to "700 : 80". The sign changes before
        // rounding, and the second number is the same for both tables.
        EXPECT_EQ(l.Text, Format("%d : %d", {static_cast<int64_t>(Round(row == 1 ? u : -u)),
                                              static_cast<int64_t>(Round(v))}));
        EXPECT_TRUE(consoles_->CupLabel(1).Text.empty());
        // Row 1 is emptied so that the two labels counted for row 2 come from its own document
        // alone.
        list->SetDocument(row, nullptr);
    }
}

using DemoConsoles = test::JobListEnv;

TEST_F(DemoConsoles, PositionerInChargeSolvesTheDemoTables) {
    TJobListForm2* list = MakeJobList();
    consoles_->LoadConfiguration();
    // Fatal on failure, because the last check reads the positioner's configuration.
    ASSERT_TRUE(consoles_->PositionerInCharge());
    EXPECT_TRUE(consoles_->StaticCups());
    list->SetDocument(1, list->LoadDocument(Ldf("ALLITEMS.LDF")));
    list->SetDocument(2, list->LoadDocument(Ldf("EDGES.LDF")));
    TStringList report;
    EXPECT_TRUE(consoles_->PositionConsoles(report));
    EXPECT_GT(report.Count(), 0);
    EXPECT_NE(report[0], "<no solution>");
    // With the positioner in charge the reference point comes from its table origin, not from a
    // RefEdge entry as in the small file.
    EXPECT_EQ(D(consoles_->GetRefPoint().x), D(consoles_->Positioner().Config()->TableOrigin.x));
}

}  // namespace
}  // namespace kv
