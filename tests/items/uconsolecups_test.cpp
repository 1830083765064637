// Console file: tables and consoles measured from their stops, cups, limits and
// bounds, the basic placements and the result lines.
#include <gtest/gtest.h>

#include "foundation/classes.h"
#include "foundation/konturen.h"
#include "items/uconsolecups.h"
#include "tests/items/console_env.h"

namespace kv {
namespace {

using test::ConsoleEnv;
using test::D;
using test::Lines;

// Lists the cup positions in index order, so one comparison covers their count, values and order.
// The values are compared exactly, without a tolerance.
std::vector<double> CupYs(const TConsole& c) {
    std::vector<double> v;
    for (int i = 0; i < c.Count(); ++i) v.push_back(D(c.GetCup(i)->Position));
    return v;
}

// Keeps the order of the configuration, so the tests can also see from it whether the consoles are
// sorted.
std::vector<double> ConsoleXs(const TConsoleConfig& cfg) {
    std::vector<double> v;
    for (int i = 0; i < cfg.Count(); ++i) v.push_back(D(cfg.GetConsole(i)->Position));
    return v;
}

TEST(ConsoleConfig, DemoMachineFile) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Path("Traversen.ini"), &env.DemoMachine());
    ASSERT_TRUE(cfg.NewOptimizer);
    EXPECT_TRUE(cfg.StaticCups);
    ASSERT_EQ(cfg.TableCount(), 2);
    EXPECT_EQ(D(cfg.TableOrigin.x), 0.0);

    // Table 2 is measured from S2 at X 3000 towards -X.
    const TConsoleTable t1 = cfg.GetTable(1), t2 = cfg.GetTable(2);
    // Mirrored at X 3000, this range of 90 to 1410 becomes 1590 to 2910 for table 2. Minimum and
    // maximum change places so that the minimum stays the smaller one.
    EXPECT_EQ(D(t1.MinConsolePos), 90.0);
    EXPECT_EQ(D(t1.MaxConsolePos), 1410.0);
    EXPECT_EQ(D(t2.MinConsolePos), 1590.0);
    EXPECT_EQ(D(t2.MaxConsolePos), 2910.0);
    EXPECT_EQ(D(t2.MinConsoleDist), 20.0);
    EXPECT_EQ(D(t2.Edge.x), 3000.0);
    EXPECT_EQ(t2.EdgeX, 2);
    EXPECT_EQ(t1.EdgeX, 0);

    // Consoles in ascending X, table 2's in mirrored order.
    EXPECT_EQ(ConsoleXs(cfg), (std::vector<double>{150, 380, 610, 840, 1070, 1300, 1700, 1930, 2160, 2390, 2620, 2850}));
    // The index runs on over both tables: 0 to 5 belong to table 1, so 6 is the first console of
    // table 2, at X 1700.
    const TConsole* c = cfg.GetConsole(6);
    EXPECT_EQ(c->Table, 2);
    EXPECT_EQ(c->GetIndex(), 6);
    EXPECT_EQ(c->MinX, 75.0);
    EXPECT_EQ(c->MaxX, 75.0);
    EXPECT_EQ(c->MinPos, 1590.0);
    EXPECT_EQ(c->MaxPos, 2910.0);
    EXPECT_EQ(D(c->GetKontur()->Max.y), 1300.0);
    EXPECT_EQ(CupYs(*c), (std::vector<double>{740, 900, 1060, 1220}));
    EXPECT_EQ(cfg.GetCupCount(0), 4);
    // An outline of a cup is measured from the cup's own centre, hence the negative minimum; the
    // cup size below is taken from it as 60 to each side.
    EXPECT_EQ(D(cfg.GetCup(0, 0)->Kontur()->Min.x), -60.0);

