// Positioner: required positions and their windows, generated positions, the
// strict and the flexible runs, orphan placement and the answer lines, on
// hand-worked cases.
#include <gtest/gtest.h>

#include "foundation/classes.h"
#include "items/uconsolecups.h"
#include "tests/items/console_env.h"

namespace kv {
namespace {

using test::ConsoleEnv;
using test::D;
using test::Lines;
using test::kThreeConsoles;

// A positioner on a console file given as text, with panels at fixed places.
class Bench {
public:
    // Loads the case with a null machine description, so the limits and consoles come from the
    // text alone.
    explicit Bench(const std::string& text, const std::string& name = "CASE.INI") {
        pos.LoadConfig(env.Console(name, text), nullptr);
    }
    // Hands the panel to the positioner, which owns it from then on; the returned pointer is only
    // a loan. The edge stays with the caller and must be set before a position is made, because a
    // position works out its table coordinates from the panel and its edge when it is constructed.
    TWorkPanel* Panel(int id, double ox, double oy, double dx, double dy, const TTableEdge* edge = nullptr) {
        TWorkPanel* p = pos.AddWorkPanel(std::make_unique<TWorkPanel>(id, ox, oy, dx, dy));
        p->Edge = edge;
        return p;
    }
    // Takes x and y from the corner of the panel's box, not from the table: on a panel at 160, x
    // 40 means table X 200. A second call with the same panel and number replaces the first
    // position, and the pointer returned for that one is then dead.
    TCupPosObj* Cup(TWorkPanel* panel, int number, double x, double y, double tolX = 0) {
        auto p = std::make_unique<TCupPosObj>(panel, number, x, y, pos.GetCupDef());
        p->TolX = tolX;
        // Taken before the move, since the unique pointer is empty afterwards.
        TCupPosObj* raw = p.get();
        pos.AddCupPos(std::move(p));
        return raw;
    }
    // Runs the placement and keeps both outcomes: the return value in answer (0 for a placement,
    // -1 for none in these cases) and the text lines as the result. It has to run before a test
    // looks at answer or at the console of a position.
    std::vector<std::string> Result() {
        TStringList l;
        answer = pos.GetResult(true, &l);
        return Lines(l);
    }

