// Taken means on disk, the program as shipped on a screen of its own: a part
// the station takes is in production.log and in the count before the control
// lets it go, and each part is taken once, whatever ends the station between
// (a power cut the instant the control let go, a kill with the link away, a
// close or a kill after an acknowledgement the control never read). The
// station is started again on the same folder, on the screen or here, and
// what it shows and logs is the control's count of parts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/classes.h"
#include "operator/joblist/joblists2.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobrun.h"
#include "tests/app/powercut.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// Parts of a second and a half, a pause of half a second after each.
constexpr int kRunMs = 1500, kPulseMs = 300, kGapMs = 500;

class StationTaken : public StationOnScreenEnv {
protected:
    // SEITE on S1 (table A) with the count the test gives, from the temporary job.
    void PrepareFolder() override {
        WriteTempJob({"1,SEITE.LDF,,,,,,,0,0," + std::to_string(count_) + ",", "2,,,,,,,,1,0,0,"});
    }
    // The link, once lost, stays away for the rest of the run.
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "60000"}}; }

    int Finished() { return sim.CountLog("TABLE 1 FINISHED"); }
    int Taken() { return sim.CountLog("TABLE 1 TAKEN"); }
    bool ControlHoldsAPart() { return (SimByte(134) & 0x0C) != 0; }
    // The program on the screen, table A switched on with F2.
    void RunOnScreen() {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen());
        display.Key("F2");
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 1; })) << SimLog();
    }
    void Kill() {
        program.kill();
        ASSERT_TRUE(Ended(program));
    }
    // The station started again here on the same folder, once it took what
    // the control holds: the count it shows and the lines it logged.
    void StartedAgain(int& count, int& lines) {
        ASSERT_NO_FATAL_FAILURE(StartStation());
        ASSERT_TRUE(PumpUntil([&] { return !ControlHoldsAPart() && list->Run().LogSettled(); })) << SimLog();
        count = list->Places().GetCount(1);
        lines = LoggedParts(1);
    }

    int count_ = 3;
};

// A disk that takes a second and a half to make a line durable, and the
// power goes the instant the control let go of the first part: its line is
// on the disk all the same, for the control heard of the part only after it
// was, and the count the station shows at its next start is one less.
TEST_F(StationTaken, APowerCutTheInstantTheControlLetGoKeepsThePartsLine) {
    TPowerCut cut(root + "/powercut", {root, root + "/temp/KorvaneTemp"}, {sim.LogFile()});
    ProgramEnvironment = cut.Environment(1500);
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
    ASSERT_NO_FATAL_FAILURE(RunOnScreen());
    ASSERT_TRUE(PumpUntil([&] { return Taken() >= 1; }, 2 * kPatienceMs)) << SimLog();
    ASSERT_NO_FATAL_FAILURE(Kill());
    cut.Cut();
    ProgramEnvironment.clear();
    EXPECT_EQ(Finished(), 1) << SimLog();
    int count = 0, lines = 0;
    ASSERT_NO_FATAL_FAILURE(StartedAgain(count, lines));
    EXPECT_EQ(lines, Finished()) << ReadFile(root + "/production.log");
    EXPECT_EQ(count, 3 - Finished());
}

// Two parts made and taken, the link away, the station killed: started again
// on the screen it shows what is left of the count, not the count of its last
// close, and a run from there makes just that many parts.
struct TKilledCase {
    const char* what;
    int count;
};

void PrintTo(const TKilledCase& c, std::ostream* os) { *os << c.what; }

const TKilledCase kKilled[] = {
    {"count 2 with 2 made shows 0", 2},
    {"count 3 with 2 made shows 1 and makes one more", 3},
};

class StationTakenKilled : public StationTaken, public ::testing::WithParamInterface<TKilledCase> {
protected:
    void SetUp() override {
        count_ = GetParam().count;
        StationTaken::SetUp();
    }
};

TEST_P(StationTakenKilled, AKillWithTheLinkAwayKeepsTheCountOfThePartsMade) {
    const int asked = GetParam().count;
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
    ASSERT_NO_FATAL_FAILURE(RunOnScreen());
    ASSERT_TRUE(PumpUntil([&] { return Taken() >= 2; }, 2 * kPatienceMs)) << SimLog();
    ASSERT_EQ(sim.Command("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("CLIENT gone") >= 1; }));
    ASSERT_NO_FATAL_FAILURE(Kill());
    const int made = Finished();
    ASSERT_EQ(made, 2) << SimLog();

    const int switchedOff = sim.CountLog("KV_TABLE_ACTIVE[1] = 0");
    ASSERT_NO_FATAL_FAILURE(StartOnScreen());
    // The control may finish the part it started on the killed station's bits
    // before the new start switches the tables off: then that part is taken too.
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("KV_TABLE_ACTIVE[1] = 0") > switchedOff && !ControlHoldsAPart(); }))
        << SimLog();
    Shot("restarted_count_" + std::to_string(asked));
    if (asked > Finished()) {
        // what is left runs, and no more
        display.Key("F2");
        ASSERT_TRUE(PumpUntil([&] { return Finished() >= asked && !ControlHoldsAPart(); }, 2 * kPatienceMs))
            << SimLog();
        EXPECT_EQ(Finished(), asked) << SimLog();
    }
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    int count = 0, lines = 0;
    ASSERT_NO_FATAL_FAILURE(StartedAgain(count, lines));
    EXPECT_EQ(count, asked - Finished());
    EXPECT_EQ(lines, Finished()) << ReadFile(root + "/production.log");
}

INSTANTIATE_TEST_SUITE_P(StationTaken, StationTakenKilled, ::testing::ValuesIn(kKilled),
                         [](const auto& info) { return RowName(info.param.what); });

// The link drops as the station tells the control the first part was taken:
// the control never reads it and holds the part. The station ends while the
// link is away, closed by the system's signal or killed. Started again, it
// finds the part the control holds taken already: told so, neither logged nor
// counted a second time.
struct TEndCase {
    const char* what;
    bool kill;
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.what; }

const TEndCase kEnds[] = {
    {"closed by SIGTERM", false},
    {"killed", true},
};

class StationTakenAckLost : public StationTaken, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(StationTakenAckLost, APartWhoseAcknowledgementWasLostIsTakenOnce) {
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
    ASSERT_EQ(sim.Command("drop on ack"), "OK");
    ASSERT_NO_FATAL_FAILURE(RunOnScreen());
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("DROP (armed)") >= 1; }, 2 * kPatienceMs)) << SimLog();
    ASSERT_TRUE(ControlHoldsAPart()) << SimLog();
    if (GetParam().kill) {
        ASSERT_NO_FATAL_FAILURE(Kill());
    } else {
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        EXPECT_EQ(program.exitCode(), 0);
    }
    EXPECT_TRUE(ControlHoldsAPart()) << "the control let go of a part it never heard was taken";
    int count = 0, lines = 0;
    ASSERT_NO_FATAL_FAILURE(StartedAgain(count, lines));
    EXPECT_EQ(Finished(), 1) << SimLog();
    EXPECT_EQ(lines, 1) << ReadFile(root + "/production.log");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sim.CountLog("TABLE 1 TAKEN"), 1) << SimLog();
}

INSTANTIATE_TEST_SUITE_P(StationTaken, StationTakenAckLost, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return RowName(info.param.what); });

}  // namespace
}  // namespace kv::test