    // The cup size comes from the first cup outline; the margins from "Default".
    ASSERT_NE(cfg.CupDef(), nullptr);
    EXPECT_EQ(D(cfg.CupDef()->XPlus), 60.0);
    EXPECT_EQ(D(cfg.CupDef()->YMinus), 60.0);
    ASSERT_NE(cfg.MarginDef(), nullptr);
    EXPECT_EQ(D(cfg.MarginDef()->XMinus), 80.0);
    EXPECT_EQ(D(cfg.MarginDef()->XPlus), 80.0);
    EXPECT_EQ(D(cfg.MarginDef()->YPlus), 0.5);
    EXPECT_EQ(D(cfg.GetXMargin(3)), 800.0);
    // Index 12 is the last one allowed and 13 already throws.
    EXPECT_EQ(D(cfg.GetXMargin(12)), 100000.0);
    EXPECT_THROW(cfg.GetXMargin(13), ERangeError);
    EXPECT_EQ(D(cfg.GetYMargin(1)), 80.0);
    EXPECT_EQ(D(cfg.Precision), 30.0);
    // Tables count from 1, so with two tables 3 is the first number out of range.
    EXPECT_THROW(cfg.GetTable(3), ERangeError);
}

TEST(ConsoleConfig, ValuesAreMeasuredFromTheirStops) {
    ConsoleEnv env;
    // S1 mirrors X and Y; S2 is plain and 2000 further along X.
    TMaschDef& m = env.Machine({{500, 100, 2, 2}, {2500, 0, 0, 0}});
    // The first two numbers of a stop are its place. S1 at 500, 100 becomes the table origin, and
    // S2 lies 2500 - 500 = 2000 from it.
    TConsoleConfig cfg;
    cfg.Load(env.Console("EDGES.INI", R"([Global]
NewOptimizer=1
TableCount=2
[Table1]
RefEdge=1
Count=3
1=Own
2=Unset
3=Plain
[Own]
RangeXMin=100
RangeXMax=400
DefPosX=200
MinCupPos=50
MaxCupPos=600
[Unset]
RangeXMin=99999
DefPosX=-50
[Plain]
RefEdge=2
RangeXMin=-300
DefPosX=-150
[Table2]
RefEdge=2
MinConsolePos=100
MaxConsolePos=900
Count=1
1=Back
[Back]
RefEdge=1
RangeXMin=100
DefPosX=300
)"),
             &m);
    EXPECT_EQ(D(cfg.TableOrigin.x), 500.0);
    EXPECT_EQ(D(cfg.TableOrigin.y), 100.0);
    // A missing range is -100000..100000 whatever the stop's offset and direction.
    EXPECT_EQ(D(cfg.GetTable(1).MinConsolePos), -100000.0);
    EXPECT_EQ(D(cfg.GetTable(1).MaxConsolePos), 100000.0);
    // Table 2 is measured from S2, which is not mirrored: 2000 + 100 and 2000 + 900.
    EXPECT_EQ(D(cfg.GetTable(2).MinConsolePos), 2100.0);
    EXPECT_EQ(D(cfg.GetTable(2).MaxConsolePos), 2900.0);
    EXPECT_EQ(D(cfg.GetTable(2).Edge.x), 2000.0);
    EXPECT_EQ(D(cfg.GetTable(2).Edge.y), 0.0) << "the edge's absolute Y";

    struct Expect {
        const char* what;
        double defPos, minPos, maxPos, minCup, maxCup;
    };
    // In the first row DefPosX 200 turns into -200 and the range 100 to 400 into -400 to -100. The
    // third row adds S2's offset instead: 2000 - 150 = 1850 and 2000 - 300 = 1700.
    const Expect rows[] = {
        // fx = -1: RangeXMin gives MaxPos and RangeXMax MinPos; cup Y negated and ordered.
        {"own range on a mirrored stop", -200, -400, -100, -600, -50},
        {"99999 keeps the table's range", 50, -100000, 100000, -9999, 0},
        // Its own stop S2 (offset 2000, plain) inside table 1.
        {"own stop", 1850, 1700, 100000, 0, 9999},
        // On table 2 but measured from S1 (mirrored): RangeXMin 100 -> MaxPos -100;
        // DefPosX -300 is clamped into 2100..-100 as min(max(..)).
        {"clamped into a reversed range", -100, 2100, -100, -9999, 0},
    };
    ASSERT_EQ(cfg.Count(), 4);
    std::vector<const TConsole*> sorted;
    for (int i = 0; i < 4; ++i) sorted.push_back(cfg.GetConsole(i));
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.what);
        const TConsole* c = nullptr;
        // The consoles are sorted by X after loading, so the order of the file is lost. The start
        // position is different for each of the four and serves as the key.
        for (const TConsole* s : sorted)
            if (s->DefPosX == e.defPos) c = s;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->MinPos, e.minPos);
        EXPECT_EQ(c->MaxPos, e.maxPos);
        EXPECT_EQ(c->MinCupPos, e.minCup);
        EXPECT_EQ(c->MaxCupPos, e.maxCup);
    }
    // Sorting goes over both tables together: -100 belongs to table 2 but stands between two
    // consoles of table 1.
    EXPECT_EQ(ConsoleXs(cfg), (std::vector<double>{-200, -100, 50, 1850}));
}

