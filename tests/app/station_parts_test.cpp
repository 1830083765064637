// Every part the control finishes is counted and logged once, and no part runs
// past a count, whatever the link and the station's event loop do: the control
// holds a finished part until the station took it, and starts a part only when
// the station released it. The station as the program builds it, against the
// control simulator with the demo's part timing, every core of the machine
// busy. KV_DROP_RUNS and KV_DROP_FIRST_SEED make a long run of drops at
// random instants.
#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "operator/joblist/joblists2.h"
#include "operator/joblist/jobrun.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/busyload.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

// The demo's part timing (tools/run-station.sh).
constexpr int kRunMs = 4000, kPulseMs = 300, kGapMs = 1000;

class StationParts : public StationEnv {
protected:
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
        ASSERT_NO_FATAL_FAILURE(StartStation());
        ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", 2));
    }
    int Runs() { return sim.CountLog("TABLE 1 RUN"); }
    int Finished() { return sim.CountLog("TABLE 1 FINISHED"); }
    // The table went off and the control heard it; the log has what was taken.
    void WaitForTheEnd() {
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1) && sim.CountLog("TABLE 1 OFF") == 1; }))
            << SimLog();
        ASSERT_TRUE(PumpUntil([&] { return list->Run().LogSettled(); }));
    }
    // Two parts made, each counted and logged once, and no third one started.
    void ExpectTheCountMadeExactly() {
        EXPECT_EQ(Finished(), 2) << SimLog();
        EXPECT_EQ(Runs(), 2) << SimLog();
        EXPECT_EQ(list->Run().Taken(1).Finished, 2);
        EXPECT_EQ(LoggedParts(), 2) << ReadFile(root + "/production.log");
        EXPECT_EQ(list->Places().GetCount(1), 0);
    }
    TBusyLoad load;
};

struct TDropRecipe {
    const char* what;
    std::vector<int> dropsIntoPart;  // ms into each part the link drops, one drop per part
};

void PrintTo(const TDropRecipe& r, std::ostream* os) { *os << r.what; }

const TDropRecipe kDrops[] = {
    {"the link drops 3, 3.2 and 3.5 s into the parts", {3000, 3200, 3500}},
    {"the link drops 3, 3.3 and 3.6 s into the parts", {3000, 3300, 3600}},
};

class StationPartsDrop : public StationParts, public ::testing::WithParamInterface<TDropRecipe> {};

// Count 2 on table A; the link drops late in every part, so that each part
// ends while it is away or just after it came back. Each part is taken once
// the link is back: two parts made, two counted and logged, and the count run
// out before a third could start.
TEST_P(StationPartsDrop, APartThatEndsWhileTheLinkIsAwayIsCountedOnce) {
    const std::vector<int>& drops = GetParam().dropsIntoPart;
    ASSERT_EQ(sim.Command("drop on run " + std::to_string(drops[0])), "OK");
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    for (size_t i = 1; i < drops.size(); ++i) {
        // the next drop is armed once the last one came, for the next part
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("DROP (armed)") >= int(i) || !list->GetTableActive(1); }));
        if (!list->GetTableActive(1)) break;
        ASSERT_EQ(sim.Command("drop on run " + std::to_string(drops[i])), "OK");
    }
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd());
    ExpectTheCountMadeExactly();
}

INSTANTIATE_TEST_SUITE_P(StationParts, StationPartsDrop, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return RowName(info.param.what); });

// Seeds of the drops at random instants: KV_DROP_RUNS runs from
// KV_DROP_FIRST_SEED on make a long run; `make test` runs one.
std::vector<unsigned> DropSeeds() {
    const int n = EnvInt("KV_DROP_RUNS", 1);
    const unsigned first = unsigned(EnvInt("KV_DROP_FIRST_SEED", 1));
    std::vector<unsigned> seeds;
    for (int i = 0; i < n; ++i) seeds.push_back(first + unsigned(i));
    return seeds;
}

class StationPartsRandomDrop : public StationParts, public ::testing::WithParamInterface<unsigned> {};

