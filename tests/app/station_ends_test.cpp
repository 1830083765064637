// The program as shipped, both tables running, ended by the system's signal
// at a random instant of the run: the close's question stands unanswered
// while the tables go on, or a second signal ends it at once; then the tables
// go off. Every part the control finished up to then is in the production
// log, once. In `make test` two ends, one of each; KV_SIGTERM_ENDS (how many)
// and KV_SIGTERM_SEED (a number, or "fresh") make the long run, whose ends
// are said on the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "tests/foundation/seeded.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

using Clock = std::chrono::steady_clock;

using test::EnvInt;

class StationOnScreenEnds : public StationOnScreenEnv {
protected:
    void PrepareFolder() override {
        // the temporary job the station starts with and keeps from end to
        // end: SEITE on S1 and on S2 (mirrored, as the demo's place is), many
        // parts each
        WriteTempJob({"1,SEITE.LDF,,,,,,,0,0,9999,", "2,SEITE.LDF,,,,,,,1,0,9999,"});
    }
    int Finished() { return sim.CountLog("TABLE 1 FINISHED") + sim.CountLog("TABLE 2 FINISHED"); }
    int Runs() { return sim.CountLog("TABLE 1 RUN") + sim.CountLog("TABLE 2 RUN"); }
    // The run goes on for ms: the instant the signal comes.
    void RunOn(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return Clock::now() >= until || program.state() == QProcess::NotRunning; });
    }
};

TEST_F(StationOnScreenEnds, EveryPartFinishedBeforeASignalEndsTheStationIsLogged) {
    const int ends = EnvInt("KV_SIGTERM_ENDS", 2);
    const char* seedText = std::getenv("KV_SIGTERM_SEED");
    const unsigned seed = seedText && std::string(seedText) == "fresh" ? std::random_device()()
                                                                        : unsigned(EnvInt("KV_SIGTERM_SEED", 1));
    std::mt19937 rng(seed);
    const bool longRun = ends > 2;
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(1200, 300, 200));
    int losing = 0, missingBefore = 0;
    for (int i = 1; i <= ends; ++i) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", end " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(StartOnScreen());
        // both tables on, once the places' programs are made; both run
        const int runs = Runs();
        display.Key("F2 F3");
        ASSERT_TRUE(PumpUntil([&] { return Runs() >= runs + 2; })) << SimLog();
        RunOn(int(rng() % 4000));
        program.terminate();
        // a second signal while the close asks, or the question left to its time
        const bool second = longRun ? rng() % 2 == 0 : i % 2 == 0;
        if (second) {
            RunOn(int(rng() % 3000));
            if (program.state() != QProcess::NotRunning) program.terminate();
        }
        ASSERT_TRUE(Ended(program));
        EXPECT_EQ(program.exitCode(), 0);
        const int finished = Finished(), logged = LoggedParts();
        EXPECT_EQ(logged, finished) << "after the end's close";
        // the parts this end lost, beside those of the ends before
        const int missing = finished - logged;
        if (missing != missingBefore) ++losing;
        missingBefore = missing;
        if (longRun)
            std::cout << "end " << i << (second ? " (second signal)" : "") << ": " << finished << " parts finished, "
                      << logged << " logged" << std::endl;
    }
    if (longRun)
        std::cout << "seed " << seed << ": " << ends << " ends, " << losing << " of them lost parts, "
                  << Finished() - LoggedParts() << " parts not logged in all\n";
}

}  // namespace
}  // namespace kv::test
