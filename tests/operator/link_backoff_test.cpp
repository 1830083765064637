// A control that takes the connection and opens the conversations, then
// misbehaves at once: the link tries again less and less often, and each
// failed attempt is one line in the error log, not one per item. A control
// that drops a link which held is tried again after the first pause, and one
// that listens anew on its socket at once, however long the pause has grown.
#include <QTemporaryDir>

#include "foundation/paths.h"
#include "foundation/steadyms.h"
#include "tests/operator/linkfixture.h"
#include "tests/platform/dde/hostilepeer.h"

namespace kv::test {
namespace {

TEST(LinkBackOff, AControlFailingAfterEachStartIsTriedLessOftenWithALinePerAttempt) {
    EnsureApp();
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string socket = root + "/run/mmc.sock";
    dde::test::THostilePeer peer(socket, dde::test::THostility::Garbage);
    ASSERT_TRUE(peer.ok());
    const std::string settings = InstallLinkFiles(root, {{"SocketPath", socket},
                                                         {"ReconnectMs", "20"},
                                                         {"TimeoutMs", std::to_string(kPatienceMs)}});
    SetExeFileName(root + "/korvane");
    TDdeManagerX link(settings);
    link.SetActive(true);
    // pauses of 20, 40, 80 ... ms: at most nine attempts in 1.5 s, not one every 20 ms
    Pump(1500);
    EXPECT_FALSE(link.GetActive());
    EXPECT_LE(peer.connections.load(), 9);
    // and it keeps trying
    EXPECT_TRUE(PumpUntil([&] { return peer.connections.load() >= 3; }));
    const int attempts = peer.connections.load();
    const std::string log = ReadFile(root + "/EXCEPT.TXT");
    EXPECT_EQ(CountOf(log, "Start advise failed"), 0) << log;
    EXPECT_EQ(CountOf(log, "ERROR:"), 0) << log;
    const int lines = CountOf(log, "ERROR - control link: malformed data from the control");
    EXPECT_GE(lines, attempts - 1) << log;
    EXPECT_LE(lines, attempts) << log;
    link.SetActive(false);
}

// The first pause is longer than any test waits: only a control seen
// listening anew brings the link back.
class LinkWithALongPause : public LinkWithSim {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraSettings() override {
        return {{"ReconnectMs", std::to_string(10 * kPatienceMs)}};
    }
};

struct TComeBack {
    const char* what;
    std::function<bool(kv::sim::TSimProcess& sim)> away;  // false when the control did not go
};

void PrintTo(const TComeBack& c, std::ostream* os) { *os << c.what; }

const TComeBack kComeBacks[] = {
    {"the control drops the link and is away a moment",
     [](kv::sim::TSimProcess& sim) { return sim.Command("drop for 300") == "OK"; }},
    {"the control ends and is started anew",
     [](kv::sim::TSimProcess& sim) {
         sim.Kill();
         std::string reason;
         return sim.Restart(reason);
     }},
};

class LinkComesBack : public LinkWithALongPause, public ::testing::WithParamInterface<TComeBack> {};

TEST_P(LinkComesBack, AControlListeningAnewIsTriedAtOnceHoweverLongThePause) {
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    ASSERT_TRUE(GetParam().away(sim));
    ASSERT_TRUE(PumpUntil([&] { return !link->GetActive(); }));
    EXPECT_EQ(link->PauseMs(), 10 * kPatienceMs);
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); })) << sim.LogText();
    // the control's state reaches the forms as after any start-up
    form.plcUpdates = 0;
    ASSERT_EQ(Sim("bit 100.134.2 1"), "OK");
    EXPECT_TRUE(PumpUntil([&] { return form.plcUpdates > 0 && form.plc.size() == 40 && (form.plc[34] & 4); }));
}

INSTANTIATE_TEST_SUITE_P(Link, LinkComesBack, ::testing::ValuesIn(kComeBacks),
                         [](const auto& info) { return RowName(info.param.what); });

// A link whose start-up was done and that stayed up a while: its loss is a
// drop of a working control, and every attempt after such a drop comes after
// the first pause, however often the control drops it.
TEST_F(LinkWithSim, AControlDroppingTheLinkNowAndThenIsTriedAfterTheFirstPauseEachTime) {
    constexpr int kFirstPauseMs = 100;  // the fixture's
    int64_t upAt = SteadyMs();
    link->OnActiveChanged = [&](bool active) {
        if (active) upAt = SteadyMs();
    };
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    for (int drop = 1; drop <= 5; ++drop) {
        // the link has held: up for two pauses after its start-up
        PumpUntil([&] { return SteadyMs() - upAt >= 2 * kFirstPauseMs; });
        ASSERT_EQ(Sim("drop"), "OK");
        ASSERT_TRUE(PumpUntil([&] { return !link->GetActive(); }));
        EXPECT_EQ(link->PauseMs(), kFirstPauseMs) << "drop " << drop;
        ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    }
}

}  // namespace
}  // namespace kv::test
