// The NC generator draw target: records become operations and contour
// elements, contours nest, and Generate runs the pipeline into a saved program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include "machine/nc_contour.h"
#include "machine/nc_data.h"
#include "machine/nc_pocket.h"
#include "machine/simulate.h"
#include "machine/txncgen.h"
#include "tests/machine/nc_count.h"
#include "tests/machine/post_env.h"
#include "tests/machine/records_env.h"

namespace kv {
namespace {

using test::ContourBegin;
using test::Line;
using test::Panel;
using test::Rec;

std::vector<TNC_Obj*> Ops(TNC_WP& wp) {
    std::vector<TNC_Obj*> v;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) v.push_back(op);
    return v;
}

TEST(FaceOfNormal, ExactTableEntriesOnly) {
    for (int f = 0; f < 6; ++f) EXPECT_EQ(FaceOfNormal(GetSideVektor(f)), f);
    EXPECT_EQ(FaceOfNormal(TVektor{}), 0);
    EXPECT_EQ(FaceOfNormal(TVektor{1, 0, 1e-9L}), 0) << "not exactly a face normal";
}

TEST(TxNcGen, RecordsBecomeOperations) {
    TxNcGen g;
    TxParRec before = Rec(rtCup);
    before.P1 = TVektor{1, 2, 0};
    g.Put(before);
    g.Put(Panel());
    TxParRec through = Rec(rtDrilling, 5);
    through.Through = 1;
    through.Diameter = 8;
    through.Depth = 19;
    through.Cycle = 3;
    g.Put(through);
    TxParRec side = Rec(rtDrilling, 3);
    side.Angle = 15;
    side.Depth = 30;
    side.P1 = TVektor{600, 50, 9};
    g.Put(side);
    TxParRec odd = Rec(rtDrilling);
    odd.Normal = TVektor{0, 0, 0.999L};
    g.Put(odd);
    g.Put(Rec(rtGroove));
    g.Put(Rec(rtCircPocket));
    g.Put(Rec(rtRectPocket));
    TxParRec text = Rec(rtDinText);
    TStringList lines;
    lines.Add("G1 X%X");
    text.Lines = &lines;
    g.Put(text);
    lines.Add("changed afterwards");
    g.Put(Rec(rtProbe));
    g.Put(Rec(rtNone));
    g.Put(Rec(rtThreeValues));

    auto ops = Ops(g.Program());
    ASSERT_EQ(ops.size(), 9u);
    EXPECT_NE(dynamic_cast<TNC_Sauger*>(ops[0]), nullptr);
    EXPECT_EQ(ops[0]->WorkpieceIndex, -1) << "before the first panel record";
    auto* db = dynamic_cast<TNC_DB*>(ops[1]);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->Face, 5);
    EXPECT_EQ(db->Cycle, 3);
    EXPECT_EQ(db->WorkpieceIndex, 0);
    auto* hb = dynamic_cast<TNC_HB*>(ops[2]);
    ASSERT_NE(hb, nullptr);
    EXPECT_NEAR(hb->Angle * PiGrad, 180 + 15, 1e-9) << "face 3 is +X: 180 degrees plus the item's turn";
    EXPECT_EQ(ops[3]->Face, 0);
    EXPECT_NE(dynamic_cast<TNC_NT*>(ops[4]), nullptr);
    EXPECT_NE(dynamic_cast<TNC_KT*>(ops[5]), nullptr);
    EXPECT_NE(dynamic_cast<TNC_RT*>(ops[6]), nullptr);
    auto* txt = dynamic_cast<TNC_Txt*>(ops[7]);
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(txt->Lines, std::vector<std::string>{"G1 X%X"});
    EXPECT_NE(dynamic_cast<TNC_Tast*>(ops[8]), nullptr);
    EXPECT_EQ(g.Size(), 12) << "every record is stored";
    // The stored records replay in order, with their own copy of the lines.
    TxParRec r;
    int n = 0;
    while (g.GetNext(r)) {
        ++n;
        if (r.RecType == rtDinText) {
            EXPECT_EQ(r.Lines->Count(), 1);
        }
    }
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(g.HasWorkpiece);
    EXPECT_EQ(g.WorkpieceSizeX, 600);
}

