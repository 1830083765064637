// A control that takes the connection and opens the conversations, then
// misbehaves at once: the link tries again less and less often, and each
// failed attempt is one line in the error log, not one per item.
#include <QTemporaryDir>

#include "foundation/paths.h"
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

}  // namespace
}  // namespace kv::test