TEST(ConsoleConfig, DisabledOrMissingFileGivesNoConsoles) {
    ConsoleEnv env;
    TMaschDef& m = env.Machine({{0, 0, 0, 0}});
    TConsoleConfig cfg;
    // The file describes a table and a console but does not switch NewOptimizer on, so none of it
    // is taken over.
    cfg.Load(env.Console("OFF.INI", "[Global]\nTableCount=1\n[Table1]\nCount=1\n1=K\n[K]\nCupCount=2\n"), &m);
    EXPECT_FALSE(cfg.NewOptimizer);
    EXPECT_EQ(cfg.Count(), 0);
    EXPECT_EQ(cfg.TableCount(), 0);
    EXPECT_EQ(cfg.MarginDef(), nullptr);

    // A machine change to a disabled file leaves nothing of the earlier one.
    cfg.Load(env.Path("Traversen.ini"), &env.DemoMachine());
    // Makes sure that there was something to lose before the disabled file is loaded; otherwise
    // the zeros below would prove nothing.
    ASSERT_EQ(cfg.Count(), 12);
    cfg.Load(env.Path("OFF.INI"), &m);
    EXPECT_EQ(cfg.Count(), 0);
    EXPECT_EQ(cfg.TableCount(), 0);
    EXPECT_FALSE(cfg.StaticCups);
    EXPECT_EQ(D(cfg.Precision), 0.0);
    EXPECT_EQ(D(cfg.GetXMargin(0)), 0.0);
    EXPECT_EQ(cfg.CupDef(), nullptr);

    // A file that does not exist counts as a disabled one and raises no error.
    cfg.Load(env.Path("NOSUCH.INI"), &m);
    EXPECT_FALSE(cfg.NewOptimizer);
    EXPECT_EQ(cfg.Count(), 0);
}

TEST(ConsoleConfig, BadCountsAreRefused) {
    ConsoleEnv env;
    // Negative and very large counts for tables, consoles and cups, and a negative default cup
    // count. They must be refused before anything is created from them.
    const char* files[] = {
        "[Global]\nNewOptimizer=1\nTableCount=-1\n",
        "[Global]\nNewOptimizer=1\nTableCount=2000000000\n",
        "[Global]\nNewOptimizer=1\nTableCount=1\n[Table1]\nCount=-3\n",
        "[Global]\nNewOptimizer=1\nTableCount=1\n[Table1]\nCount=1\n1=K\n[K]\nCupCount=99999999\n",
        "[Global]\nNewOptimizer=1\nTableCount=1\n[Table1]\nDefCupCount=-1\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        TConsoleConfig cfg;
        // A good file is loaded first, so the zeros after the failed load show that the earlier
        // consoles are gone as well.
        cfg.Load(env.Path("Traversen.ini"), &env.DemoMachine());
        EXPECT_THROW(cfg.Load(env.Console("BAD.INI", text), nullptr), EConsoleConfigError);
        EXPECT_EQ(cfg.Count(), 0) << "nothing half-loaded stays";
        EXPECT_EQ(cfg.TableCount(), 0);
    }
}

TEST(ConsoleConfig, CupsWithoutStaticCupsHaveNoOutline) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("DYN.INI", R"([Global]
NewOptimizer=1
TableCount=1
[Table1]
DefCupType=1
Count=1
1=K
[K]
CupCount=3
MaxCupPos=1000
MinCupDist=100
[Sauger1]
Image=SAUGER1.DXF
)"),
             nullptr);
    ASSERT_EQ(cfg.Count(), 1);
    // The cups are packed downwards from the upper end: 1000, then 100 less each time.
    EXPECT_EQ(CupYs(*cfg.GetConsole(0)), (std::vector<double>{800, 900, 1000}));
    // StaticCups is not set, so the image named for type 1 is not used. The outline object is
    // there all the same, only empty, and the cup size becomes 0 on all sides.
    EXPECT_EQ(cfg.GetCup(0, 0)->Kontur()->Size(), 0);
    ASSERT_NE(cfg.CupDef(), nullptr);
    EXPECT_EQ(D(cfg.CupDef()->XPlus), 0.0);
    EXPECT_EQ(D(cfg.CupDef()->XMinus), 0.0);
    EXPECT_EQ(D(cfg.CupDef()->YPlus), 0.0);
    EXPECT_EQ(D(cfg.CupDef()->YMinus), 0.0);
    // No stop: no table origin, X as written.
    EXPECT_EQ(D(cfg.TableOrigin.x), 0.0);
}


