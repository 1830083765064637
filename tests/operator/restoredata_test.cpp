// After a restore the demo machine's data reaches the control simulator only
// while both tables are off and idle; the job list can answer for the tables.
#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "machine/cfgtypes.h"
#include "machine/m_master.h"
#include "machine/maschine.h"
#include "operator/modules/restoredata.h"
#include "tests/machine/machine_env.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// The fixture puts the demo ini into the machine environment, registers and selects a machine from
// it, and activates the link, so a test starts with a live simulator and a usable def. The tests
// plant a marker in the simulator's axis limit, call TransmitRestoredMachineData and read the
// limit back: a surviving marker proves that nothing was written. SinumerikMode, RANGEUSE and the
// table state provider outlive a test, so TearDown resets them before the link goes down.
class RestoreMachineData : public LinkWithSim {
protected:
    void SetUp() override {
        LinkWithSim::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the setup would carry on with no working link.
        if (HasFatalFailure()) return;
        std::string demo;
        ASSERT_TRUE(ReadExistingFile(std::string(KV_SOURCE_DIR) + "/demo/korvane.ini", demo, -1));
        env.MainIni().Image().SetText(demo);
        RegisterMasterMachine();
        SelectMachine("DEMO840D");
        ASSERT_NE(CurrentMachine(), nullptr);
        def = CurrentMachine()->Def();
        SinumerikMode = true;
        RANGEUSE = 1;
        link->SetActive(true);
        ASSERT_TRUE(link->GetActive());
    }
    void TearDown() override {
        SetTableStates(nullptr);
        DoneMachineUnit();
        SinumerikMode = false;
        RANGEUSE = 0;
        LinkWithSim::TearDown();
    }
    std::string LowerLimit(int axis) { return sim.Value("get /AXES/$MA_POS_LIMIT_MINUS[u" + std::to_string(axis) + "]"); }

    MachineEnv env;
    TMaschDef* def = nullptr;
};

TEST_F(RestoreMachineData, SentOnlyWithBothTablesOff) {
    ASSERT_EQ(Sim("set /AXES/$MA_POS_LIMIT_MINUS[u1] 12345"), "OK");
    def->MinP.x = -7.5L;

    link->SetTableActive(1, true);
    TRestoreTransmission t = TransmitRestoredMachineData(*def);
    EXPECT_FALSE(t.Sent);
    EXPECT_EQ(t.Message, "program_active");
    EXPECT_EQ(LowerLimit(1), "12345") << "a table is on: nothing sent";
    link->SetTableActive(1, false);

    // The bit changes in the simulator first, and the link learns of it only while events are
    // pumped; sending before that would still find table 2 idle.
    ASSERT_EQ(Sim("bit 100.135.1 1"), "OK");  // table 2 runs a program
    ASSERT_TRUE(PumpUntil([&] { return link->GetTableRunning(2); }));
    t = TransmitRestoredMachineData(*def);
    EXPECT_FALSE(t.Sent);
    EXPECT_EQ(LowerLimit(1), "12345");
    ASSERT_EQ(Sim("bit 100.135.1 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !link->GetTableRunning(2); }));

    t = TransmitRestoredMachineData(*def);
    EXPECT_TRUE(t.Sent) << t.Message;
    EXPECT_EQ(t.Code, 0);
    EXPECT_EQ(t.Message, "");
    EXPECT_EQ(LowerLimit(1), "-7.500");
}

// The job list knows its tables before the control reports them.
struct JobListTables : ITableStates {
    // Tables count from 1 and the array from 0, so table 2 reads busy[1], which starts out true.
    bool TableActiveOrRunning(int table) override { return busy[table - 1]; }
    bool busy[2] = {false, true};
};

TEST_F(RestoreMachineData, TheJobListAnswersForTheTables) {
    ASSERT_EQ(Sim("set /AXES/$MA_POS_LIMIT_MINUS[u1] 12345"), "OK");
    JobListTables tables;
    SetTableStates(&tables);
    EXPECT_FALSE(TransmitRestoredMachineData(*def).Sent);
    EXPECT_EQ(LowerLimit(1), "12345");
    tables.busy[1] = false;
    link->SetTableActive(1, true);  // what the link believes no longer counts
    EXPECT_TRUE(TransmitRestoredMachineData(*def).Sent);
    EXPECT_NE(LowerLimit(1), "12345");
}

}  // namespace
}  // namespace kv::test
