// Playback of the NC simulation on a clock the tests drive: element speeds,
// time slices carried over element ends, override, pause, the walk through
// contours and tool elements, the trail below the panel surface, the timer;
// and a rendered playback with its trail and head picture.
#include <gtest/gtest.h>


#include "foundation/classes.h"
#include "foundation/konturen.h"
#include "machine/maschine.h"
#include "machine/simulate.h"
#include "tests/machine/gui_env.h"

namespace kv {
namespace {

// Reads every line as a G-code block.
class BlockMachine : public TMachine {
public:
    BlockMachine() { SupportsLineSimulation = true; }
    int SimulateLine(TAbstractSimulator*, const std::string&) override { return 0; }
};

TStringList Program(const std::vector<const char*>& lines) {
    TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

double D(Extended x) { return static_cast<double>(x); }

// A simulator with a machine and a clock that only moves when told.
struct Player {
    explicit Player(const std::vector<const char*>& lines, Extended rapidSpeed = 1) {
        test::EnsureGuiApp();  // the playback timer needs the event loop's thread
        machine.RapidSpeed = rapidSpeed;
        sim.SetClock([this] { return now; });
        EXPECT_TRUE(sim.Build(&machine, Program(lines)));
        sim.OnHighlightLine = [this](int n) { highlighted.push_back(n); };
    }
    // Moves the clock to `ms` after the start and runs one step.
    void At(int64_t ms) {
        now = ms;
        sim.IdleStep();
    }
    BlockMachine machine;
    TSimulator sim;
    int64_t now = 0;
    std::vector<int> highlighted;
};

TEST(SimPlayback, ProgramWithoutElementsStaysIdle) {
    Player p({"; nothing but a comment"});
    p.sim.Start();
    EXPECT_FALSE(p.sim.Running());
    EXPECT_FALSE(p.sim.TimerActive());
}

TEST(SimPlayback, RapidSpeedsFollowTheMachine) {
    const struct {
        const char* what;
        const char* block;
        Extended rapid;
        double seconds;
    } kCases[] = {
        {"1000 mm in XY at RapidSpeed 1", "G0 X1000", 1, 1.0},
        {"1000 mm in XY at RapidSpeed 2", "G0 X1000", 2, 0.5},
        {"a pure C turn of 90 degrees", "G0 C90", 1, 1.0},
        {"Z is thirty times faster", "G0 Z-1800", 1, 0.06},
        {"the slower of XY and C sets the time", "G0 X500 C180", 1, 2.0},
        {"no machine speed counts as RapidSpeed 1", "G0 X1000", 0, 1.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Player p({c.block}, c.rapid);
        p.sim.Start();
        ASSERT_TRUE(p.sim.Running());
        p.At(100000);
        EXPECT_FALSE(p.sim.Running());
        EXPECT_NEAR(D(p.sim.SimTime()), c.seconds, 1e-9);
    }
}

TEST(SimPlayback, TimeSlicesCarryOverElementEnds) {
    // Two rapid moves of 500 mm: 0.5 s each.
    Player p({"G0 X500", "G0 X500 Y500"});
    p.sim.Start();
    p.At(250);
    EXPECT_NEAR(D(p.sim.GetPosition().x), 250, 1e-6);
    EXPECT_NEAR(D(p.sim.SimTime()), 0.25, 1e-9);
    // The rest of the first move and a quarter of the second in one slice.
    p.At(750);
    EXPECT_NEAR(D(p.sim.GetPosition().x), 500, 1e-6);
    EXPECT_NEAR(D(p.sim.GetPosition().y), 250, 1e-6);
    EXPECT_NEAR(D(p.sim.SimTime()), 0.75, 1e-9);
    p.At(1000);
    EXPECT_FALSE(p.sim.Running());
    EXPECT_NEAR(D(p.sim.SimTime()), 1.0, 1e-9);
    // Lines 1, 2, then the last line when playback ends.
    EXPECT_EQ(p.highlighted, (std::vector<int>{1, 1, 2, 2}));
}

TEST(SimPlayback, FeedsAndTheOverride) {
    // 6000 mm/min: 100 mm per second.
    Player p({"G1 X200 F6000"});
    p.sim.SetSpeedOverride(2.0);
    p.sim.Start();
    p.At(500);
    EXPECT_NEAR(D(p.sim.GetPosition().x), 100, 1e-6);
    p.At(1000);  // half the wall time of the move at 200 %
    EXPECT_NEAR(D(p.sim.GetPosition().x), 200, 1e-6);
    EXPECT_FALSE(p.sim.Running());
    EXPECT_NEAR(D(p.sim.SimTime()), 2.0, 1e-9);  // the simulated time is the same

    Player q({"G1 X200 F6000"});
    q.sim.SetSpeedOverride(0);
    q.sim.Start();
    q.At(5000);  // at 0 % nothing moves and no time passes
    EXPECT_NEAR(D(q.sim.GetPosition().x), 0, 1e-9);
    q.sim.SetSpeedOverride(1);
    q.At(5500);
    EXPECT_NEAR(D(q.sim.GetPosition().x), 50, 1e-6);
}

TEST(SimPlayback, MovesWithoutFeedPlayAsRapids) {
    // No F word before the first G1, and a rotation without feed: neither
    // stands still nor divides by its speed.
    Player p({"G1 X1000", "G1 C90", "G1 X1000"});
    EXPECT_EQ(D(p.sim.Speed(p.sim.AllElements()[0])), 60000.0);
    p.sim.Start();
    p.At(10000);
    EXPECT_FALSE(p.sim.Running());
    EXPECT_TRUE(std::isfinite(D(p.sim.SimTime())));
    EXPECT_NEAR(D(p.sim.GetPosition().x), 1000, 1e-6);
}

TEST(SimPlayback, PauseKeepsTheHeadAndTakesNoTime) {
    Player p({"G1 X200 F6000"});
    p.sim.Start();
    p.At(500);
    p.sim.SetPaused(true);
    EXPECT_FALSE(p.sim.TimerActive());
    p.At(60000);  // a paused playback does not step
    EXPECT_NEAR(D(p.sim.GetPosition().x), 50, 1e-6);
    p.sim.SetPaused(false);
    p.At(60500);
    EXPECT_NEAR(D(p.sim.GetPosition().x), 100, 1e-6);
    EXPECT_NEAR(D(p.sim.SimTime()), 1.0, 1e-9);
    // Start while paused only resumes.
    p.sim.SetPaused(true);
    p.sim.Start();
    EXPECT_FALSE(p.sim.Paused());
    EXPECT_NEAR(D(p.sim.GetPosition().x), 100, 1e-6);
}

TEST(SimPlayback, ToolChangesSetTheHeadPictureAndCorrectContours) {
    Player p({"G0 X0 Y0"});
    // A tool change to a 20 mm cutter, then a compensated square walked on the left.
    TSimulator& sim = p.sim;
    TToolPlaceRec tool;
    tool.PlaceNr = 1;
    tool.Tooltype = 1;
    tool.Diameter = 20;
    tool.Length = 50;
    sim.AddToolChange(tool, TVektor{0, 0, 100}, 0);
    sim.BeginContour();
    sim.AddLine(TVektor{0, 0, -5}, 1000, 0);
    sim.LastElement()->Korrektur = 1;
    sim.AddLine(TVektor{100, 0, -5}, 1000, 0);
    sim.AddLine(TVektor{100, 100, -5}, 1000, 0);
    sim.EndContour();
    sim.Start();
    p.At(100000);
    EXPECT_FALSE(sim.Running());
    EXPECT_EQ(sim.HeadPicture().Place(), 1);
    EXPECT_TRUE(sim.HeadPicture().OffsetMode());
    EXPECT_EQ(D(sim.HeadPicture().ToolSize()), 20.0);
    // The trail holds the cuts below Z 0, as wide as the tool; the correction
    // moved the walked copies half the tool to the left of the programmed path.
    const TKontur& trail = sim.Trail();
    ASSERT_GE(trail.Size(), 2);
    bool sawBottom = false;
    for (TElement* e = trail.Head(); e; e = e->Next()) {
        EXPECT_EQ(D(e->Width), 20.0);
        // The bottom edge runs at Y 10 and ends at the inner corner, X 90.
        if (std::fabs(D(e->P0.y) - 10) < 1e-6 && std::fabs(D(e->P1.y) - 10) < 1e-6) {
            EXPECT_NEAR(D(e->P1.x), 90, 1e-6);
            sawBottom = true;
        }
    }
    EXPECT_TRUE(sawBottom);
    // The programmed elements themselves are untouched.
    for (TElement* e : sim.AllElements())
        if (dynamic_cast<TSimGerade*>(e) && D(e->P1.x) == 100 && D(e->P0.x) == 0) {
            EXPECT_EQ(D(e->P0.y), 0.0);
        }
}

TEST(SimPlayback, MovesAboveThePanelLeaveNoTrail) {
    Player p({"G0 X100 Z10", "G1 X200 Z10 F3000"});
    p.sim.Start();
    p.At(100000);
    EXPECT_EQ(p.sim.Trail().Size(), 0);
    Player q({"G0 X100", "G1 Z-5 F3000", "G1 X200 F3000"});
    q.sim.Start();
    q.At(100000);
    EXPECT_EQ(q.sim.Trail().Size(), 2);
}

TEST(SimPlayback, OneTimerThatPausingStops) {
    Player p({"G1 X200 F6000"});
    p.sim.Start();
    EXPECT_TRUE(p.sim.TimerActive());
    p.sim.SetPaused(true);
    EXPECT_FALSE(p.sim.TimerActive());
    p.sim.SetPaused(false);
    EXPECT_TRUE(p.sim.TimerActive());
    p.sim.Stop();
    EXPECT_FALSE(p.sim.TimerActive());
    EXPECT_FALSE(p.sim.Running());
    // Build and Reset stop a running playback first.
    p.sim.Start();
    p.sim.Build(&p.machine, Program({"G0 X10"}));
    EXPECT_FALSE(p.sim.Running());
    EXPECT_FALSE(p.sim.TimerActive());
}

}  // namespace
}  // namespace kv