// The link drops once at a random instant of the two parts and the pause
// after them (seeded): two parts made, each counted and logged once, and no
// third one started.
TEST_P(StationPartsRandomDrop, ADropAtAnyInstantCostsNoCount) {
    std::mt19937 rng(GetParam());
    const int part = 1 + int(rng() % 2);
    const int ms = int(rng() % (kRunMs + kGapMs));
    std::cout << "seed " << GetParam() << ": the link drops " << ms << " ms into part " << part << "\n";
    if (part == 1) {
        ASSERT_EQ(sim.Command("drop on run " + std::to_string(ms)), "OK");
    }
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    if (part == 2) {
        ASSERT_TRUE(PumpUntil([&] { return Runs() >= 1; })) << SimLog();
        ASSERT_EQ(sim.Command("drop on run " + std::to_string(ms)), "OK");
    }
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd());
    ExpectTheCountMadeExactly();
}

INSTANTIATE_TEST_SUITE_P(StationParts, StationPartsRandomDrop, ::testing::ValuesIn(DropSeeds()),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

// The station's event loop stands still while the last part of the count
// ends and for the pause after it (a slow machine): the control does not
// start another part, for the station has not released one.
TEST_F(StationParts, ASlowEventLoopAtTheLastPartLetsNoPartRunPastTheCount) {
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_TRUE(PumpUntil([&] { return Runs() >= 2; })) << SimLog();
    QThread::msleep(kRunMs + kPulseMs + 2 * kGapMs);
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd());
    ExpectTheCountMadeExactly();
}

// The first parts after F2 are counted and logged as every other part.
// The link drops in table A's first part and stays away (the station tries
// again only after a minute); the part ends meanwhile, and the station is
// closed before the link is back. The control holds the part for the
// station, and the next start takes it: counted and logged once.
class StationPartsAwayAtTheClose : public StationParts {
protected:
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "60000"}}; }
};

TEST_F(StationPartsAwayAtTheClose, APartThatEndedWhileTheLinkWasAwayIsTakenAtTheNextStart) {
    ASSERT_EQ(sim.Command("drop on run 1000"), "OK");
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_TRUE(PumpUntil([&] { return Finished() == 1; })) << SimLog();
    CloseStation();
    EXPECT_EQ(LoggedParts(), 0) << ReadFile(root + "/production.log");
    EXPECT_NE(SimByte(134) & 4, 0) << "the control let go of a part nobody took";

    ASSERT_NO_FATAL_FAILURE(StartStation());
    EXPECT_TRUE(PumpUntil([&] { return LoggedParts() == 1 && list->Run().LogSettled(); }))
        << ReadFile(root + "/production.log") << SimLog();
    EXPECT_EQ(list->Run().Taken(1).Finished, 1);
    EXPECT_EQ(list->Places().GetCount(1), 1);
    EXPECT_EQ(Runs(), 1) << SimLog();
}

TEST_F(StationParts, TheFirstPartsAfterTheTableWentOnAreLogged) {
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd());
    ExpectTheCountMadeExactly();
}

// The end of a part comes in one piece with the answer to a transaction the
// station was making (a station slow to read), and nothing more comes from
// the control for a second; or the link drops at once and is away for two
// seconds, longer than a control that lets an end go after its pulse would
// keep it. The part is counted and logged once all the same.
struct TJoinedCase {
    const char* what;
    bool drop;
};

void PrintTo(const TJoinedCase& c, std::ostream* os) { *os << c.what; }

const TJoinedCase kJoined[] = {
    {"nothing more comes for a second", false},
    {"the link drops at once for two seconds", true},
};

class StationPartsJoined : public StationParts, public ::testing::WithParamInterface<TJoinedCase> {
protected:
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "2000"}}; }
};

TEST_P(StationPartsJoined, APartWhoseEndCameWithAnAnswerIsLoggedOnce) {
    ASSERT_EQ(sim.Command("table pulse 1000"), "OK");
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_TRUE(PumpUntil([&] { return Runs() >= 1; })) << SimLog();
    ASSERT_EQ(sim.Command("join answer"), "OK");
    // the station asks while the part runs; the answer waits for the part's end
    DdeManager()->Peek("KV_PROG_STATUS");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("ANSWER SENT") == 1; })) << SimLog();
    ASSERT_EQ(Finished(), 1) << SimLog();
    if (GetParam().drop) {
        ASSERT_EQ(sim.Command("drop"), "OK");
    }
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd());
    ExpectTheCountMadeExactly();
}

