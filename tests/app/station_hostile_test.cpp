// The station against a control that misbehaves: one that stops in the
// middle of an answer, one that drips its answers a byte at a time, one that
// floods an item with big hot links. The window takes the operator's keys all
// the while, and closing it (as the window's close button or a terminating
// signal does) ends the station.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <signal.h>

#include "foundation/fastini.h"
#include "foundation/kv_common.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"
#include "tests/platform/dde/hostilepeer.h"

namespace kv::test {
namespace {

using Clock = std::chrono::steady_clock;
using dde::test::THostilePeer;
using dde::test::THostility;

// The link's time-out: far longer than any of these tests, so only a window
// that does not take keys while the link waits lets the control's misbehaviour
// run out first, however busy the machine.
constexpr int kTimeoutMs = kPatienceMs;

// How far the peer had got when the key was pressed, and when it was taken.
struct PeerMoment {
    bool linkWaits = false;  // the link waited for an answer (taken only)
    int answered = 0;
    long long flooded = 0;
};

// Hot links of the flood the station may read between the key's press and
// its taking: a few event loop turns' worth, while a loop that reads the
// flood without end never takes the key.
constexpr long long kFloodWhileKey = 64ll << 20;

struct HostileCase {
    const char* what;
    THostility kind;
    int dripMs;
    // the peer is at its worst: a key pressed now must still be taken
    bool (*atWorst)(const THostilePeer&);
    // the key was taken while the peer was still at it, not once it was over
    bool (*takenMeanwhile)(const PeerMoment& pressed, const PeerMoment& taken);
};

// What a row holds, for the test's listing and its failure messages.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << "a control that " << c.what; }

// Records when a key reached the widget, and how far the peer and the link had got then.
class KeyClock : public QObject {
public:
    explicit KeyClock(const THostilePeer& peer) : peer_(peer) {}
    std::atomic<bool> arrived{false};
    Clock::time_point at;
    PeerMoment taken;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_7 && !arrived) {
            at = Clock::now();
            taken = {DdeManager()->Waiting(), peer_.answered.load(), peer_.flooded.load()};
            arrived = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const THostilePeer& peer_;
};

class HostileEnv : public StationEnv {
protected:
    // the link talks to the misbehaving peer instead of the simulator
    std::vector<std::pair<std::string, std::string>> LinkSettings() override {
        socket = root + "/run/hostile.sock";
        return {{"SocketPath", socket}, {"TimeoutMs", std::to_string(kTimeoutMs)}};
    }
    std::string socket;
};

class StationHostile : public HostileEnv, public ::testing::WithParamInterface<HostileCase> {};

// The program as shipped, its control stalled in the middle of an answer once
// the conversations are open: a second start is still brought to the front by
// it, and a terminating signal still ends it.
TEST_F(HostileEnv, TheProgramAnswersASecondStartAndEndsOnASignalWhileTheControlStalls) {
    THostilePeer peer(socket, THostility::Stall, 3);
    ASSERT_TRUE(peer.ok());
    QProcess program;
    ASSERT_TRUE(StartProgram(program));
    ASSERT_TRUE(PumpUntil([&] { return peer.stalled.load(); }));

    QProcess second;
    ASSERT_TRUE(StartProgram(second));
    ASSERT_TRUE(Ended(second));
    EXPECT_NE(second.readAllStandardError().toStdString().find("brought to the front"), std::string::npos);
    EXPECT_EQ(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_NE(ReadFile(root + "/EXCEPT.TXT").find("the control did not answer"), std::string::npos);
}

// A control that takes each connection and then sends garbage: the operator
// going back to the station again and again (each time the window system
// makes the program the active one) does not try the link at once each time;
// the attempts keep their growing pauses, one line in the error log each.
TEST_F(HostileEnv, GoingBackToTheStationKeepsTheLinksPausesWhileTheControlFails) {
    {
        TMemIniFile ini(root + "/korvane.DDE");
        ini.WriteString("Global", "ReconnectMs", "100");
        ini.UpdateFile();
    }
    THostilePeer peer(socket, THostility::Garbage);
    ASSERT_TRUE(peer.ok());
    station = std::make_unique<TStation>();
    station->Create();
    list = dynamic_cast<TJobListForm2*>(station->MainWindow());
    ASSERT_NE(list, nullptr);
    list->show();
    // pauses of 100, 200, 400 and 800 ms: the fifth attempt is the last for a while
    ASSERT_TRUE(PumpUntil([&] { return peer.connections.load() >= 5; }));
    Pump(200);
    const int before = peer.connections.load();
    for (int i = 0; i < 10; ++i) {
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        Pump(30);
    }
    // the next pause is 1.6 s: at most that attempt, not one per return
    EXPECT_LE(peer.connections.load() - before, 1);
    const std::string log = ReadFile(root + "/EXCEPT.TXT");
    EXPECT_LE(CountOf(log, "malformed data"), peer.connections.load()) << log;
}

TEST_P(StationHostile, TheWindowTakesKeysAndClosesWhileTheControlMisbehaves) {
    const HostileCase& c = GetParam();
    THostilePeer peer(socket, c.kind, 0, c.dripMs);
    ASSERT_TRUE(peer.ok());
    ASSERT_NO_FATAL_FAILURE(ShowStation());
    QTableWidget* grid = list->Grid();
    grid->setFocus();
    grid->setCurrentCell(0, jcCount);
    KeyClock keys(peer);
    grid->installEventFilter(&keys);

    // the operator, as the window system does: a key while the control is at
    // its worst, then the window's close
    Clock::time_point pressed, closed;
    PeerMoment atPress;
    std::atomic<bool> gone{false};
    std::thread user([&] {
        const auto giveUp = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!c.atWorst(peer) && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        atPress = {false, peer.answered.load(), peer.flooded.load()};
        pressed = Clock::now();
        QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7"));
        QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, "7"));
        while (!keys.arrived && !gone && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!c.atWorst(peer) && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        closed = Clock::now();
        QMetaObject::invokeMethod(list, [this] { list->close(); }, Qt::QueuedConnection);
    });
    const bool took = PumpUntil([&] { return keys.arrived.load(); });
    const bool closes = PumpUntil([&] { return station->Closing() && !list->isVisible(); });
    gone = true;
    user.join();
    grid->removeEventFilter(&keys);
    ASSERT_TRUE(took) << "the key never arrived";
    EXPECT_TRUE(c.takenMeanwhile(atPress, keys.taken))
        << c.what << ": answers " << atPress.answered << " -> " << keys.taken.answered << ", flooded "
        << atPress.flooded << " -> " << keys.taken.flooded << ", the link waited: " << keys.taken.linkWaits;
    const auto keyMs = std::chrono::duration_cast<std::chrono::milliseconds>(keys.at - pressed).count();
    EXPECT_TRUE(closes) << c.what;
    const auto closeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    // the times only for a look: what decides is the order above
    std::printf("%s: key taken after %lld ms and %lld MB of hot links, window closed after at most %lld ms\n", c.what,
                (long long)keyMs, (keys.taken.flooded - atPress.flooded) >> 20, (long long)closeMs);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, StationHostile,
    ::testing::Values(
        // the link still waits for the answer that never comes
        HostileCase{"stalls in the middle of an answer", THostility::Stall, 0,
                    [](const THostilePeer& p) { return p.stalled.load(); },
                    [](const PeerMoment&, const PeerMoment& taken) { return taken.linkWaits; }},
        // each answer spread over 2.5 s: the key comes before the answer under way is complete
        HostileCase{"drips its answers", THostility::Drip, 2500,
                    [](const THostilePeer& p) { return p.answered.load() >= 1 && p.dripping.load(); },
                    [](const PeerMoment& pressed, const PeerMoment& taken) {
                        return taken.linkWaits && taken.answered == pressed.answered;
                    }},
        HostileCase{"floods an item", THostility::Flood, 0,
                    [](const THostilePeer& p) { return p.flooded.load() >= (16ll << 20); },
                    [](const PeerMoment& pressed, const PeerMoment& taken) {
                        return taken.flooded - pressed.flooded <= kFloodWhileKey;
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        switch (info.param.kind) {
        case THostility::Stall: return std::string("Stall");
        case THostility::Drip: return std::string("Drip");
        case THostility::Flood: return std::string("Flood");
        default: return std::string("Other");
        }
    });

}  // namespace
}  // namespace kv::test
