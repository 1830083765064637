// The fault run: the simulator drops the connection, stalls, fails and
// refuses at random while 1,000 hot-link updates and 20 transfers go through.
// The link must never crash or hang, must report every failed transfer, and
// must be back at the end.

#include "foundation/ftransfer.h"
#include "tests/foundation/seeded.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

class FaultRun : public LinkWithSim {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraSettings() override {
        return {{"Logging", "0"}, {"ReconnectMs", "20"}, {"TimeoutMs", "500"}};
    }
    int LastT() const {
        for (auto it = form.calls.rbegin(); it != form.calls.rend(); ++it)
            if (it->rfind("data 2=", 0) == 0) return std::stoi(it->substr(7));
        return -1;
    }
    int ErrorLines() const { return CountOf(ExceptLog(), "Error when copying"); }
};

TEST_F(FaultRun, LinkSurvivesRandomFaultsAndRecovers) {
    TSeededUniform rng{19};
    auto chance = [&](double p) { return rng.Chance(p); };
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    link->TransferSecondMs = 10;  // T = 10 "seconds" of 10 ms
    ASSERT_EQ(Sim("kvtrans step 5"), "OK");

    int value = 0, failures = 0, reported = 0, successes = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // faults, chosen at random, between the operations
        if (chance(0.15)) {
            ASSERT_EQ(Sim("drop"), "OK");
        }
        if (chance(0.15)) {
            ASSERT_EQ(Sim("disconnect"), "OK");
        }
        if (chance(0.2)) {
            ASSERT_EQ(Sim("refuse poke * 1"), "OK");
        }
        if (chance(0.1)) {
            ASSERT_EQ(Sim("refuse execute * 1"), "OK");
        }
        if (chance(0.1)) {
            ASSERT_EQ(Sim("delay request 600"), "OK");
        }
        const int mode = int(rng.Int(0, 9));
        ASSERT_EQ(Sim(mode == 0 ? "kvtrans stall 50" : mode == 1 ? "kvtrans fail" : "kvtrans normal"), "OK");

        for (int i = 0; i < 50; ++i) ASSERT_EQ(Sim("set KV_T " + std::to_string(++value)), "OK");
        ASSERT_EQ(Sim("delay request 0"), "OK");
        PumpUntil([&] { return LastT() == value; }, 300);

        const std::string program = sim.Root() + "/PRG" + std::to_string(round) + ".SPF";
        const std::string content = "N10 ; round " + std::to_string(round) + "\r\nM17\r\n";
        WriteText(program, content);
        const int errorsBefore = ErrorLines();
        const int copiesBefore = sim.CountLog("KV_COPY(SPF") - sim.CountLog("KV_COPY(SPF,\"" + program);
        const bool ok = link->CopyToSPF(program, true);
        EXPECT_FALSE(link->Transferring());
        const bool accepted = sim.CountLog("KV_COPY(SPF,\"" + program + "\",\"PRG" + std::to_string(round) +
                                           "\",\"KVTRANS\") OK") == 1;
        (void)copiesBefore;
        if (ok) {
            ++successes;
            EXPECT_EQ(ReadFile(sim.Root() + "/dh/SPF.DIR/PRG" + std::to_string(round) + ".SPF"), content);
        } else {
            ++failures;
            // a copy the control took and that did not end at 100 is in the error log
            if (accepted) {
                EXPECT_EQ(ErrorLines(), errorsBefore + 1);
                ++reported;
            }
        }
    }
    // the faults end: the link is back and everything flows again
    ASSERT_EQ(Sim("refuse off"), "OK");
    ASSERT_EQ(Sim("kvtrans normal"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    ASSERT_EQ(Sim("set KV_T " + std::to_string(++value)), "OK");
    ASSERT_TRUE(PumpUntil([&] { return LastT() == value; }));
    const std::string last = sim.Root() + "/LAST.SPF";
    WriteText(last, "M17\r\n");
    EXPECT_TRUE(link->CopyToSPF(last, true));
    // hot links came in order, never older after newer
    int prev = -1;
    for (const auto& c : form.calls)
        if (c.rfind("data 2=", 0) == 0) {
            const int v = std::stoi(c.substr(7));
            EXPECT_GE(v, prev);
            prev = v;
        }
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
    EXPECT_EQ(ErrorLines(), reported);
    std::printf("fault run: %d transfers ok, %d failed (%d in the error log), last value %d\n", successes, failures,
                reported, value);
}

}  // namespace
}  // namespace kv::test