// A record type the generator has no function for is stored and adds nothing,
// however far outside the known numbers it lies.
TEST(TxNcGen, UnknownRecordTypesAddNothing) {
    for (int32_t type : {0, -1, 14, 17, 18, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(type);
        TxNcGen g;
        g.Put(Panel());
        TxParRec r = Rec(rtCup);
        r.RecType = type;
        EXPECT_TRUE(g.Put(r));
        EXPECT_TRUE(Ops(g.Program()).empty());
        EXPECT_EQ(g.Program().WorkpieceCount(), 1);
        EXPECT_EQ(g.Size(), 2);
    }
}

// Face 3's angle from GradFromFace is 180 degrees; that table is the geometry layer's.
TEST(TxNcGen, ContoursTakeTheElementsThatFollowThem) {
    TxNcGen g;
    g.Put(Panel());
    // 7, 8, 8, 13, 8: two lines in the contour, the last one loose.
    g.Put(ContourBegin(TVektor{0, 0, 0}, 1));
    g.Put(Line({0, 0, 0}, {10, 0, 0}, 5));
    g.Put(Line({10, 0, 0}, {10, 10, 0}, 5));
    g.Put(Rec(rtContourEnd));
    g.Put(Line({20, 0, 0}, {30, 0, 0}, 5));
    // 7 (A), 7 (B), 8, 13, 8, 13: the first line is B's, the second A's.
    g.Put(ContourBegin(TVektor{100, 0, 0}, 2));
    g.Put(ContourBegin(TVektor{200, 0, 0}, 3));
    g.Put(Line({200, 0, 0}, {210, 0, 0}, 5));
    g.Put(Rec(rtContourEnd));
    g.Put(Line({100, 0, 0}, {110, 0, 0}, 5));
    g.Put(Rec(rtContourEnd));
    EXPECT_EQ(g.OpenContour(), nullptr);
    g.Put(Rec(rtContourEnd));  // nothing open: stays so
    EXPECT_EQ(g.OpenContour(), nullptr);

    auto ops = Ops(g.Program());
    ASSERT_EQ(ops.size(), 3u);
    auto* first = static_cast<TNC_KN*>(ops[0]);
    auto* a = static_cast<TNC_KN*>(ops[1]);
    auto* b = static_cast<TNC_KN*>(ops[2]);
    EXPECT_EQ(first->Count(), 2);
    EXPECT_EQ(g.Program().LooseElements.Size(), 1);
    ASSERT_EQ(a->Count(), 1);
    ASSERT_EQ(b->Count(), 1);
    EXPECT_EQ(a->First()->StartPoint.x, 100);
    EXPECT_EQ(b->First()->StartPoint.x, 200);
}

TEST(TxNcGen, EdgeModeLastsBeyondClear) {
    TxNcGen g;
    TxParRec edge = Rec(rtEdgeMode);
    const double block[5] = {1, 2, 3, 30, 5};
    std::memcpy(edge.EdgeBlock.data(), block, sizeof block);
    g.Put(edge);
    g.Clear();
    g.Put(Panel());
    g.Put(ContourBegin(TVektor{}, 1));
    auto* k = dynamic_cast<TNC_Kante*>(g.Program().FirstOp());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->MaxJointAngle(), 30);
}

TEST(TxNcGen, RecordsWithoutNumbersAreReported) {
    TxNcGen g;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    g.OnError = [&](int32_t r, int32_t s, int32_t c) { reports.emplace_back(r, s, c); };
    TxParRec r = Rec(rtDrilling);
    r.ItemId = 9;
    r.SubIndex = 2;
    r.Depth = std::nan("");
    g.Put(r);
    EXPECT_EQ(g.Program().FirstOp(), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_tuple(9, 2, kFailBadData));
}

class Generation : public ::testing::Test {
protected:
    test::PostEnv e;
    std::unique_ptr<TBase840D> m = e.Machine();

