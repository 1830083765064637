// A generator of ends around the take: the program as shipped on a screen of
// its own, both tables running from the temporary job against the control
// simulator, ended by seeded random steps at random instants of a part's
// take: as the part ends (before its line), right after its record or its
// line reached the disk (the program stopped there by the sync shim), as the
// link loses its acknowledgement, between the acknowledgement and the
// control's release, or after a link drop; ended by SIGKILL, SIGKILL with a
// power cut (what was not synced thrown away), or SIGTERM. Started again on
// the same folder after each end, it takes what the control held and is
// closed (SIGTERM); then
//   - every part the control finished is in production.log once;
//   - the count the station kept is the count asked less the parts made;
//   - the control started no part once a count was made (a part cut off by
//     a switch-off is made again).
// At the end the station is started once more here, and the counts in its
// grid are checked too. In `make test` one run with short
// parts; KV_TAKE_RUNS (how many), KV_TAKE_FIRST_SEED (a number or "fresh") and
// KV_TAKE_LOAD=1 (every core busy, the demo's part timing) make the long form,
// each run's seed, steps and figures said on the terminal. KV_TAKE_LOAD_THREADS
// sets how many threads spin (twice the cores unless said): runs in parallel
// share the load rather than each bring all of it. KV_TAKE_SIMLOG=1 prints the
// control simulator's log with a failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/joblists2.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobrun.h"
#include "tests/app/powercut.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/busyload.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

using Clock = std::chrono::steady_clock;

struct TTiming {
    int runMinMs, runMaxMs, pulseMs, gapMs;
};
constexpr TTiming kShortParts{900, 1400, 300, 300};
constexpr TTiming kDemoParts{4000, 4001, 300, 1000};
constexpr int kEnds = 4;  // ends of the station per run

struct TTakeSeed {
    unsigned seed;
    bool loaded;
};

std::vector<TTakeSeed> Seeds() {
    const int n = EnvInt("KV_TAKE_RUNS", 1);
    const bool loaded = EnvInt("KV_TAKE_LOAD", 0) != 0;
    const char* first = std::getenv("KV_TAKE_FIRST_SEED");
    const bool fresh = first && std::string(first) == "fresh";
    const unsigned base = first && !fresh ? unsigned(std::atoll(first)) : 1u;
    std::random_device device;
    std::vector<TTakeSeed> seeds;
    for (int i = 0; i < n; ++i) seeds.push_back({fresh ? device() : base + unsigned(i), loaded});
    return seeds;
}

// The parts the control started on the table once the count asked was made.
// A part cut off in its run (its table switched off, as the station's close
// or a new start does when the control ran it on the last station's bits) is
// not made and is started again: only a start after the last part made is past
// the count.
int StartedPastCount(const std::string& controlLog, int table, int asked) {
    const std::string run = "TABLE " + std::to_string(table) + " RUN ";
    const std::string finished = "TABLE " + std::to_string(table) + " FINISHED ";
    int made = 0, past = 0;
    std::istringstream lines(controlLog);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(finished) != std::string::npos)
            ++made;
        else if (line.find(run) != std::string::npos && made >= asked)
            ++past;
    }
    return past;
}

TEST(StationTakeGeneratorRule, APartCutOffAndMadeAgainIsNoPartPastTheCount) {
    // as the control logged it when a station's start switched off a part it
    // had started on the bits of the station killed before (count 2)
    const std::string cutOff =
        "TABLE 2 RUN 1\nTABLE 2 FINISHED 1\nTABLE 2 ACK 1\nTABLE 2 TAKEN 1\nTABLE 2 RUN 2\n"
        "CLIENT connected\nTABLE 2 OFF (part aborted)\nTABLE 2 REQUEST\nTABLE 2 RUN 3\nTABLE 2 FINISHED 3\n";
    EXPECT_EQ(StartedPastCount(cutOff, 2, 2), 0);
    EXPECT_EQ(StartedPastCount(cutOff, 1, 2), 0);
    // a part started once both were made is past the count, aborted or not
    EXPECT_EQ(StartedPastCount(cutOff + "TABLE 2 RUN 4\nTABLE 2 OFF (part aborted)\n", 2, 2), 1);
    EXPECT_EQ(StartedPastCount(cutOff, 2, 1), 2);
}