    // Stands before the positioner because members are built in this order and freed in reverse,
    // so the folder outlives the object that loaded from it.
    ConsoleEnv env;
    TConsolePositioner pos;
    // Neither 0 nor -1, so a test that forgets to call Result() fails instead of passing by
    // chance.
    int answer = 99;
};

// Builds the expected lines of one console, with cups counted from 1. The Y texts go in unchanged
// and carry the star that marks a cup holding a position: Column("1", 200, {"150.00*"}) gives
// "1.1=200.00 150.00*".
std::vector<std::string> Column(const std::string& console, double x, const std::vector<std::string>& ys) {
    std::vector<std::string> v;
    for (size_t k = 0; k < ys.size(); ++k)
        v.push_back(console + "." + std::to_string(k + 1) + "=" + FormatFloat("0.00", x) + " " + ys[k]);
    return v;
}

// Keeps the order of the parts, which has to be the console order of the answer, as the tests
// compare whole lists.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(CupPosition, WindowsAndState) {
    // Panel box 100..500 x 0..300; a cup of 120 x 120 around its point.
    TWorkPanel panel(1, 100, 0, 400, 300);
    TCupDef cup(120, 120);
    struct Case {
        const char* what;
        double x, y, tol;
        int state;
        double xLow, xHigh, yLow, yHigh;
    };
    // The cup reaches 60 to each side. Inside: X is 100 + 200 = 300, a play of 200 gives 100..500,
    // and keeping the cup on the panel cuts that to 160..440. At the low edge: X 120 less 60 is
    // 60, already outside 100, so the low side is open (-999999) and only 120 + 30 = 150 limits
    // the high side. At Y 360 the cup just touches the panel end at 300 and still has state 2; at
    // 361 it has state 1 and X is open both ways.
    const Case cases[] = {
        {"inside", 200, 150, 200, 2, 160, 440, 150, 150},
        {"inside, no play", 200, 150, 0, 2, 300, 300, 150, 150},
        {"sticks out at the low X edge", 20, 150, 30, 2, -999999, 150, 150, 150},
        {"sticks out at the high X edge", 380, 150, 30, 2, 450, 999999, 150, 150},
        {"touching the panel from above", 200, 360, 0, 2, 300, 300, 360, 999999},
        {"beyond the panel", 200, 361, 0, 1, -999999, 999999, 361, 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCupPosObj p(&panel, 1, c.x, c.y, &cup);
        p.TolX = c.tol;
        EXPECT_EQ(p.State, c.state);
        EXPECT_EQ(D(p.GetXLow()), c.xLow);
        EXPECT_EQ(D(p.GetXHigh()), c.xHigh);
        EXPECT_EQ(D(p.GetYLow()), c.yLow);
        EXPECT_EQ(D(p.GetYHigh()), c.yHigh);
    }
    // Without a cup size the window is the point (with its play), kept inside the panel.
    TCupPosObj bare(&panel, 2, 350, 50, nullptr);
    // X is 100 + 350 = 450, so the play gives 350..550 and the panel's end cuts the high side to
    // 500.
    bare.TolX = 100;
    EXPECT_EQ(D(bare.GetXLow()), 350.0);
    EXPECT_EQ(D(bare.GetXHigh()), 500.0);
    EXPECT_EQ(bare.GetPanelId(), 1);

    // A mirrored table edge: the box is measured from the mapped corners.
    TTableEdge mirrored(true, 1000, 0, false);
    // The edge maps the box 100..500 to 1000 - 500 = 500 up to 900. The offset then counts upwards
    // from the new low corner, 500 + 10 = 510; it is not mirrored itself, which would give 890.
    panel.Edge = &mirrored;
    TCupPosObj m(&panel, 3, 10, 20, &cup);
    EXPECT_EQ(D(m.X), 510.0);  // box 500..900
    EXPECT_EQ(D(m.Y), 20.0);
    EXPECT_THROW(TCupPosObj(nullptr, 1, 0, 0, &cup), EAssertionFailed);
}

// The key of a position is the pair of panel id and number, so number 5 of panel a and number 5 of
// panel b live side by side, while a second number 5 of panel a pushes out the first.
TEST(CupPosition, ListReplacesByPanelAndNumber) {
    ConsoleEnv env;
    TConsoleConfig cfg;
    cfg.Load(env.Console("THREE.INI", kThreeConsoles), nullptr);
    TWorkPanel a(1, 0, 0, 1000, 1000), b(2, 0, 0, 1000, 1000);
    // Declared after the configuration and the panels, so the positions are freed first, while the
    // consoles and panels they point to still exist.
    TCupPosList list;
    auto first = std::make_unique<TCupPosObj>(&a, 5, 100, 100, nullptr);
    first->AssignConsole(cfg.GetConsole(1));
    first->AssignCup(cfg.GetCup(1, 2));
    list.Add(std::move(first));
    list.Add(std::make_unique<TCupPosObj>(&b, 5, 300, 100, nullptr));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Add(std::make_unique<TCupPosObj>(&a, 5, 200.0004, 50, nullptr)), 1);
    ASSERT_EQ(list.GetCount(), 2);
    TCupPosObj* now = list.GetItem(list.Find(1, 5));
    EXPECT_EQ(D(now->X), 200.0004);
    EXPECT_EQ(now->Console(), cfg.GetConsole(1)) << "takes over the console and the cup";
    EXPECT_EQ(now->Cup(), cfg.GetCup(1, 2));
    // The count stays at 1: the new position has signed on and the replaced one has signed off.
    // With 2, the console would still list a freed object.
    EXPECT_EQ(cfg.GetConsole(1)->GetPosCount(), 1);
    EXPECT_EQ(cfg.GetCup(1, 2)->GetPosCount(), 1);
    EXPECT_EQ(list.Find(3, 5), -1);

    // Ties below 0.001 in X are ordered by Y.
    list.Add(std::make_unique<TCupPosObj>(&b, 6, 200, 80, nullptr));
    // X 200.0004 and 200 differ by 0.0004, so Y decides and 50 comes before 80 although its X is
    // the larger. Descending order turns the ties round as well, which puts number 6 in the middle
    // both times.
    list.SortByPlace(false);
    EXPECT_EQ(list.GetItem(0)->Number, 5);
    EXPECT_EQ(list.GetItem(1)->Number, 6);
    EXPECT_EQ(D(list.GetItem(2)->X), 300.0);
    list.SortByPlace(true);
    EXPECT_EQ(D(list.GetItem(0)->X), 300.0);
    EXPECT_EQ(list.GetItem(1)->Number, 6);

