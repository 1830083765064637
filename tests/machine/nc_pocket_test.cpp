// Circular and rectangular pockets: the tool paths, checked against the pocket
// by tools/check_pockets.py (shapely) on the points written here, and the
// pocket's tool checks, infeed and preselection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "foundation/classes.h"
#include "machine/nc_pocket.h"
#include "tests/machine/path_recorder.h"

namespace kv {
namespace {

using test::TPathRecorder;

// One row carries a pocket through the whole comparison: MakePocket builds the operation and its
// tool from it, CaseLine describes it for the shapely check, and the name finds the stored points
// and the verdict. A circle leaves h, corner and angle at 0. The name is a file name and also the
// first word of a space-separated line, so it must be unique and hold no spaces.
struct PocketCase {
    const char* name;
    bool rect;
    Extended r;  // circle: radius; rectangle: width
    Extended h;  // rectangle: height
    Extended corner;
    Extended dia;
    Extended stepover;
    bool pocketCorrect;
    bool dirFlag;
    bool clear;  // pocket switch
    Extended depth;
    int passes;
    Extended angle;  // rectangle rotation, radians
    const char* expect;  // what the shapely check asks: clear (covers), ring (band at the wall), inside
};

// Other tests take rows by index: 5 is the small ring, 8 the plunge, 9 the 100 x 60 clearing and
// 15 the slot. Add new rows at the end, because one inserted earlier would silently give those
// tests another pocket.
const PocketCase kPockets[] = {
    {"kt_clear_r30_d10", false, 30, 0, 0, 10, 6, false, false, true, 10, 2, 0, "clear"},
    {"kt_clear_r30_d10_cw", false, 30, 0, 0, 10, 6, false, true, true, 10, 2, 0, "clear"},
    {"kt_clear_r30_d10_pc", false, 30, 0, 0, 10, 6, true, false, true, 10, 2, 0, "clear"},
    {"kt_clear_r47_d8_nostep", false, 47, 0, 0, 8, 0, true, true, true, 12, 3, 0, "clear"},
    {"kt_clear_r6_d8", false, 6, 0, 0, 8, 5, true, false, true, 5, 1, 0, "clear"},
    {"kt_ring_r10_d8", false, 10, 0, 0, 8, 0, false, false, false, 10, 1, 0, "ring"},
    {"kt_ring_r10_d8_pc", false, 10, 0, 0, 8, 0, true, true, false, 10, 3, 0, "ring"},
    {"kt_ring_r80_d10_pc", false, 80, 0, 0, 10, 0, true, false, false, 6, 1, 0, "ring"},
    {"kt_plunge_r4_d8", false, 4, 0, 0, 8, 0, false, false, false, 10, 2, 0, "clear"},
    {"rt_clear_100x60_d10", true, 100, 60, 0, 10, 6, false, false, true, 10, 2, 0, "clear"},
    {"rt_clear_100x60_d10_pc", true, 100, 60, 8, 10, 6, true, false, true, 10, 2, 0, "clear"},
    {"rt_clear_60x100_d10_pc_cw", true, 60, 100, 8, 10, 6, true, true, true, 10, 1, 0.3L, "clear"},
    {"rt_clear_150x40_d8_pc", true, 150, 40, 0, 8, 0, true, false, true, 8, 2, 0, "clear"},
    {"rt_frame_100x60_d10", true, 100, 60, 0, 10, 0, false, false, false, 10, 2, 0, "ring"},
    {"rt_frame_100x60_d10_cw", true, 100, 60, 12, 10, 0, false, true, false, 10, 1, 0.5L, "ring"},
    {"rt_slot_20x8_d8", true, 20, 8, 0, 8, 0, false, false, false, 10, 3, 0, "clear"},
};

std::string DataDir() { return std::string(KV_TEST_DATA) + "/pockets"; }

// The points of every path: "P" opens a path, then "x y side depth" lines.
std::string PointsText(const TPathRecorder& m) {
    // The text is compared with the stored file character by character, so a change of number
    // format or separators makes the stored points differ even when the path is the same.
    std::ostringstream s;
    for (const auto& path : m.Paths) {
        s << "P\n";
        for (const auto& p : path)
            s << TPathRecorder::N(p.x) << " " << TPathRecorder::N(p.y) << " " << p.side << " "
              << TPathRecorder::N(p.depth) << "\n";
    }
    return s.str();
}

// Builds the operation and also writes the tool and the correction switches into the recorder, so
// DoWrite has to be given the same recorder. The operation comes back with its tool position
// already chosen.
std::unique_ptr<TNC_Obj> MakePocket(const PocketCase& c, TPathRecorder& m) {
    m.ToolRec.Diameter = c.dia;
    m.ToolRec.Raeumbreite = c.stepover;
    m.ToolRec.Security = TVektor{2, 0, 5};
    m.UsePocketCorrect = c.pocketCorrect;
    m.UseCorrection = true;
    // CaseLine repeats this centre as the literal 300 200; if only one of them changes, the
    // shapely check looks for the pocket in the wrong place.
    const TVektor centre{300, 200, 0};
    std::unique_ptr<TNC_Obj> op;
    if (!c.rect) {
        auto kt = std::make_unique<TNC_KT>();
        kt->Init(centre, 0, c.depth, c.r, 0, 0);
        kt->PocketSwitch = c.clear;
        kt->DirFlag = c.dirFlag;
        // The pocket switches are set through the concrete type before the move, since afterwards
        // only the base pointer is left.
        op = std::move(kt);
    } else {
        auto rt = std::make_unique<TNC_RT>();
        // CalcRTasche takes half sizes while Width and Height take full ones: a 100 x 60 pocket
        // passes 50 and 30 here.
        rt->Init(centre, CalcRTasche(centre, c.r / 2, c.h / 2, c.angle), c.depth, 0, 0);
        rt->Width = c.r;
        rt->Height = c.h;
        rt->RotationAngle = c.angle;
        rt->CornerRadius = c.corner;
        rt->PocketSwitch = c.clear;
        rt->DirFlag = c.dirFlag;
        op = std::move(rt);
    }
    op->SetSide(0);
    op->PassCount = c.passes;
    TRefList none;
    op->Prepare(none);
    // StartPoint and EndPoint are read at this moment, so the position can only be made once Init
    // and Prepare have run.
    auto* p = op->NewToolPos(1, 1, op->StartPoint, op->EndPoint, 0, 0);
    op->AddToolPos(p);
    op->ChooseToolPos(p);
    return op;
}

// The fields are name, shape, centre, r, h, corner, angle, cutter radius and expectation. The
// cutter goes out as a radius, so a diameter of 10 is written as 5.
std::string CaseLine(const PocketCase& c) {
    return std::string(c.name) + " " + (c.rect ? "rect" : "circle") + " 300 200 " + TPathRecorder::N(c.r) + " " +
           TPathRecorder::N(c.h) + " " + TPathRecorder::N(c.corner) + " " + TPathRecorder::N(c.angle) + " " +
           TPathRecorder::N(c.dia / 2) + " " + c.expect;
}

// KV_WRITE_POCKETS=1 writes the points and the case list for the shapely check
// instead of comparing with them; then run tools/check_pockets.py.
TEST(Pockets, PathsMatchTheShapelyCheckedPoints) {
    // Only the presence of the variable counts; KV_WRITE_POCKETS=0 also switches to writing.
    const bool write = std::getenv("KV_WRITE_POCKETS") != nullptr;
    std::string cases;
    std::map<std::string, std::string> verdicts;
    if (!write) {
        std::string text;
        ASSERT_TRUE(ReadExistingFile(DataDir() + "/shapely.txt", text, -1)) << "run tools/check_pockets.py";
        std::istringstream in(text);
        std::string line;
        // Blank lines and # lines are skipped, and the text before the first space becomes the
        // key. If a name occurs twice, the later line wins.
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') verdicts[line.substr(0, line.find(' '))] = line;
    }
    for (const PocketCase& c : kPockets) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case keeps the paths of earlier pockets out of this one's
        // points.
        TPathRecorder m;
        auto op = MakePocket(c, m);
        op->DoWrite(m);
        const std::string points = PointsText(m);
        const std::string file = DataDir() + "/" + c.name + ".pts";
        cases += CaseLine(c) + "\n";
        if (write) {
            std::filesystem::create_directories(DataDir());
            WriteFileAtomic(file, points);
            continue;
        }
        std::string stored;
        // A missing file ends the whole test here, whereas a changed path below is only noted and
        // the remaining cases still run.
        ASSERT_TRUE(ReadExistingFile(file, stored, -1)) << file;
        EXPECT_EQ(points, stored) << "the path changed: write the points again and rerun the shapely check";
        // Asked with count first, because operator[] would quietly insert an empty verdict for an
        // unknown name.
        ASSERT_TRUE(verdicts.count(c.name)) << "no shapely verdict";
        EXPECT_NE(verdicts[c.name].find(" ok"), std::string::npos) << verdicts[c.name];
    }
    if (write) WriteFileAtomic(DataDir() + "/cases.txt", cases);
}

// Total 10 with an infeed of 4: 4, 8, 10; a pass count divides the depth.
TEST(Pockets, InfeedPasses) {
    struct Row {
        const char* what;
        int passCount;
        Extended passDepth, toolInfeed, total;
        std::vector<Extended> depths;
    };
    // The rows fix the precedence: a pass count of 3 splits 9 into 3, 6, 9 and overrides the
    // tool's 4, while a pass depth of 2.5 wins over 4 because it is smaller. With no infeed the
    // full depth is one pass, and an exact multiple such as 10 by 5 adds no empty pass at the end.
    const Row rows[] = {
        {"tool infeed 4", 0, 0, 4, 10, {4, 8, 10}},
        {"pass count 3", 3, 0, 4, 9, {3, 6, 9}},
        {"smaller pass depth", 0, 2.5L, 4, 5, {2.5L, 5}},
        {"no infeed at all", 0, 0, 0, 7, {7}},
        {"exact multiple", 0, 0, 5, 10, {5, 10}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TNC_KT op;
        op.PassCount = r.passCount;
        op.PassDepth = r.passDepth;
        TPocketInfeed f = TPocketInfeed::Of(op, r.total, r.toolInfeed);
        std::vector<Extended> got;
        // The infeed starts above the first pass, so NextPass has to run before Current is a depth
        // to cut.
        while (!f.LastReached()) {
            f.NextPass();
            got.push_back(f.Current);
        }
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(got.size(), r.depths.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.depths[i], 1e-9);
    }
}

TEST(Pockets, RingEnteredByAHalfTurnAtTheWall) {
    TPathRecorder m;
    auto op = MakePocket(kPockets[5], m);  // R 10, cutter 8, no pocket correction
    op->DoWrite(m);
    ASSERT_GE(m.Calls.size(), 2u);
    // Ring at r = 10 (the control corrects the radius), entered from r - |b| with
    // b = min(r + s, max(safety X 2, 1) + 2 s) = 10: a half turn of diameter 10,
    // with no C angle (the C axis stays where the start put it).
    EXPECT_EQ(m.Calls[0], "S 100.0000 1 300.0000 200.0000 0.0000 0.0000 10.0000");
    // With r = 10 and s = 4, b is min(14, 2 + 8) = 10. The turn therefore begins at x = 310 - 10 =
    // 300, circles about 305 and meets the ring at 310, at the full depth of the single pass.
    EXPECT_EQ(m.Calls[1], "A ccw 0 310.0000 200.0000 10.0000 u 305.0000 200.0000 10.0000 -1 100.0000 f0");
}

TEST(Pockets, PlungedOncePerPassWhenTheCutterFillsIt) {
    TPathRecorder m;
    // Radius 4 with an 8 mm cutter leaves the centre no room to travel, so the path is only up and
    // down. Two passes over depth 10 go to 5 and 10, each followed by a return to 0.
    auto op = MakePocket(kPockets[8], m);
    op->DoWrite(m);
    const std::vector<std::string> want = {
        "S 100.0000 0 300.0000 200.0000 0.0000 0.0000 0.0000",
        "L -1 100.0000 300.0000 200.0000 5.0000 0.0000",
        "L -1 100.0000 300.0000 200.0000 0.0000 0.0000",
        "L -1 100.0000 300.0000 200.0000 10.0000 0.0000",
        "L -1 100.0000 300.0000 200.0000 0.0000 0.0000",
        "E 2 0 300.0000 200.0000 0.0000",
    };
    // The whole list is compared, so an extra or reordered call fails as well.
    EXPECT_EQ(m.Calls, want);
}

TEST(Pockets, SlotAlongTheLongerSide) {
    TPathRecorder m;
    auto op = MakePocket(kPockets[15], m);  // 20 x 8, cutter 8, three passes
    op->DoWrite(m);
    std::string text = m.Text();
    // Moves between x = 294 and 306 only, at y = 200.
    EXPECT_NE(text.find("L -1 100.0000 294.0000 200.0000 3.3333"), std::string::npos) << text;
    // The cutter centre can travel (20 - 8) / 2 = 6 to either side of x = 300, which gives 294 and
    // 306. Three passes divide depth 10 into steps of 3.3333, the last one ending at 10.
    EXPECT_NE(text.find("L -1 100.0000 306.0000 200.0000 10.0000"), std::string::npos) << text;
    // Arc calls are recorded with a leading "A ", so its absence shows that the slot is cut with
    // straight moves alone.
    EXPECT_EQ(text.find("A "), std::string::npos);
}

TEST(Pockets, HigherThanWideTurnsItsFrame) {
    TPathRecorder m;
    PocketCase c = kPockets[9];
    c.r = 40;
    c.h = 8;
    auto wide = MakePocket(c, m);
    // The first operation already holds its own copies of the sizes, so swapping them here affects
    // only the second.
    std::swap(c.r, c.h);
    TPathRecorder n;
    auto high = MakePocket(c, n);
    wide->DoWrite(m);
    high->DoWrite(n);
    // The same slot, turned a quarter: x and y of the high one are y and x of the wide one.
    ASSERT_EQ(m.Paths.size(), n.Paths.size());
    ASSERT_EQ(m.Paths[0].size(), n.Paths[0].size());
    // A quarter turn to the left maps an offset (dx, dy) from the centre to (-dy, dx): a point 10
    // to the right of the centre in the wide pocket must lie 10 above it in the high one.
    for (size_t i = 0; i < m.Paths[0].size(); ++i) {
        EXPECT_NEAR(n.Paths[0][i].x - 300, -(m.Paths[0][i].y - 200), 1e-9);
        EXPECT_NEAR(n.Paths[0][i].y - 200, m.Paths[0][i].x - 300, 1e-9);
    }
}

TEST(Pockets, WithoutCorrectionTheRadiusShrinksByTheCutter) {
    TPathRecorder m;
    m.ToolRec.Diameter = 6;
    m.UseCorrection = false;
    TNC_KT kt;
    kt.Init(TVektor{0, 0, 0}, 0, 5, 10, 0, 0);
    auto* p = kt.NewToolPos(1, 1, kt.StartPoint, kt.EndPoint, 0, 0);
    kt.AddToolPos(p);
    kt.ChooseToolPos(p);
    kt.PreselectTool(m);
    // PreselectTool changes the operation's own Radius: 10 less half the cutter diameter, 6 / 2,
    // is 7.
    EXPECT_NEAR(kt.Radius, 7, 1e-12);
}

TEST(Pockets, MovingARectangleMovesCentreAndCorners) {
    TNC_RT rt;
    rt.Init(TVektor{10, 10, 0}, CalcRTasche(TVektor{10, 10, 0}, 10, 5, 0), 5, 0, 0);
    rt.MoveDelta(TVektor{5, -2, 1});
    EXPECT_NEAR(rt.Centre.x, 15, 1e-12);
    EXPECT_NEAR(rt.Centre.y, 8, 1e-12);
    EXPECT_NEAR(rt.Centre.z, 1, 1e-12);
    // The expected corners are computed anew about the moved centre, so corners left behind by
    // MoveDelta would show. Their z is not compared.
    const auto moved = CalcRTasche(TVektor{15, 8, 0}, 10, 5, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rt.Corners[i].x, moved[i].x, 1e-12);
        EXPECT_NEAR(rt.Corners[i].y, moved[i].y, 1e-12);
    }
}

TEST(Pockets, ToolChecksBySize) {
    struct Row {
        const char* what;
        bool rect;
        int32_t kind;
        Extended toolDia, asked;
        int32_t toolNumber;
        bool fits;
        int32_t score;
    };
    // The circle below is 20 wide and the rectangle 40 x 10. A drill has to match the circle
    // exactly, while a cutter only has to fit, in the rectangle within the shorter side. An asked
    // size that differs scores 1 in either case, but the tool is accepted only if the operation
    // names a tool number.
    const Row rows[] = {
        {"drill as wide as the circle", false, 0, 20, 0, 0, true, 0},
        {"drill narrower than the circle", false, 0, 12, 0, 0, false, 0},
        {"cutter too wide", false, 1, 22, 0, 0, false, 0},
        {"cutter, nothing asked", false, 1, 8, 0, 0, true, 0},
        {"cutter of the asked size", false, 1, 8, 8, 0, true, 0},
        {"cutter of another size, no tool number", false, 1, 8, 10, 0, false, 1},
        {"cutter of another size, tool number", false, 1, 8, 10, 3, true, 1},
        {"saw blade", false, 2, 8, 0, 0, false, 0},
        {"rectangle: cutter fits", true, 1, 8, 0, 0, true, 0},
        {"rectangle: cutter wider than the pocket", true, 1, 12, 0, 0, false, 0},
        {"rectangle: drill", true, 0, 8, 0, 0, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TPathRecorder m;
        m.ToolRec.Tooltype = r.kind;
        m.ToolRec.Diameter = r.toolDia;
        m.SelectTool(1, 0);
        std::unique_ptr<TNC_Obj> op;
        if (r.rect) {
            auto rt = std::make_unique<TNC_RT>();
            rt->Width = 40;
            rt->Height = 10;
            op = std::move(rt);
        } else {
            auto kt = std::make_unique<TNC_KT>();
            kt->Radius = 10;
            op = std::move(kt);
        }
        op->Diameter = r.asked;
        op->ToolNumber = r.toolNumber;
        // Starts at 0, so the rows expecting 0 show that a tool was not marked down, even where it
        // is refused.
        int32_t score = 0;
        EXPECT_EQ(op->MatchDiameter(m, score), r.fits);
        EXPECT_EQ(score, r.score);
    }
}

}  // namespace
}  // namespace kv