class StationTakeGenerator : public StationOnScreenEnv, public ::testing::WithParamInterface<TTakeSeed> {
protected:
    void PrepareFolder() override {
        std::mt19937 rng(GetParam().seed);
        asked_ = {3 + int(rng() % 3), 2 + int(rng() % 3)};
        WriteTempJob({"1,SEITE.LDF,,,,,,,0,0," + std::to_string(asked_[0]) + ",",
                      "2,SEITE.LDF,,,,,,,1,0," + std::to_string(asked_[1]) + ","});
    }

    int Finished(int t) { return sim.CountLog("TABLE " + std::to_string(t) + " FINISHED"); }
    int AllFinished() { return Finished(1) + Finished(2); }
    bool Held(int t) { return (SimByte(133 + t) & 0x0C) != 0; }
    bool Running(int t) { return (SimByte(133 + t) & 0x02) != 0; }
    void Settle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return Clock::now() >= until || program.state() == QProcess::NotRunning; });
    }
    // The count the station kept for the place at its close (its temporary job).
    int KeptCount(int row) {
        TStringList job;
        const std::string file = root + "/temp/KorvaneTemp/tempjob.kvj";
        if (!FileExists(file)) return -1;
        job.LoadFromFile(file);
        if (job.Count() < row) return -1;
        const TJobLine line = ReadJobLine(job[row - 1]);
        return line.Count ? *line.Count : -1;
    }
    // Started again on the screen after an end, the station takes what the
    // control holds; then it is closed, and what it kept is checked.
    void StartAndClose(const std::string& when) {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen());
        if (!PumpUntil([&] { return !Held(1) && !Held(2) && !Running(1) && !Running(2); }, 2 * kPatienceMs))
            Fail(when + ": the control still holds or runs a part");
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        Check(when, false);
    }
    void Fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
    }
    // The rules, once the station took what the control holds and the control runs nothing.
    void Check(const std::string& when, bool grid) {
        if (!PumpUntil([&] { return !Held(1) && !Held(2) && !Running(1) && !Running(2); }, 2 * kPatienceMs)) {
            Fail(when + ": the control still holds or runs a part");
            return;
        }
        for (int t = 1; t <= 2; ++t) {
            const std::string table = when + ": table " + std::to_string(t) + ": ";
            const int made = Finished(t);
            if (!PumpUntil([&] { return LoggedParts(t) >= made; }, kPatienceMs) || LoggedParts(t) != made)
                Fail(table + std::to_string(made) + " parts made, " + std::to_string(LoggedParts(t)) + " logged");
            if (const int past = StartedPastCount(sim.LogText(), t, asked_[size_t(t - 1)]))
                Fail(table + std::to_string(past) + " parts started once the count of " +
                     std::to_string(asked_[size_t(t - 1)]) + " was made");
            const int count = grid ? list->Places().GetCount(t) : KeptCount(t);
            if (count != asked_[size_t(t - 1)] - made)
                Fail(table + "count " + std::to_string(count) + " with " + std::to_string(made) + " of " +
                     std::to_string(asked_[size_t(t - 1)]) + " made");
        }
    }

    std::array<int, 2> asked_{};
    std::string failure_;
};