TEST(ConsoleConfig, LimitsAndBoundsFollowTheNeighbours) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("THREE.INI", test::kThreeConsoles), nullptr);
    ASSERT_EQ(cfg.Count(), 3);
    TConsole* a = cfg.GetConsole(0);
    TConsole* b = cfg.GetConsole(1);
    TConsole* c = cfg.GetConsole(2);
    // The first console has no neighbour below it, so its own range sets this limit. The last one
    // is held by its range at 1000 in the same way.
    EXPECT_EQ(D(a->GetLowerLimit()), 0.0);
    EXPECT_EQ(D(a->GetUpperLimit()), 380.0);  // 500 - 50 - 20 - 50
    EXPECT_EQ(D(b->GetLowerLimit()), 220.0);  // 50 + 50 + 100 + 20
    EXPECT_EQ(D(b->GetUpperLimit()), 780.0);
    EXPECT_EQ(D(c->GetLowerLimit()), 620.0);
    EXPECT_EQ(D(c->GetUpperLimit()), 1000.0);
    // Half of each width plus the gap, 50 + 50 + 20. The first console has nothing before it and
    // gives 0.
    EXPECT_EQ(D(b->GetMinDistToPrev()), 120.0);
    EXPECT_EQ(D(a->GetMinDistToPrev()), 0.0);

    // The work limits narrow the bounds, and the console's own range the limits.
    b->LowerWorkLimit = 300;
    b->UpperWorkLimit = 700;
    // The tighter value wins on each side: 300 against the limit of 220, and 700 against 780.
    EXPECT_EQ(D(b->GetLowerBound()), 300.0);
    EXPECT_EQ(D(b->GetUpperBound()), 700.0);
    EXPECT_EQ(D(b->GetMinPos()), 300.0);
    // SetPosition keeps to the console's own range, which starts at 0, and not to the work limit
    // of 300.
    b->SetPosition(-5);
    EXPECT_EQ(D(b->Position), 0.0);
    // Written straight to the field, so nothing holds it back. The neighbour at 0 would allow 120,
    // but the console's own minimum of 600 is higher.
    c->Position = 500;
    EXPECT_EQ(D(c->GetLowerLimit()), 600.0) << "never below its own MinPos";

    // A console that cannot travel has both limits at its one position.
    c->MinPos = c->MaxPos = 640;
    // The limits follow the one allowed place, although Position still holds 500.
    EXPECT_EQ(D(c->GetLowerLimit()), 640.0);
    EXPECT_EQ(D(c->GetUpperLimit()), 640.0);

    // Cups: neighbours and the cup range.
    cfg.PlaceConsoles(0, 0);
    EXPECT_EQ(CupYs(*a), (std::vector<double>{700, 800, 900, 1000}));
    EXPECT_EQ(D(a->GetCup(0)->GetLowerLimit()), 100.0);
    // The next cup stands at 800 and 100 must stay free, so 700 is as far as this one goes.
    // Downwards it has no neighbour and reaches the start of the cup range.
    EXPECT_EQ(D(a->GetCup(0)->GetUpperLimit()), 700.0);
    EXPECT_EQ(D(a->GetCup(3)->GetUpperLimit()), 1000.0);
    // Cup 1 stands at 800, so cup 2 is already at its lowest place, 900.
    EXPECT_EQ(D(a->GetCup(2)->GetLowerLimit()), 900.0);
    EXPECT_EQ(D(a->GetCup(1)->GetConsolePos()), 100.0);
    EXPECT_EQ(a->GetCup(1)->GetIndex(), 1);
}

