// The NC simulator: its base (C angles, frames, contours) and the block
// reader, on programs of a few lines.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/classes.h"
#include "machine/maschine.h"
#include "machine/simulate.h"

namespace kv {
namespace {

// A machine that simulates every line as a block, except those it claims
// ("CYC": handled, "BAD": cannot be read).
class BlockMachine : public TMachine {
public:
    BlockMachine() { SupportsLineSimulation = true; }
    // A result of 0 leaves the line to the simulator's own block reader, and -1 says the machine
    // has dealt with it, so no block is read. Both prefixes count only at the very start of the
    // line: "N10 CYC" would be read as an ordinary block.
    int SimulateLine(TAbstractSimulator* sim, const std::string& line) override {
        if (line.rfind("CYC", 0) == 0) return -1;
        if (line.rfind("BAD", 0) == 0) throw EConvertError("'x' is not a valid integer value");
        return 0;
    }
};

TStringList Program(const std::vector<const char*>& lines) {
    TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

// The tolerance of 1e-3 absorbs the rounding left by rotated frames and inch conversion.
void ExpectPoint(const TVektor& p, Extended x, Extended y, Extended z) {
    EXPECT_NEAR(static_cast<double>(p.x), static_cast<double>(x), 1e-3);
    EXPECT_NEAR(static_cast<double>(p.y), static_cast<double>(y), 1e-3);
    EXPECT_NEAR(static_cast<double>(p.z), static_cast<double>(z), 1e-3);
}

TEST(SimulatorBase, RelativeCAxisAngle) {
    TSimulator sim;
    // The result is the angle less the accumulated C angle, reduced by whole turns to -180..180,
    // with both ends kept as they are. From 10 to 200 the difference is 190, which becomes -170;
    // from 90 to 810 it is 720, two whole turns, so 0.
    const struct {
        Extended accu, angle, result;
    } kCases[] = {{0, 350, -10}, {0, -190, 170}, {0, 180, 180}, {0, -180, -180}, {90, 810, 0}, {10, 200, -170}};
    for (const auto& c : kCases) {
        sim.SetCAngle(c.accu);
        EXPECT_EQ(static_cast<double>(sim.RelativeCAxisAngle(c.angle)), static_cast<double>(c.result));
    }
}

TEST(SimulatorBase, FramesComposeNewestFirst) {
    TSimulator sim;
    sim.AddRot(TVektor{0, 0, 90});
    ExpectPoint(sim.ToFrame(TVektor{1, 0, 0}), 0, 1, 0);
    ExpectPoint(sim.FromFrame(TVektor{0, 1, 0}), 1, 0, 0);
    // A shift, then a rotation about the shifted origin.
    sim.SetTrans(TVektor{10, 0, 0});
    // The newest frame is applied first: 1,0,0 turns to 0,1,0 and is then shifted to 10,1,0. The
    // other order would give 0,11,0. SetTrans has also dropped the earlier rotation, which would
    // otherwise turn the point further.
    sim.AddRot(TVektor{0, 0, 90});
    ExpectPoint(sim.ToFrame(TVektor{1, 0, 0}), 10, 1, 0);
    ExpectPoint(sim.FromFrame(TVektor{10, 1, 0}), 1, 0, 0);
    sim.AddMirror();  // not simulated
    ExpectPoint(sim.ToFrame(TVektor{1, 0, 0}), 10, 1, 0);
    sim.Reset();
    ExpectPoint(sim.GetPosition(), 0, 0, 0);
    ExpectPoint(sim.ToFrame(TVektor{3, 4, 5}), 3, 4, 5);
}

TEST(SimulatorBase, ElementsGoIntoTheOpenContour) {
    TSimulator sim;
    sim.BeginContour();
    sim.AddLine(TVektor{10, 0, 0}, 1000, 0);
    sim.AddLine(TVektor{10, 10, 0}, 1000, 0);
    sim.EndContour();
    // Feed -1 is the value G0 moves carry, and the last argument is the C angle that CAngle
    // returns afterwards.
    sim.AddLine(TVektor{0, 0, 0}, -1, 30);
    ASSERT_EQ(sim.Elements().size(), 2u);
    auto* k = dynamic_cast<TKontur*>(sim.Elements()[0].get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Size(), 2);
    EXPECT_NE(dynamic_cast<TSimGerade*>(sim.Elements()[1].get()), nullptr);
    // Elements counts the contour as one entry, while AllElements lists its two lines singly, so 2
    // becomes 3.
    EXPECT_EQ(sim.AllElements().size(), 3u);
    ExpectPoint(sim.LastEnd(), 10, 10, 0);
    EXPECT_EQ(static_cast<double>(sim.CAngle()), 30.0);
}

// The pointers in els are borrowed from sim, which owns the elements, so they must not be used
// after sim is gone or has been rebuilt.
struct Built {
    TSimulator sim;
    std::vector<TElement*> els;
};

// A failed ASSERT leaves only this helper and not the calling test, which then goes on with els
// empty.
void Build(Built& b, TMachine& m, const TStringList& lines) {
    ASSERT_TRUE(b.sim.Build(&m, lines));
    b.els = b.sim.AllElements();
}

TEST(Simulator, StraightMovesUnitsAndDistanceModes) {
    BlockMachine m;
    // Only the last element of a program is compared. Modes carry over between blocks: G91 X10
    // after X100 ends at 110 and keeps F100. Without a motion word the block is a rapid with feed
    // -1, while G1 with no F word so far gives feed 0.
    const struct {
        const char* what;
        std::vector<const char*> lines;
        Extended x, y, z;
        int feed;
    } kCases[] = {
        {"feed move", {"N10 G1 X100 Y50 F3000"}, 100, 50, 0, 3000},
        {"incremental", {"G1 X100 F100", "G91 X10"}, 110, 0, 0, 100},
        {"inch", {"G70 X1"}, 25.4, 0, 0, -1},
        {"G17 is no motion", {"G17 G1 X10"}, 10, 0, 0, 0},
        {"G94 is ignored", {"G0 X5", "G94 X6"}, 6, 0, 0, -1},
        {"comment is no code", {"N10 G1 X10 ; Y99 Z-5 F1"}, 10, 0, 0, 0},
        {"cycle lines add nothing", {"G0 X7", "CYC(1,2) X99"}, 7, 0, 0, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Built b;
        Build(b, m, Program(c.lines));
        ASSERT_FALSE(b.els.empty());
        ExpectPoint(b.els.back()->P1, c.x, c.y, c.z);
        EXPECT_EQ(b.els.back()->Feed, c.feed);
    }
}

TEST(Simulator, ArcsByRadiusAndByCentre) {
    BlockMachine m;
    // Clockwise sweeps are negative. Two circles of radius 50 join 0,0 and 50,50: a positive CR
    // takes the quarter about 50,0, a negative one the three quarters about 0,50. In the helix the
    // end lies over the start, which is one full turn, and TURN=2 adds two more.
    const struct {
        const char* what;
        const char* block;
        Extended sweep;
        Extended cx, cy;
    } kCases[] = {
        {"short arc", "G2 X50 Y50 CR=50", -Pi05, 50, 0},
        {"long arc", "G2 X50 Y50 CR=-50", -Pi15, 0, 50},
        {"full circle", "G2 X0 Y0 I50 J0", -Pi2, 50, 0},
        {"counter-clockwise", "G3 X50 Y50 I0 J50", Pi05, 0, 50},
        {"helix turns", "G3 X0 Y0 Z-5 I10 J0 TURN=2", 3 * Pi2, 10, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Built b;
        Build(b, m, Program({c.block}));
        ASSERT_EQ(b.els.size(), 1u);
        auto* arc = dynamic_cast<TSimBogen*>(b.els[0]);
        ASSERT_NE(arc, nullptr);
        EXPECT_NEAR(static_cast<double>(arc->Phi), static_cast<double>(c.sweep), 1e-9);
        ExpectPoint(arc->PM, c.cx, c.cy, 0);
    }
}

TEST(Simulator, CAxisWords) {
    BlockMachine m;
    // dC is the signed way turned, not the target angle. From 10 to 350, DC goes back 20 degrees,
    // whereas AC turns the full 340.
    const struct {
        const char* what;
        std::vector<const char*> lines;
        Extended dC;
    } kCases[] = {
        {"direct short way", {"G0 C=DC(10)", "G0 C=DC(350)"}, -20},
        {"absolute", {"G0 C=DC(10)", "G0 C=AC(350)"}, 340},
        {"incremental", {"G0 C=IC(90)"}, 90},
        {"plain", {"G0 C=DC(10)", "G0 C45"}, 35},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Built b;
        Build(b, m, Program(c.lines));
        auto* rot = dynamic_cast<TRotElement*>(b.els.back());
        ASSERT_NE(rot, nullptr);
        EXPECT_NEAR(static_cast<double>(rot->DeltaCGrad), static_cast<double>(c.dC), 1e-9);
    }
}

TEST(Simulator, CompensationOpensContours) {
    BlockMachine m;
    Built b;
    Build(b, m, Program({"G41", "G1 X10 F100", "G0 G40 Z5", "G0 X20"}));
    // The G41 block opens a contour and carries code 1 though nothing moves.
    ASSERT_GE(b.sim.Elements().size(), 2u);
    auto* k = dynamic_cast<TKontur*>(b.sim.Elements()[0].get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Head()->Korrektur, 1);
    EXPECT_EQ(k->Size(), 3);  // G41, the line, and the G40 retract
    // Code 0 comes from G40. Its block still belongs to the contour, which closes only after it.
    EXPECT_EQ(k->Tail()->Korrektur, 0);
    // The rapid move after G40 is outside any contour.
    EXPECT_NE(dynamic_cast<TSimGerade*>(b.sim.Elements().back().get()), nullptr);
}

TEST(Simulator, FramesInBlocks) {
    BlockMachine m;
    Built b;
    Build(b, m, Program({"ATRANS X10", "G0 X1", "TRANS X5", "G0 X2", "ATRANS Y2", "G0 X3"}));
    // Six lines give three elements, because the frame blocks change the frame without adding a
    // move.
    ASSERT_EQ(b.els.size(), 3u);
    ExpectPoint(b.els[0]->P1, 11, 0, 0);  // ATRANS adds, TRANS replaces
    ExpectPoint(b.els[1]->P1, 7, 0, 0);
    // The block starts where the tool is, seen in the new frame (Y -2).
    ExpectPoint(b.els[2]->P1, 8, 0, 0);
}

TEST(Simulator, InchFactorOnlyForShifts) {
    BlockMachine m;
    Built b;
    // The one inch becomes 25.4 mm along X and is then turned onto Y. Were the angle scaled too,
    // it would be 2286 degrees and the point would lie elsewhere.
    Build(b, m, Program({"G70", "AROT Z90", "G0 X1"}));
    ASSERT_EQ(b.els.size(), 1u);
    ExpectPoint(b.els[0]->P1, 0, 25.4, 0);
}

TEST(Simulator, UnreadableLineIsMarkedAndTheRestBuilt) {
    BlockMachine m;
    Built b;
    // The machine's EConvertError must not escape Build, which still returns true and records the
    // line as a problem.
    Build(b, m, Program({"G0 X1", "BAD(1.5)", "G0 X2"}));
    ASSERT_EQ(b.sim.Problems().size(), 1u);
    EXPECT_EQ(b.sim.Problems()[0].Line, 2);
    ASSERT_EQ(b.els.size(), 2u);
    EXPECT_EQ(b.els[1]->LineNumber, 3);
    ExpectPoint(b.els[1]->P1, 2, 0, 0);
    EXPECT_EQ(b.sim.LastLine(), 3);
}

TEST(Simulator, BuildsOnlyForASimulatingMachine) {
    TMachine plain;
    TSimulator sim;
    EXPECT_FALSE(sim.Build(&plain, Program({"G0 X1"})));
    EXPECT_FALSE(sim.Build(nullptr, Program({"G0 X1"})));
    // Checked after both refusals: neither the plain machine nor the null one may leave elements
    // behind.
    EXPECT_TRUE(sim.Elements().empty());
}

}  // namespace
}  // namespace kv
