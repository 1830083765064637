// The demo data folder through the program's own start-up: settings, machine
// list, the current machine with its description, tools and tool loading, and
// the work list.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/maschine.h"
#include "machine/multitool.h"
#include "tests/machine/demo_env.h"

namespace kv {
namespace {

TEST(DemoMachine, StartsFromTheDemoDataFolder) {
    namespace fs = std::filesystem;
    const fs::path dir = test::CopyDemoFolder("kv_demo_");
    SetExeFileName((dir / "bin/korvane").string());
    SystemRec = TSystemRec();
    InitGlobalUnits();
    RegisterMachineClass(15, [] { return std::make_unique<TMachine>(); });
    ReadMachineList();
    InitWorkList();

    ASSERT_EQ(MachineList.Count(), 1);
    TMachine* m = CurrentMachine();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->SectionName(), "DEMO840D");
    EXPECT_EQ(m->Kennung(), "DEMO");
    EXPECT_EQ(m->DispConfig(), "STD");
    EXPECT_EQ(static_cast<double>(m->SafeZ), 100.0);
    EXPECT_EQ(ResolvePath(m->NcPath()), (dir / "demo/nc").string());
    TMaschDef* def = m->Def();
    ASSERT_EQ(def->PlaceCount(), 23);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(def->PlaceByNr(i)->Tool(), nullptr);
        EXPECT_EQ(def->PlaceByNr(i)->Tool()->Number(), i);
        EXPECT_EQ(def->PlaceByNr(i)->Direction, 0);
    }
    // The horizontal drilling unit of the drilling head: places 4 to 7 drill
    // towards the faces 1 to 4, each with the horizontal 8 mm drill.
    for (int i = 4; i <= 7; ++i) {
        SCOPED_TRACE(i);
        TPlaceDef* p = def->PlaceByNr(i);
        ASSERT_NE(p->Tool(), nullptr);
        EXPECT_EQ(p->Tool()->Number(), 4);
        EXPECT_EQ(p->HeadNr, 1);
        EXPECT_EQ(p->GetToolPlaceNr(), i);
        EXPECT_EQ(FaceFromDirection(p->Direction), i - 3);
        m->SelectTool(i, i - 3);
        EXPECT_EQ(static_cast<double>(m->Tools().Tool().Diameter), 8.0);
        EXPECT_GE(static_cast<double>(m->Tools().Tool().UseLength), 30.0);  // the deepest side drilling of EDGES
    }
    EXPECT_TRUE(WorkListProblems().empty());
    EXPECT_NE(GetMultiTools(20), nullptr);

    // Drillings, a contour and a pocket find their tools: 8 mm and 5 mm drills
    // on the drilling head, the 10 mm router with a C axis.
    m->SelectTool(1, 0);
    EXPECT_EQ(static_cast<double>(m->Tools().Tool().Diameter), 8.0);
    EXPECT_EQ(static_cast<double>(m->Tools().SpindleSpeed()), 4000.0);
    m->SelectTool(3, 0);
    EXPECT_EQ(static_cast<double>(m->Tools().Tool().Diameter), 10.0);
    EXPECT_EQ(static_cast<double>(m->Tools().SpindleSpeed()), 18000.0);
    EXPECT_NEAR(static_cast<double>(m->Tools().FeedRate(18000, 100)), 3.6, 1e-12);

    DoneWorkList();
    DoneMachineUnit();
    DoneGlobalUnits();
    FastIniFreeCache();
    SetExeFileName("");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kv