    // The golden rectangle: 200 x 100 at (50, 50), an arc lead-in, G41, depth 10 in three passes.
    void PutRectangle(TxNcGen& g) {
        g.Put(Panel());
        for (const TxParRec& r : test::Rectangle(TVektor{50, 50, 0}, 200, 100, 10, 3, 11)) g.Put(r);
    }
};

TEST_F(Generation, RectangleGolden) {
    TxNcGen g;
    PutRectangle(g);
    g.SetProgramName("RECT");
    ASSERT_TRUE(g.Generate(m.get()));
    std::string golden;
    ASSERT_TRUE(ReadExistingFile(std::string(KV_TEST_DATA) + "/ncgen/rect_leadin.mpf", golden, -1));
    std::string saved;
    ASSERT_TRUE(ReadExistingFile(e.env.Path("nc/RECT.MPF"), saved, -1));
    EXPECT_EQ(saved, golden);
    EXPECT_EQ(m->Panel().TableWorkpieceCount(), 0) << "the table is emptied after the generation";
    EXPECT_FALSE(m->ProgressHook()) << "the machine's own hook (none) is back";
}

TEST_F(Generation, WithoutAPanelRecordNothingIsBound) {
    TxNcGen g;
    TxParRec d = Rec(rtDrilling);
    d.Diameter = 8;
    d.Depth = 10;
    g.Put(d);
    g.SetProgramName("NOPANEL");
    EXPECT_THROW(g.Generate(m.get()), ENcError);
    EXPECT_FALSE(std::filesystem::exists(e.env.Path("nc/NOPANEL.MPF")));
}

// A drilling that cancels the generation at one stage of the pipeline.
class CancelProbe : public TNC_VB {
public:
    CancelProbe(TxNcGen& g, std::string stage) : g_(g), stage_(std::move(stage)) {}
    void Prepare(TRefList& loose) override {
        Hit("prepare");
        TNC_VB::Prepare(loose);
    }
    void CollectToolPositions(TMachine* m) override {
        Hit("check");
        TNC_VB::CollectToolPositions(m);
    }
    void PreselectTool(TMachine& m) override {
        Hit("preselect");
        TNC_VB::PreselectTool(m);
    }
    void WriteTo(TMachine& m) override {
        Hit("emit");
        TNC_VB::WriteTo(m);
    }

private:
    void Hit(const char* stage) {
        if (stage_ == stage) g_.Cancel();
    }
    TxNcGen& g_;
    std::string stage_;
};

// The 840D machine that cancels when sequencing asks for its first move time.
class CancellingMaster : public TMaster {
public:
    std::function<void()> OnMoveTime;
    Extended MoveTime(Extended d) const override {
        if (OnMoveTime) OnMoveTime();
        return TMaster::MoveTime(d);
    }
};

TEST_F(Generation, CancelledWritesNoFile) {
    for (const char* stage : {"before", "prepare", "check", "preselect", "sequence", "emit"}) {
        SCOPED_TRACE(stage);
        auto cm = e.Machine({}, [] { return std::make_unique<CancellingMaster>(); });
        auto* machine = static_cast<CancellingMaster*>(cm.get());
        TxNcGen g;
        PutRectangle(g);
        for (int i = 0; i < 5; ++i) {
            TxParRec d = Rec(rtDrilling);
            d.P1 = TVektor{400.0 + 20 * i, 300, 0};
            d.Diameter = 8;
            d.Depth = 10;
            g.Put(d);
        }
        auto* probe = new CancelProbe(g, stage);
        probe->Init(TVektor{500, 350, 0}, 0, 0, 8, 10);
        probe->WorkpieceIndex = 0;
        g.Program().AddOp(probe);
        if (std::string(stage) == "before") g.Cancel();
        if (std::string(stage) == "sequence") machine->OnMoveTime = [&] { g.Cancel(); };
        const std::string name = std::string("CANCEL_") + stage;
        g.SetProgramName(name);
        EXPECT_FALSE(g.Generate(machine));
        EXPECT_FALSE(std::filesystem::exists(e.env.Path("nc/" + name + ".MPF")));
        if (std::string(stage) != "emit") {
            EXPECT_EQ(machine->Lines().Count(), 0) << "nothing was written";
        }
    }
}

// ---------------------------------------------------------------- every hole written