INSTANTIATE_TEST_SUITE_P(StationParts, StationPartsJoined, ::testing::ValuesIn(kJoined),
                         [](const auto& info) { return RowName(info.param.what); });


// The station at its own pace, as the program runs it: the operator bytes
// written once a second, and the link's time-out and pause as the demo's link
// has them. The operator types the panel and its count and presses F2 while
// the panel's program is still being made, every core busy. The first parts
// after F2 are counted and logged as every later one: the control holds each
// part until the station took it, however late the station's first send,
// write, sample and log line come.
class StationPartsAtItsOwnPace : public StationEnv {
protected:
    std::vector<std::pair<std::string, std::string>> LinkSettings() override {
        return {{"TimeoutMs", "5000"}, {"ReconnectMs", "1000"}};
    }
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
        ASSERT_NO_FATAL_FAILURE(ShowStation());
        ASSERT_TRUE(PumpUntil([] { return DdeManager()->GetActive(); }));
    }
    TBusyLoad load;
};

TEST_F(StationPartsAtItsOwnPace, TheFirstPartsAfterF2AreLoggedThoughTheProgramWasStillBeingMade) {
    TypeIntoGrid(*list, 1, jcName, "SEITE");
    TypeIntoGrid(*list, 1, jcCount, "3");
    ASSERT_EQ(list->Places().GetCount(1), 3);
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1) && sim.CountLog("TABLE 1 OFF") == 1; },
                          2 * kPatienceMs))
        << SimLog();
    ASSERT_TRUE(PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 3) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 1 RUN"), 3) << SimLog();
    EXPECT_EQ(LoggedParts(), 3) << ReadFile(root + "/production.log");
    EXPECT_EQ(list->Places().GetCount(1), 0);
}

// A Czech installation, its control speaking Czech and its link trying again a
// second after a loss, as the demo's link does; both tables on, A with a
// count of 4, D with 3, every core busy. The control refuses the first
// transfer, aborts table A's first part, and the link drops 1.5 s after the
// first main program went: it is back before the part on the control ends.
// Each table makes its count and no more, and every part is logged once.
class StationPartsInCzech : public StationEnv {
protected:
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", "Ceska"}, {"CodePage", "1250"}};
    }
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "1000"}}; }
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
        ASSERT_EQ(sim.Command("lang CZ"), "OK");
        ASSERT_NO_FATAL_FAILURE(StartStation());
        ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", 4));
        ASSERT_NO_FATAL_FAILURE(FillPlace(2, "ALLITEMS", 3));
    }
    TBusyLoad load;
};

TEST_F(StationPartsInCzech, ADropNearTheFinishAfterARefusedTransferAndAnAbortCostsNoCount) {
    for (const char* c : {"refuse execute * 1", "table abort 1", "drop on mpf 1500"})
        ASSERT_EQ(sim.Command(c), "OK") << c;
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(2));
    // five parts on A (one aborted) at the demo's pace, and their sends
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") == 1 && sim.CountLog("TABLE 2 OFF") == 1; },
                          2 * kPatienceMs))
        << SimLog();
    ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1) && !list->GetTableActive(2); }));
    ASSERT_TRUE(PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(sim.CountLog("DROP (armed)"), 1) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 1 ABORTED"), 1) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 4) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 2 FINISHED"), 3) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 2 RUN"), 3) << SimLog();
    const std::string log = ReadFile(root + "/production.log");
    EXPECT_EQ(LoggedParts(1), 4) << log;
    EXPECT_EQ(LoggedParts(2), 3) << log;
    EXPECT_EQ(CountOf(log, "\n"), 8) << log;
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(list->Places().GetCount(2), 0);
}

}  // namespace
}  // namespace kv::test