    // A freed position leaves its cup and console; a freed console leaves its positions.
    list.Delete(list.Find(1, 5));
    EXPECT_EQ(cfg.GetConsole(1)->GetPosCount(), 0);
    EXPECT_EQ(cfg.GetCup(1, 2)->GetPosCount(), 0);
    list.GetItem(0)->AssignConsole(cfg.GetConsole(0));
    list.GetItem(0)->AssignCup(cfg.GetCup(0, 0));
    // Loading a name that does not exist raises nothing here but still drops the former consoles
    // and cups, and the positions must let go of them or keep dangling pointers.
    cfg.Load(env.Path("NOSUCH.INI"), nullptr);
    EXPECT_EQ(list.GetItem(0)->Console(), nullptr);
    EXPECT_EQ(list.GetItem(0)->Cup(), nullptr);
}

// The panel starts at 0, so panel and table coordinates agree. The free cups between the held ones
// fit exactly at the least distance of 100: 250 and 350 between 150 and 450. The third console
// holds nothing and goes to the table's end at 1000.
TEST(Positioner, StrictRunPlacesConsolesOnThePositions) {
    Bench b(kThreeConsoles);
    TWorkPanel* p = b.Panel(1, 0, 0, 800, 600);
    // Each sum x + y is different (350, 650, 750, 1050), which the numbers must be, or a later
    // position would replace an earlier one.
    for (double x : {200.0, 600.0})
        for (double y : {150.0, 450.0}) b.Cup(p, static_cast<int>(x + y), x, y);
    const auto lines = b.Result();
    EXPECT_EQ(b.answer, 0);
    EXPECT_EQ(lines, Join({Column("1", 200, {"150.00*", "250.00", "350.00", "450.00*"}),
                           Column("2", 600, {"150.00*", "250.00", "350.00", "450.00*"}),
                           Column("3", 1000, {"100.00", "200.00", "300.00", "400.00"})}));
    EXPECT_TRUE(b.pos.Dropped().empty());
    EXPECT_EQ(b.pos.DroppedText(), "");
}

// Two consoles need 50 + 50 + 20 = 120 between them, but the positions stand at 100 and 160 + 40 =
// 200. The first console stays at 100 and the second moves to 220, still inside its window
// 170..230.
TEST(Positioner, FlexibleRunUsesThePlayInX) {
    Bench b(kThreeConsoles);
    // X 100 and 200 need consoles 120 apart: only the play of 30 mm makes room.
    TWorkPanel* p1 = b.Panel(1, 0, 0, 150, 300);
    TWorkPanel* p2 = b.Panel(2, 160, 0, 150, 300);
    b.Cup(p1, 1, 100, 150, 30);
    b.Cup(p2, 1, 40, 150, 30);
    const auto lines = b.Result();
    EXPECT_EQ(b.answer, 0);
    EXPECT_EQ(lines, Join({Column("1", 100, {"150.00*", "800.00", "900.00", "1000.00"}),
                           Column("2", 220, {"150.00*", "800.00", "900.00", "1000.00"}),
                           Column("3", 1000, {"100.00", "200.00", "300.00", "400.00"})}));
}

// The positions are 100 apart, too close for two consoles and too far for one without play, so
// only the flexible run can serve them. The mean of 150 is brought back to 130, the nearer end of
// the common window.
TEST(Positioner, FlexibleConsoleStaysInsideTheWindowOfItsPositions) {
    Bench b(kThreeConsoles);
    TWorkPanel* p1 = b.Panel(1, 0, 0, 1000, 300);
    TWorkPanel* p2 = b.Panel(2, 0, 0, 1000, 300);
    // Windows 70..130 and 125..275 meet in 125..130; their mean, 150, is outside.
    TCupPosObj* a = b.Cup(p1, 1, 100, 150, 30);
    TCupPosObj* c = b.Cup(p2, 1, 200, 150, 75);
    b.Result();
    ASSERT_EQ(b.answer, 0);
    ASSERT_EQ(a->Console(), c->Console());
    EXPECT_EQ(D(a->Console()->Position), 130.0);
}

// Both runs could answer this case, so the result shows which one was asked first. The cups are
// left out of the comparison: the first ten characters are the cup's name and the console's X.
TEST(Positioner, StrictAnswerComesFirst) {
    Bench b(kThreeConsoles);
    TWorkPanel* p1 = b.Panel(1, 0, 0, 1000, 1000);
    TWorkPanel* p2 = b.Panel(2, 0, 0, 1000, 1000);
    b.Cup(p1, 1, 500, 300);
    b.Cup(p2, 1, 500.6, 600);
    const auto lines = b.Result();
    ASSERT_EQ(b.answer, 0);
    // The strict run keeps the console on the first position; the flexible one would take the mean 500.30.
    EXPECT_EQ(lines[0].substr(0, 10), "1.1=500.00");
}

// Both positions have a play of 200, so their windows overlap widely and cannot be what separates
// them. At 1.0 apart they go to different consoles, which the play lets move the needed 120 apart.
TEST(Positioner, PositionsOfOnePanelShareAConsoleOnlyWhenCloseInX) {
    struct Case {
        const char* what;
        double second;
        bool shared;
    };
    const Case cases[] = {{"0.5 apart", 300.5, true}, {"1.0 apart", 301, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(kThreeConsoles);
        TWorkPanel* p = b.Panel(1, 0, 0, 1000, 1000);
        TCupPosObj* a = b.Cup(p, 1, 300, 200, 200);
        TCupPosObj* d = b.Cup(p, 2, c.second, 600, 200);
        b.Result();
        ASSERT_EQ(b.answer, 0);
        EXPECT_EQ(a->Console() == d->Console(), c.shared);
    }
}

// The positions are 0.9 apart on different panels and share a console, which stays at 500 and does
// not go to the mean of 500.45.
TEST(Positioner, StrictConsoleNeverMovesForAFurtherPosition) {
    Bench b(kThreeConsoles);
    TWorkPanel* p1 = b.Panel(1, 0, 0, 1000, 1000);
    TWorkPanel* p2 = b.Panel(2, 0, 0, 1000, 1000);
    TCupPosObj* a = b.Cup(p1, 1, 500, 300);
    TCupPosObj* c = b.Cup(p2, 1, 500.9, 600);
    b.Result();
    ASSERT_EQ(b.answer, 0);
    EXPECT_EQ(a->Console(), c->Console());
    EXPECT_EQ(D(a->Console()->Position), 500.0);
}

// The only position lies at X 1500 on a table that ends at 1000. It is dropped and nothing is left
// to serve, so the run succeeds with the consoles at their DefPosX and the cups pushed to the
// upper end, 700..1000.
TEST(Positioner, NoPositionsLeavesTheDefaultPlacement) {
    Bench b(kThreeConsoles);
    TWorkPanel* p = b.Panel(1, 0, 0, 1000, 1000);
    b.Cup(p, 1, 1500, 100);  // beyond the table
    const auto lines = b.Result();
    EXPECT_EQ(b.answer, 0);
    EXPECT_EQ(lines, Join({Column("1", 100, {"700.00", "800.00", "900.00", "1000.00"}),
                           Column("2", 500, {"700.00", "800.00", "900.00", "1000.00"}),
                           Column("3", 900, {"700.00", "800.00", "900.00", "1000.00"})}));
    // The answer stands, but the dropped position is reported with its panel.
    ASSERT_EQ(b.pos.Dropped().size(), 1u);
    EXPECT_EQ(b.pos.Dropped()[0].PanelId, 1);
    EXPECT_EQ(b.pos.DroppedPanels(), std::vector<int32_t>{1});
    EXPECT_NE(b.pos.DroppedText().find("panels 1"), std::string::npos);
}

// Dropping is decided by table X, not by the offset in the panel: on the panel at -600 an offset
// of 1500 is held at X 900, while 200 falls to -400.
TEST(Positioner, DroppedPositionsAreReportedBesideASolution) {
    Bench b(kThreeConsoles);
    TWorkPanel* p3 = b.Panel(3, 0, 0, 1000, 1000);
    TWorkPanel* p7 = b.Panel(7, -600, 0, 1000, 1000);
    b.Cup(p3, 1, 300, 200);
    b.Cup(p7, 1, 200, 200);   // X -400
    b.Cup(p7, 2, 1500, 200);  // X 900: held
    b.Cup(p3, 2, 1200, 500);  // X 1200
    b.Result();
    EXPECT_EQ(b.answer, 0);
    EXPECT_EQ(b.pos.Dropped().size(), 2u);
    // Sorted by panel id: panel 3 comes first although the dropped position of panel 7 was added
    // earlier and has the lower X.
    EXPECT_EQ(b.pos.DroppedPanels(), (std::vector<int32_t>{3, 7}));
    // Dropped positions leave the list, so only the two held ones remain of the four.
    EXPECT_EQ(b.pos.Positions().GetCount(), 2);
    b.pos.Clear();
    EXPECT_TRUE(b.pos.Dropped().empty());
}

// The first run places X 100 and 220 and leaves assignments behind on purpose; the second adds 160
// and 280 to the same bench, so its failure has old results to clear.
TEST(Positioner, NoSolutionLeavesTheResetPlacement) {
    Bench b(kThreeConsoles);
    TWorkPanel* p = b.Panel(1, 0, 0, 1000, 1000);
    // Two columns 120 apart are served; four columns 60 apart cannot be served
    // by three consoles 120 apart.
    for (int i = 0; i < 4; i += 2) b.Cup(p, i + 1, 100 + 60 * i, 500);
    b.Result();
    ASSERT_EQ(b.answer, 0);
    for (int i = 1; i < 4; i += 2) b.Cup(p, i + 1, 100 + 60 * i, 500);
    const auto lines = b.Result();
    EXPECT_EQ(b.answer, -1);
    EXPECT_EQ(lines, std::vector<std::string>{"<no solution>"});
    TConsoleConfig* cfg = b.pos.Config();
    // The reset packs the consoles against the upper end: 1000 - 2 * 120 = 760. The cups stand at
    // the lower end, 100 apart, so the fourth is at 400.
    EXPECT_EQ(D(cfg->GetConsole(0)->Position), 760.0);
    EXPECT_EQ(D(cfg->GetConsole(2)->Position), 1000.0);
    EXPECT_EQ(D(cfg->GetCup(1, 3)->Position), 400.0);
    // Nothing of the earlier answer stays: no position keeps a console or a cup.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.pos.Positions().GetItem(i)->Console(), nullptr);
        EXPECT_EQ(b.pos.Positions().GetItem(i)->Cup(), nullptr);
    }
    for (int c = 0; c < cfg->Count(); ++c) EXPECT_LT(cfg->GetConsole(c)->GetState(), 2);
}

// The three consoles with more keys for B.
std::string WithB(const std::string& keys) {
    std::string text = kThreeConsoles;
    const std::string b = "[B]\n";
    text.insert(text.find(b) + b.size(), keys);
    return text;
}

// A console without a load may take over its neighbour's, but only when each loaded cup has a
// counterpart with the same index. C cannot help with X 200, since its range starts at 600.
TEST(Positioner, OrphanShiftHandsLoadsOnlyToCupsThatCanTakeThem) {
    // B cannot reach X 800, so A, B, C hold 200, nothing, 800.
    struct Case {
        const char* what;
        std::string keysOfB;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The free B takes A's load and A goes to its lower bound; each handed
        // position moved its cup, so no star stands where no position is.
        {"shifted", "RangeXMax=600\n",
         Join({Column("1", 0, {"100.00", "200.00", "300.00", "400.00"}),
               Column("2", 200, {"150.00*", "250.00", "350.00", "450.00*"}),
               Column("3", 800, {"150.00*", "250.00", "350.00", "450.00*"})})},
        // B has two cups: A's fourth cup has no counterpart, so B stays free and
        // is centred in its gap 320..600.
        {"too few cups", "RangeXMax=600\nCupCount=2\n",
         Join({Column("1", 200, {"150.00*", "250.00", "350.00", "450.00*"}), Column("2", 460, {"100.00", "200.00"}),
               Column("3", 800, {"150.00*", "250.00", "350.00", "450.00*"})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(WithB(c.keysOfB));
        TWorkPanel* p1 = b.Panel(1, 0, 0, 400, 600);
        TWorkPanel* p2 = b.Panel(2, 600, 0, 400, 600);
        for (double y : {150.0, 450.0}) {
            b.Cup(p1, static_cast<int>(y), 200, y);
            b.Cup(p2, static_cast<int>(y), 200, y);
        }
        EXPECT_EQ(b.Result(), c.lines);
        EXPECT_EQ(b.answer, 0);
    }
}

// With StaticCups=0 the cups are made to suit the positions. DefCupCount only tells what a console
// has when no placement stands, here cups at 100 and 200.
const char* kDynamic = R"([Global]
NewOptimizer=1
StaticCups=0
TableCount=1
[Table1]
MinConsolePos=0
MaxConsolePos=1000
MinConsoleDist=20
DefCupCount=2
DefMinCupPos=100
DefMaxCupPos=1000
DefMinCupDist=100
Count=2
1=A
2=B
[A]
DefPosX=100
MinX=50
MaxX=50
[B]
DefPosX=900
MinX=50
MaxX=50
)";

// The positions are added with the higher Y first, yet the lines count the cups by rising Y: 250
// is cup 1 and 700 is cup 2. The console without cups has no line at all.
TEST(Positioner, CupsMadePerPositionStandAtItsY) {
    Bench b(kDynamic);
    TWorkPanel* p = b.Panel(1, 0, 0, 1000, 1000);
    b.Cup(p, 1, 300, 700);
    b.Cup(p, 2, 300, 250);
    const auto lines = b.Result();
    ASSERT_EQ(b.answer, 0);
    // One cup per position at its Y; the free console has none and goes to its upper end.
    EXPECT_EQ(lines, (std::vector<std::string>{"1.1=300.00 250.00*", "1.2=300.00 700.00*"}));
    EXPECT_EQ(D(b.pos.Config()->GetConsole(1)->Position), 1000.0);
    EXPECT_EQ(b.pos.Config()->GetCupCount(1), 0);

    // A position the cups cannot reach is not held.
    b.Cup(p, 3, 300, 50);
    EXPECT_EQ(b.Result(), std::vector<std::string>{"<no solution>"});
    // The failure leaves the configured cups again.
    EXPECT_EQ(b.pos.Config()->GetCupCount(0), 2);
    EXPECT_EQ(D(b.pos.Config()->GetCup(0, 1)->Position), 200.0);
}

// Positions come in pairs at one X, at Top (Y 40) and at height less Bottom (300 - 60 = 240). The
// panel length of 600 is checked against the MinN keys to find how many pairs it gets.
TEST(Positioner, GeneratedPositionsFollowThePanelLength) {
    auto file = [](int consoles, const std::string& thresholds, double left, double right) {
        std::string t = "[Global]\nNewOptimizer=1\nTableCount=1\n[Table1]\nMaxConsolePos=5000\nCount=" +
                         std::to_string(consoles) + "\n";
        for (int i = 1; i <= consoles; ++i) t += std::to_string(i) + "=K" + std::to_string(i) + "\n";
        for (int i = 1; i <= consoles; ++i) t += "[K" + std::to_string(i) + "]\nDefPosX=" + std::to_string(i * 100) + "\n";
        return t + "[Default]\nTop=40\nBottom=60\nPrecision=25\nLeft=" + FormatFloat("0", left) +
               "\nRight=" + FormatFloat("0", right) + "\n" + thresholds;
    };
    struct Case {
        const char* what;
        int consoles;
        std::string thresholds;
        double left, right;
        bool mirrored;
        std::vector<double> xs;  // offsets of the pairs from the panel's box corner
    };
    // Min2=800 is more than 600, so one pair stands in the middle at 300, moved to 350 when the
    // left margin is that wide, or back to 600 - 350 = 250 for the right one. With Min2=500 and
    // Min3=900 two pairs stand at 100 and 600 - 80 = 520. Without thresholds each of three
    // consoles gets a pair, the outer ones first and then the middle, (100 + 520) / 2 = 310.
    const Case cases[] = {
        {"short panel: one pair in the middle", 2, "Min2=800\n", 100, 100, false, {300}},
        {"the middle is inside the left margin", 2, "Min2=800\n", 350, 100, false, {350}},
        {"mirrored: inside the right margin", 2, "Min2=800\n", 100, 350, true, {250}},
        {"mirrored, the middle fits", 2, "Min2=800\n", 100, 100, true, {300}},
        {"two of three consoles", 3, "Min2=500\nMin3=900\n", 100, 80, false, {100, 520}},
        {"one pair per console", 3, "", 100, 80, false, {100, 520, 310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(file(c.consoles, c.thresholds, c.left, c.right));
        TTableEdge edge(c.mirrored, c.mirrored ? 2000 : 0, 0, false);
        TWorkPanel* p = b.Panel(4, 0, 0, 600, 300, &edge);
        b.pos.CalcCupPositions(p);
        const TCupPosList& list = b.pos.Positions();
        ASSERT_EQ(list.GetCount(), static_cast<int>(2 * c.xs.size()));
        // The mirrored panel covers 2000 - 600 = 1400 up to 2000, and the offsets count from its
        // low corner.
        const double x0 = c.mirrored ? 1400 : 0;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            for (int k = 0; k < 2; ++k) {
                const TCupPosObj* q = list.GetItem(static_cast<int>(2 * i + k));
                // Generated numbers are negative and run on through the pairs: -1 and -2, then -3
                // and -4. They cannot meet the positive numbers given by hand, and making them
                // again hits the same keys, so the old positions are replaced.
                EXPECT_EQ(q->Number, -static_cast<int>(2 * i + 1 + k));
                EXPECT_EQ(D(q->X), x0 + c.xs[i]);
                EXPECT_EQ(D(q->Y), k == 0 ? 40.0 : 240.0);
                EXPECT_EQ(D(q->TolX), 25.0);
                EXPECT_EQ(q->CupDef, b.pos.Config()->MarginDef());
            }
        }
        // A second generation for the same panel replaces the positions.
        b.pos.CalcCupPositions(p);
        EXPECT_EQ(list.GetCount(), static_cast<int>(2 * c.xs.size()));
    }
}

TEST(Positioner, ProgrammingErrorsAndUnusableConfigurations) {
    Bench b(kThreeConsoles);
    EXPECT_THROW(b.pos.GetResult(true, nullptr), EAssertionFailed);
    EXPECT_THROW(b.pos.AddCupPos(nullptr), EAssertionFailed);
    EXPECT_THROW(b.pos.CalcCupPositions(nullptr), EAssertionFailed);

    // Loading a file without tables must pass, as the constructor stands outside the expected
    // throws; the error is due only when a placement is asked for.
    Bench none("[Global]\nNewOptimizer=1\n", "NOTABLE.INI");
    TWorkPanel* p = none.Panel(1, 0, 0, 100, 100);
    none.Cup(p, 1, 50, 50);
    TStringList l;
    EXPECT_THROW(none.pos.GetResult(true, &l), EConsoleConfigError);
}

// Each panel gets two pairs, so eight panels give 32 positions. Panels above one another share
// their X, which leaves two columns for each of the two offsets on each of the two stops: eight
// columns of four.
TEST(Positioner, DemoMachineTwoTablesOfFourPanels) {
    ConsoleEnv env;
    TConsolePositioner pos;
    pos.LoadConfig(env.Path("Traversen.ini"), &env.DemoMachine());
    TConsoleConfig* cfg = pos.Config();
    // Stop S1 at X 0, S2 at X 3000 mirrored; four 400 x 500 panels on each.
    TTableEdge* s1 = pos.AddTableEdge(std::make_unique<TTableEdge>(false, 0, 0, false));
    TTableEdge* s2 = pos.AddTableEdge(std::make_unique<TTableEdge>(true, 3000, 0, false));
    int id = 0;
    for (TTableEdge* e : {s1, s2})
        for (double ox : {50.0, 500.0})
            for (double oy : {0.0, 650.0}) {
                TWorkPanel* p = pos.AddWorkPanel(std::make_unique<TWorkPanel>(++id, ox, oy, 400, 500));
                // Has to come before the positions are generated, since they take their table X
                // from the edge.
                p->Edge = e;
                pos.CalcCupPositions(p);
            }
    EXPECT_EQ(pos.Positions().GetCount(), 32);
    TStringList lines;
    ASSERT_EQ(pos.GetResult(true, &lines), 0);
    ASSERT_EQ(lines.Count(), 48);
    // Eight columns of four cups, each under its panels.
    int starred = 0;
    for (int i = 0; i < lines.Count(); ++i) starred += lines[i].back() == '*';
    // As many stars as positions: no cup serves two of them, and the other 16 cups are free.
    EXPECT_EQ(starred, 32);
    for (int i = 0; i < pos.Positions().GetCount(); ++i) {
        const TCupPosObj* q = pos.Positions().GetItem(i);
        ASSERT_NE(q->Cup(), nullptr);
        // In X a console may use the play, with 1.0 of slack in the check; in Y the cup must stand
        // exactly on the position.
        EXPECT_GE(D(q->Console()->Position), D(q->GetXLow()) - 1.0);
        EXPECT_LE(D(q->Console()->Position), D(q->GetXHigh()) + 1.0);
        EXPECT_EQ(D(q->Cup()->Position), D(q->Y));
    }
    EXPECT_TRUE(pos.Dropped().empty());
    (void)cfg;
}

}  // namespace
}  // namespace kv
