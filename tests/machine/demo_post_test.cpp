// The demo machine through the program's own start-up with the registered
// 840D machine class: a panel with drillings, DIN text and a cup is written,
// saved in the demo's NC folder and read back by the simulator.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/cfgtypes.h"
#include "machine/m_master.h"
#include "machine/nc_data.h"
#include "machine/simulate.h"
#include "tests/machine/demo_env.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

// The environment is a member, so it is built before each test body and torn down after it. A
// machine pointer taken from CurrentMachine() must not be kept beyond the body.
class DemoPost : public ::testing::Test {
protected:
    test::DemoEnv demo;
};

TEST_F(DemoPost, PanelWrittenSavedAndSimulated) {
    // The cast gives null both when no machine is current and when the current one is of another
    // class. The assertion has to stop the test here, because m is dereferenced further down.
    auto* m = dynamic_cast<TMaster*>(CurrentMachine());
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(JobListSinumerikMode);

    TNC_WP wp;
    wp.SetName("DEMOPANEL");
    auto panel = std::make_shared<TWorkPieceData>();
    panel->Length = 600;
    panel->Width = 400;
    panel->Thickness = 19;
    panel->StopNr = 1;
    wp.AddWorkpiece(panel);
    // Both holes have diameter 8 and depth 10 and differ only in x, so one tool change should
    // serve them: N20 below, followed by the BORING lines N30 and N40.
    for (Extended x : {100.0L, 300.0L}) {
        auto* hole = new TNC_VB;
        hole->Init(TVektor{x, 50, 0}, 0, 0, 8, 10);
        hole->SetSide(0);
        wp.AddOp(hole);
    }
    wp.AddOp(new TNC_Txt(TVektor{}, 0, {"M8"}));
    auto* cup = new TNC_Sauger;
    cup->Init(TVektor{200, 200, 0});
    wp.AddOp(cup);
    TRefList loose;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) op->Prepare(loose);

    m->ResetGeneration();
    m->Panel().BindWorkpiece(wp.Workpiece(0));
    std::vector<int32_t> codes;
    // The handler must be in place before CheckErrors runs, as the empty list is what shows that
    // no error was reported.
    wp.OnError = [&](int32_t, int32_t, int32_t code) { codes.push_back(code); };
    wp.CheckErrors(*m, -1);
    EXPECT_TRUE(codes.empty());
    // Tool positions are chosen before Emit. Operations that offer none are passed over.
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next())
        if (op->FirstToolPos()) op->ChooseToolPos(op->FirstToolPos());
    wp.Emit(*m);

    // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
    // the "be" of the next word would be read as part of it.
    const std::string program = "%_N_DEMOPANEL_MPF\n;$PATH=/_N_MPF_DIR/\n; DEMOPANEL\n; " + VersionText +
                                "\n"
                                "N10 SETFACE(0)\n"
                                "N20 TOOLCHANGE(1,1,3,4000,,,,,5,-1,1); D\xC3\xBC" "belbohrer 8 mm\n"
                                "N30 BORING(100,50,2,0,12,2000,,,,,,,0,-1)\n"
                                "N40 BORING(300,50,2,0,12,2000,,,,,,,0,-1)\n"
                                "M8\n"
                                "N50 M30\n";
    EXPECT_EQ(test::Joined(m->Lines()), program);
    // The cup leaves no line in the program above; its position goes to a list of its own.
    EXPECT_EQ(test::Joined(m->CupPosLines()), "LASER(200,200)\n");
    const std::string file = m->ProgramFile();
    EXPECT_EQ(ResolvePath(file), demo.Path("nc/DEMOPANEL.MPF"));

    // The simulator gets the text from disk, not m->Lines(), so the saved file itself is tested.
    TStringList saved;
    saved.LoadFromFile(ResolvePath(file));
    TSimulator sim;
    ASSERT_TRUE(sim.Build(m, saved));
    EXPECT_TRUE(sim.Problems().empty());
    int changes = 0, drillings = 0;
    for (TElement* e : sim.AllElements()) {
        if (auto* c = dynamic_cast<TToolChange*>(e)) {
            ++changes;
            EXPECT_EQ(c->PlaceNr, 1);
        }
        if (auto* d = dynamic_cast<TBohrungVer*>(e)) {
            ++drillings;
            // Depth 10 is read back as z = -10, within a tolerance for the conversion to text and
            // back.
            EXPECT_NEAR(static_cast<double>(d->P1.z), -10.0, 1e-3);
        }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drillings, 2);
}

TEST(MasterMachine, StartOfTheUnitOnTheControlPc) {
    // These globals outlive the test, so their values are kept here and put back at the end.
    const bool mode = SinumerikMode;
    const int32_t direct = TOOLUSEDIRECT;
    // Both values are set before the registration, whose effect on them is checked next.
    SinumerikMode = true;
    TOOLUSEDIRECT = 0;
    RegisterMasterMachine();
    EXPECT_TRUE(JobListSinumerikMode);
    EXPECT_EQ(TOOLUSEDIRECT, 1);
    ASSERT_TRUE(static_cast<bool>(FindMachineClass(kMasterPostProcessor)));
    // The created object is a temporary that lives until the end of the full expression, long
    // enough for the cast and the comparison.
    EXPECT_NE(dynamic_cast<TMaster*>(FindMachineClass(kMasterPostProcessor)().get()), nullptr);
    SinumerikMode = mode;
    TOOLUSEDIRECT = direct;
    JobListSinumerikMode = mode;
}

}  // namespace
}  // namespace kv