// The demo machine's cycles: tool changes, faces, drillings and spindle
// selections are calls.
const char* const kDemoCycles =
    "PROGRAMMEDSTOP=M00\r\nCHANGETOOLPOS=TOOLCHANGE\r\nSETFACE=SETFACE\r\nBORINGVER=BORING\r\n"
    "SETDRILLS=SETDRILLS\r\nLASER=LASER\r\n";

struct Hole {
    double x, y, diameter;
};

TxParRec HoleRec(const Hole& h, int32_t item, int32_t sub = 0) {
    TxParRec d = Rec(rtDrilling);
    d.ItemId = item;
    d.SubIndex = sub;
    d.P1 = TVektor{h.x, h.y, 0};
    d.Diameter = h.diameter;
    d.Depth = 12;
    return d;
}

// The panel and the holes generated into a saved program; the failures
// reported on items go to `reports`.
std::string GenerateHoles(TMachine& m, const std::vector<Hole>& holes, test::MachineEnv& env,
                          std::vector<std::tuple<int32_t, int32_t, int32_t>>& reports,
                          const TxParRec& panel = Panel(2800, 1200)) {
    TxNcGen g;
    g.OnError = [&](int32_t r, int32_t s, int32_t c) { reports.emplace_back(r, s, c); };
    g.Put(panel);
    for (size_t i = 0; i < holes.size(); ++i) g.Put(HoleRec(holes[i], 100 + static_cast<int32_t>(i)));
    g.SetProgramName("HOLES");
    EXPECT_TRUE(g.Generate(&m));
    std::string saved;
    EXPECT_TRUE(ReadExistingFile(env.Path("nc/HOLES.MPF"), saved, -1));
    return saved;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Holes combine into one stroke only on a head that selects its spindles by
// the place set; on the demo's drilling head (one tool at a time) every hole
// is its own tool change and cycle, and the simulation draws each of them.
TEST(EveryHole, IsWrittenWhereTheHeadDrillsOneToolAtATime) {
    struct Case {
        const char* name;
        const char* kennung;
        std::vector<Hole> holes;
        int strokes;     // drilling cycles in the program
        int selections;  // spindle selections
    };
    std::vector<Hole> grid;  // the benchmark's pattern: every third hole 5 mm, 32 mm apart
    for (int i = 0; i < 240; ++i) grid.push_back({50.0 + 32 * (i % 80), 50.0 + 32 * (i / 80), i % 3 == 0 ? 5.0 : 8.0});
    const Case cases[] = {
        {"8 and 5 mm 32 apart, demo head", "DEMO", {{100, 100, 8}, {132, 100, 5}}, 2, 0},
        {"5 and 8 mm 32 apart, demo head", "DEMO", {{100, 100, 5}, {132, 100, 8}}, 2, 0},
        {"grid of 240, demo head", "DEMO", grid, 240, 0},
        {"two 8 mm 32 apart, multi-spindle head", "POST", {{100, 100, 8}, {132, 100, 8}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PostEnv e;
        auto m = e.Machine({.Cycles = kDemoCycles, .Kennung = c.kennung});
        std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
        const std::string program = GenerateHoles(*m, c.holes, e.env, reports);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(test::CountDrillings(program), static_cast<int>(c.holes.size()));
        EXPECT_EQ(Count(program, " BORING("), c.strokes);
        EXPECT_EQ(Count(program, " SETDRILLS("), c.selections);
        TStringList lines;
        lines.SetText(program);
        TSimulator sim;
        ASSERT_TRUE(sim.Build(m.get(), lines));
        int drawn = 0;
        for (TElement* el : sim.AllElements()) drawn += dynamic_cast<TBohrungVer*>(el) != nullptr;
        EXPECT_EQ(drawn, c.strokes);
    }
}

// A machine that claims a spindle selection on every head while its output
// writes one tool a stroke, as the minimiser once assumed of the demo head.
class SelectionClaimingMaster : public TMaster {
public:
    bool DrillsPlaceSet(int) const override { return true; }
};

// What the output did not drill is reported on its item, never lost in silence.
TEST(EveryHole, AHoleLeftOutOfItsStrokeIsReportedOnItsItem) {
    test::PostEnv e;
    auto m = e.Machine({.Cycles = kDemoCycles, .Kennung = "DEMO"},
                       [] { return std::make_unique<SelectionClaimingMaster>(); });
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    const std::string program = GenerateHoles(*m, {{100, 100, 8}, {132, 100, 5}}, e.env, reports);
    EXPECT_EQ(test::CountDrillings(program), 1) << "one stroke, one tool, one hole";
    EXPECT_EQ(reports, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{101, 0, kFailBadData}}));
}

// A drilling whose tool search finds nothing and says nothing.
class SilentDrilling : public TNC_VB {
public:
    void CollectToolPositions(TMachine*) override {}
};

TEST(EveryHole, AnOperationLeftOutWithoutAFailureIsReported) {
    test::PostEnv e;
    auto m = e.Machine();
    TxNcGen g;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    g.OnError = [&](int32_t r, int32_t s, int32_t c) { reports.emplace_back(r, s, c); };
    g.Put(Panel());
    g.Put(HoleRec({100, 100, 8}, 7));
    g.Put(HoleRec({300, 100, 7}, 8, 3));  // no 7 mm drill: the tool search reports it
    auto* silent = new SilentDrilling;
    silent->Init(TVektor{200, 100, 0}, 0, 0, 8, 10);
    silent->WorkpieceIndex = 0;
    silent->ItemRef = 9;
    silent->ItemSubIndex = 2;
    g.Program().AddOp(silent);
    g.SetProgramName("SILENT");
    ASSERT_TRUE(g.Generate(m.get()));
    EXPECT_EQ(reports,
              (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{8, 3, kFailDiameter}, {9, 2, kFailBadData}}));
    EXPECT_EQ(g.Program().LeftOut.Size(), 0) << "freed after the check";
}

