// The demo panel with every kind of item from the native file to a part
// program of the demo machine, end to end: the items draw into the NC
// generator, the program is generated and saved, and the simulation of the
// saved program is checked against what the items asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "items/streamer.h"
#include "items/typeitem.h"
#include "machine/simulate.h"
#include "machine/txncgen.h"
#include "tests/items/demo_start.h"
#include "tests/items/gui_env.h"

namespace kv {
namespace {

class DemoGenerate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::EnsureGuiApp()); }  // the text's glyph outlines

    std::unique_ptr<TItemBase> Load(const std::string& name) {
        TStreamer s;
        s.OpenFile(demo.Path("ldf/" + name));
        return s.ReadItem(nullptr);
    }

    test::TDemoStart demo{"demo_items"};
};

// Rounded to a hundredth: positions from the records and from the program.
using TKey = std::tuple<long, long>;
TKey KeyOf(const TVektor& p) { return {std::lround(static_cast<double>(p.x) * 100), std::lround(static_cast<double>(p.y) * 100)}; }

TEST_F(DemoGenerate, EveryItemKindToASimulatedProgram) {
    TMachine* m = CurrentMachine();
    ASSERT_NE(m, nullptr);
    auto root = Load("ALLITEMS.LDF");
    ASSERT_TRUE(root);

    TxNcGen gen;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> errors;
    gen.OnError = [&](int32_t item, int32_t sub, int32_t code) { errors.emplace_back(item, sub, code); };
    root->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&gen)));
    // What the items asked for: the holes (with their diameters) and the DIN line.
    std::multiset<TKey> holes;
    std::map<TKey, double> holeDiameter;
    gen.Reset();
    for (TxParRec r; gen.GetNext(r);)
        if (r.RecType == rtDrilling) {
            holes.insert(KeyOf(r.P1));
            holeDiameter[KeyOf(r.P1)] = r.Diameter;
        }
    ASSERT_EQ(holes.size(), 4u + 2u * 8u + 2u) << "dowels mirrored twice, two rows of eight, the turned pair";

    ASSERT_TRUE(gen.SetProgramName("ALLITEMS"));
    ASSERT_TRUE(gen.Generate(m));
    EXPECT_TRUE(errors.empty()) << errors.size() << " operations refused, the first of item "
                                << (errors.empty() ? 0 : std::get<0>(errors[0])) << " with code "
                                << (errors.empty() ? 0 : std::get<2>(errors[0]));

    TStringList saved;
    saved.LoadFromFile(ResolvePath(m->ProgramFile()));
    ASSERT_GT(saved.Count(), 20);
    EXPECT_EQ(saved[0], "%_N_ALLITEMS_MPF");
    bool dwell = false, end = false;
    for (int32_t i = 0; i < saved.Count(); ++i) {
        dwell = dwell || saved[i] == "G4 F1";
        end = end || saved[i].find("M30") != std::string::npos;
    }
    EXPECT_TRUE(dwell) << "the DIN block's line, unchanged";
    EXPECT_TRUE(end);

    TSimulator sim;
    ASSERT_TRUE(sim.Build(m, saved));
    EXPECT_TRUE(sim.Problems().empty()) << sim.Problems().size() << " lines the simulation could not read";
    std::multiset<TKey> drilled;
    std::set<int32_t> places;
    int cuts = 0;
    std::set<long> depths;  // of the router's cuts below the top, in hundredths
    for (TElement* e : sim.AllElements()) {
        if (auto* d = dynamic_cast<TBohrungVer*>(e)) drilled.insert(KeyOf(d->P0));
        if (auto* c = dynamic_cast<TToolChange*>(e)) places.insert(c->PlaceNr);
        if (dynamic_cast<TSimGerade*>(e) || dynamic_cast<TSimBogen*>(e)) {
            ++cuts;
            const TVektor a = e->P0, b = e->P1;
            if (a.z < -1e-3 && std::fabs(static_cast<double>(a.z - b.z)) < 1e-6)
                depths.insert(std::lround(static_cast<double>(-a.z) * 100));
        }
    }
    // the letters 2 deep, the groove 4, the rectangular pocket 6, the round one 8, the frame 10
    for (long d : {200, 400, 600, 800, 1000}) EXPECT_EQ(depths.count(d), 1u) << "no cut at depth " << d / 100.0;
    EXPECT_EQ(drilled, holes) << "every hole drilled once, where its item put it";
    EXPECT_EQ(places.size(), 3u) << "the two drills and the router";
    EXPECT_GT(cuts, 200) << "the frame, the pockets, the groove and the letters are milled";
}

}  // namespace
}  // namespace kv