TEST_P(StationTakeGenerator, EveryPartIsLoggedAndCountedOnceWhateverEndsTheStation) {
    const unsigned seed = GetParam().seed;
    const bool loaded = GetParam().loaded;
    std::optional<TBusyLoad> load;
    if (loaded) load.emplace(EnvInt("KV_TAKE_LOAD_THREADS", TBusyLoad::TwiceTheCores()));
    std::mt19937 rng(seed);
    rng.discard(2);  // the counts of the folder
    const TTiming timing = loaded ? kDemoParts : kShortParts;
    const int runMs = timing.runMinMs + int(rng() % unsigned(timing.runMaxMs - timing.runMinMs));
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(runMs, timing.pulseMs, timing.gapMs));
    TPowerCut cut(root + "/powercut", {root, root + "/temp/KorvaneTemp"}, {sim.LogFile()});
    std::ostringstream trail;
    trail << "seed " << seed << (loaded ? ", loaded with " + std::to_string(load->Threads()) + " busy threads" : "")
          << ", parts of " << runMs << " ms, counts " << asked_[0] << " and " << asked_[1] << ":";
    for (int end = 1; end <= kEnds && failure_.empty(); ++end) {
        const bool left = Finished(1) < asked_[0] || Finished(2) < asked_[1];
        if (!left) break;
        // where the station ends: 0 as a part ends, 1 after a record, 2 after
        // a line, 3 the acknowledgement lost, 4 before the release, 5 after a drop
        const int instant = int(rng() % 6);
        const int how = int(rng() % 3);  // 0 SIGKILL, 1 SIGKILL and the power gone, 2 SIGTERM
        const int delay = int(rng() % 400);
        std::string stop;
        if (instant == 1) stop = "tempjob.taken:" + std::to_string(1 + rng() % 3);
        if (instant == 2) stop = "production.log:" + std::to_string(1 + rng() % 2);
        ProgramEnvironment = cut.Environment(0);
        if (end > 1) {
            // the last end's start: what the station took and kept
            ASSERT_NO_FATAL_FAILURE(StartAndClose("after end " + std::to_string(end - 1)));
            cut.Clear();
            if (!failure_.empty()) break;
        }
        ProgramEnvironment = cut.Environment(0, stop);
        static const char* const kInstants[] = {"as a part ends",           "after a record",     "after a line",
                                                "the acknowledgement lost", "before the release", "after a link drop"};
        static const char* const kHows[] = {"SIGKILL", "SIGKILL, power gone", "SIGTERM"};
        trail << "\n  " << end << ". " << kInstants[instant] << (stop.empty() ? "" : " (" + stop + ")") << ", +"
              << delay << " ms, " << kHows[how];
        ASSERT_NO_FATAL_FAILURE(StartOnScreen());
        if (instant == 3) {
            ASSERT_EQ(sim.Command("drop on ack"), "OK");
        }
        const int finished = AllFinished(), acks = sim.CountLog(" ACK "), lost = sim.CountLog(" LOST");
        std::string keys;
        if (Finished(1) < asked_[0]) keys += "F2 ";
        if (Finished(2) < asked_[1]) keys += "F3";
        display.Key(keys);
        bool stopped = false;
        const int patience = 2 * kPatienceMs;
        switch (instant) {
            case 0: PumpUntil([&] { return AllFinished() > finished; }, patience); break;
            case 1:
            case 2: stopped = PumpUntil([&] { return Stopped(program.processId()); }, patience); break;
            case 3:
                PumpUntil([&] { return sim.CountLog(" LOST") > lost; }, patience);
                sim.Command("drop on none");
                break;
            case 4: PumpUntil([&] { return sim.CountLog(" ACK ") > acks; }, patience); break;
            default:
                Settle(int(rng() % unsigned(runMs)));
                sim.Command("drop");
                PumpUntil([&] { return AllFinished() > finished; }, patience);
                break;
        }
        if (!stopped) Settle(delay);
        trail << (stopped ? ", stopped there" : "");
        if (how == 2) {
            program.terminate();
            if (stopped) ::kill(pid_t(program.processId()), SIGCONT);
        } else {
            program.kill();
        }
        ASSERT_TRUE(Ended(program));
        if (how == 1)
            cut.Cut();
        else
            cut.Clear();
        trail << " -> made " << Finished(1) << " + " << Finished(2) << ", logged " << LoggedParts(1) << " + "
              << LoggedParts(2);
    }
    ProgramEnvironment = cut.Environment(0);
    if (failure_.empty()) {
        ASSERT_NO_FATAL_FAILURE(StartAndClose("after the last end"));
    }
    ProgramEnvironment.clear();
    if (failure_.empty()) {
        // the last start, here: its grid shows the counts
        ASSERT_NO_FATAL_FAILURE(StartStation());
        Check("the last start", true);
        trail << "\n  last start: made " << Finished(1) << " + " << Finished(2) << ", counts "
              << list->Places().GetCount(1) << " and " << list->Places().GetCount(2) << ", cut off "
              << sim.CountLog("TABLE 1 OFF (part aborted)") << " + " << sim.CountLog("TABLE 2 OFF (part aborted)");
    }
    EXPECT_TRUE(failure_.empty()) << failure_ << "\n"
                                  << trail.str() << "\n"
                                  << "KV_TAKE_FIRST_SEED=" << seed << " KV_TAKE_RUNS=1"
                                  << (loaded ? " KV_TAKE_LOAD=1" : "") << " reproduces it";
    if (!failure_.empty() && std::getenv("KV_TAKE_SIMLOG")) {
        std::cout << "-- the control's log:\n" << sim.LogText() << "\n";
    }
    if (std::getenv("KV_TAKE_VERBOSE") || EnvInt("KV_TAKE_RUNS", 1) > 1)
        std::cout << trail.str() << "\n  " << (failure_.empty() ? "held" : "FAILED: " + failure_) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, StationTakeGenerator, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<TTakeSeed>& info) {
                             return (info.param.loaded ? "Loaded" : "Run") + std::to_string(info.index + 1);
                         });

}  // namespace
}  // namespace kv::test