// ---------------------------------------------------------------- drilling depth

// The lowest point the simulation of the program reaches (drilling strokes
// only, or every move).
Extended Bottom(TMachine& m, const std::string& program, bool strokesOnly) {
    TStringList lines;
    lines.SetText(program);
    TSimulator sim;
    EXPECT_TRUE(sim.Build(&m, lines));
    EXPECT_TRUE(sim.Problems().empty());
    Extended z = 1e9;
    for (TElement* el : sim.AllElements())
        if (!strokesOnly || dynamic_cast<TBohrungVer*>(el)) z = std::min({z, el->P0.z, el->P1.z});
    return z;
}

// Written as moves or as the drilling cycle, a hole ends at its depth below the
// panel's top, whatever the panel's safety distance.
TEST(PlainDrilling, ReachesTheBottomOfTheCycleForm) {
    struct Case {
        double safety, depth;
    };
    for (const Case& c : {Case{0, 12}, Case{10, 12}, Case{20, 12}, Case{10, 5}}) {
        SCOPED_TRACE(testing::Message() << "safety " << c.safety << ", depth " << c.depth);
        TxParRec panel = Panel(800, 500);
        for (Extended& s : panel.SafetyDist) s = c.safety;
        Extended bottom[2];
        for (bool cycle : {false, true}) {
            test::PostEnv e;
            auto m = e.Machine({.Cycles = cycle ? kDemoCycles : "", .Kennung = "DEMO"});
            std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
            TxNcGen g;
            g.Put(panel);
            TxParRec hole = HoleRec({100, 100, 8}, 5);
            hole.Depth = c.depth;
            g.Put(hole);
            g.SetProgramName("DEPTH");
            ASSERT_TRUE(g.Generate(m.get()));
            std::string program;
            ASSERT_TRUE(ReadExistingFile(e.env.Path("nc/DEPTH.MPF"), program, -1));
            EXPECT_EQ(Count(program, " BORING("), cycle ? 1 : 0);
            bottom[cycle] = Bottom(*m, program, cycle);
        }
        EXPECT_NEAR(static_cast<double>(bottom[0]), static_cast<double>(bottom[1]), 1e-9);
        EXPECT_NEAR(static_cast<double>(bottom[1]), -c.depth, 1e-9);
    }
}

}  // namespace
}  // namespace kv