TEST(ConsoleConfig, PlaceConsolesPacksAndSpreads) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("THREE.INI", test::kThreeConsoles), nullptr);
    // The first argument places the consoles and the second the cups. Here the consoles are packed
    // against the upper end, 120 apart from 1000 downwards, and the cups against the lower one.
    cfg.PlaceConsoles(2, 1);
    EXPECT_EQ(ConsoleXs(cfg), (std::vector<double>{760, 880, 1000}));
    EXPECT_EQ(CupYs(*cfg.GetConsole(0)), (std::vector<double>{100, 200, 300, 400}));
    cfg.PlaceConsoles(1, 2);
    // C cannot go below 600, its own range.
    EXPECT_EQ(ConsoleXs(cfg), (std::vector<double>{0, 120, 600}));
    // Cups and consoles are placed independently: the consoles went to the lower end and the cups
    // to the upper one.
    EXPECT_EQ(CupYs(*cfg.GetConsole(2)), (std::vector<double>{700, 800, 900, 1000}));
    cfg.PlaceConsoles(0, 0);
    // Zero puts the consoles back to their start positions, whatever the calls before have done.
    EXPECT_EQ(ConsoleXs(cfg), (std::vector<double>{100, 500, 900}));
}

TEST(ConsoleConfig, UnplacedCupsAreSpreadOverTheFreeRoom) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("THREE.INI", test::kThreeConsoles), nullptr);
    TConsole* a = cfg.GetConsole(0);
    // Sets a cup range of 0 to 1000, on which the end positions expected below rest.
    a->MinCupPos = 0;
    a->MaxCupPos = 1000;
    a->ResetCups();
    // Cups 0 and 3 placed at 100 and 700: cups 1 and 2 are centred between them.
    a->GetCup(0)->Position = 100;
    // State tells SetOrphanPositions that the cup is placed and must stay. Setting Position alone
    // would not be enough.
    a->GetCup(0)->State = 1;
    a->GetCup(3)->Position = 700;
    a->GetCup(3)->State = 1;
    a->SetOrphanPositions();
    // The middle between 100 and 700 is 400, and two cups 100 apart lie 50 to each side of it, at
    // 350 and 450.
    EXPECT_EQ(CupYs(*a), (std::vector<double>{100, 350, 450, 700}));

    // Unplaced cups at the ends go against the ends of the cup range.
    a->ResetCups();
    a->GetCup(1)->Position = 400;
    a->GetCup(1)->State = 1;
    a->GetCup(2)->Position = 500;
    a->GetCup(2)->State = 1;
    a->SetOrphanPositions();
    // Cup 0 has no placed cup before it and goes to 0; cup 3 has none after it and goes to 1000.
    EXPECT_EQ(CupYs(*a), (std::vector<double>{0, 400, 500, 1000}));

    a->ResetCups();
    a->SetOrphanPositions();
    // With no cup placed at all they are packed from the lower end, 100 apart.
    EXPECT_EQ(CupYs(*a), (std::vector<double>{0, 100, 200, 300}));
}

TEST(ConsoleConfig, ResultLinesAreSortedByPlace) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("THREE.INI", test::kThreeConsoles), nullptr);
    // The positions are written directly, so the first and the last console change places while
    // the list still has the old order.
    cfg.GetConsole(0)->Position = 950;
    cfg.GetConsole(2)->Position = 10.5;
    cfg.GetConsole(1)->GetCup(0)->Position = 1100;
    TStringList lines;
    lines.Add("old");
    cfg.GetResultLines(true, &lines);
    // No line is written in this mode, but the old text is removed and the consoles are sorted:
    // the one at 10.5 is now number 0.
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(D(cfg.GetConsole(0)->Position), 10.5);
    cfg.GetResultLines(false, &lines);
    ASSERT_EQ(lines.Count(), 12);
    // Console and cup numbers start at 1 and follow the new order; X of the console and Y of the
    // cup come after them with two decimals.
    EXPECT_EQ(lines[0], "1.1=10.50 700.00");
    EXPECT_EQ(lines[4], "2.1=500.00 800.00");
    // The cup moved to 1100 was the first of its console and is now the fourth, so cups are sorted
    // and numbered anew as well.
    EXPECT_EQ(lines[7], "2.4=500.00 1100.00");
    EXPECT_EQ(lines[11], "3.4=950.00 1000.00");
    EXPECT_THROW(cfg.GetResultLines(false, nullptr), EAssertionFailed);
}

}  // namespace
}  // namespace kv
