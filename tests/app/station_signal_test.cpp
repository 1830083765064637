// The end the system asks for: a terminating signal ends the station within a
// bounded time whatever box is open, and a station out of descriptors keeps
// running, answers a second start again once it has descriptors, and still
// ends on a signal when it cannot save.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/korvane.h"
#include "app/signalend.h"
#include "app/singleinst.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/kv_common.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

class StationSignal : public StationEnv {
protected:
    // A second start as the person at the machine makes it; true when the
    // running station took it.
    bool SecondStartAnswered() {
        QProcess second;
        if (!StartProgram(second) || !Ended(second)) return false;
        return second.readAllStandardError().toStdString().find("brought to the front") != std::string::npos;
    }
};

// The lowest descriptor number the process has free: with the limit there, it can open nothing.
int LowestFreeDescriptor(qint64 pid) {
    std::set<int> used;
    for (const QString& name : QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        used.insert(name.toInt());
    int n = 0;
    while (used.count(n)) ++n;
    return n;
}

bool SetSoftLimit(qint64 pid, rlim_t soft) {
    rlimit now{};
    if (::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &now) != 0) return false;
    now.rlim_cur = soft;
    return ::prlimit(pid_t(pid), RLIMIT_NOFILE, &now, nullptr) == 0;
}

// The program as shipped, its descriptor limit lowered to what it holds while
// peers sit idle on its second-start socket: its check of the socket cannot
// write the error log, which goes to the terminal instead, and it runs on.
// With descriptors again, a second start is brought to the front. Out of them
// once more, and with its form-state file in the way, a terminating signal
// still ends it: what cannot be saved is told on the terminal, not in a box
// nobody answers.
TEST_F(StationSignal, OutOfDescriptorsItRunsOnAnswersASecondStartLaterAndEndsOnASignal) {
    QProcess program;
    ASSERT_TRUE(StartProgram(program));
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("OPEN 3") > 0; })) << SimLog();
    const qint64 pid = program.processId();
    rlimit was{};
    ASSERT_EQ(::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &was), 0);
    const std::string socket = TSingleInstance(cApplicationTitle, root).SocketPath();

    ASSERT_TRUE(SetSoftLimit(pid, rlim_t(LowestFreeDescriptor(pid) + 1)));
    std::vector<int> peers;
    for (int i = 0; i < 4; ++i)
        if (const int fd = IdlePeer(socket); fd >= 0) peers.push_back(fd);
    std::string said;
    const bool logLost = PumpUntil([&] {
        said += program.readAllStandardError().toStdString();
        return said.find("hand-over socket") != std::string::npos || program.state() != QProcess::Running;
    });
    for (int fd : peers) ::close(fd);
    ASSERT_TRUE(SetSoftLimit(pid, was.rlim_cur));
    ASSERT_TRUE(logLost && program.state() == QProcess::Running) << said;
    // the refusal in the station's words: no descriptor left
    EXPECT_NE(said.find("EXCEPT.TXT"), std::string::npos) << said;
    EXPECT_NE(said.find("(zu viele offene Dateien)"), std::string::npos) << said;

    // the socket listens again by itself: a second start is taken
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt)
        answered = SecondStartAnswered();
    EXPECT_TRUE(answered);
    EXPECT_EQ(program.state(), QProcess::Running);

    // out of descriptors again when the signal comes, and the form-state file
    // cannot be written whatever the close frees
    std::filesystem::remove(root + "/KORVANE.CFG");
    std::filesystem::create_directory(root + "/KORVANE.CFG");
    ASSERT_TRUE(SetSoftLimit(pid, rlim_t(LowestFreeDescriptor(pid))));
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = Ended(program);
    said += program.readAllStandardError().toStdString();
    if (!ended) {
        program.kill();
        program.waitForFinished(kPatienceMs);
    }
    ASSERT_TRUE(ended) << "a signal did not end the station out of descriptors\n" << said;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << said;
    // said on the terminal in the station's words, as the log cannot be written
    EXPECT_NE(said.find("KORVANE.CFG"), std::string::npos) << said;
    EXPECT_NE(said.find("schreibt diese Datei nicht"), std::string::npos) << said;
}

struct BoxCase {
    const char* what;
    const char* ownBox;          // a box the station shows before any signal
    const char* firstSignalAt;   // the first signal once a box with this text shows; at once without
    const char* secondSignalAt;  // a second signal once a box with this text shows; none without
    bool asked;                  // the close's question was shown
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }

class StationSignalBoxes : public StationSignal, public ::testing::WithParamInterface<BoxCase> {};

// The station in this process, a table running at the control and its
// message boxes real: whatever box is open, the signals end the message loop
// without anyone answering, every box goes, and the shutdown saves the settings.
TEST_P(StationSignalBoxes, TheSignalEndsTheStationWhateverBoxIsOpen) {
    const BoxCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_EQ(sim.Command("bit 100.134.1 1").substr(0, 2), "OK");
    ASSERT_TRUE(PumpUntil([&] { return list->TableActiveOrRunning(1); }));
    InstallMessageHooks();
    auto end = std::make_unique<TSignalEnd>(list);

    std::vector<std::string> seen;
    int sent = 0;
    auto signal = [&] {
        ++sent;
        ::kill(::getpid(), SIGTERM);
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const std::string text = box->text().toStdString();
        if (seen.empty() || seen.back() != text) seen.push_back(text);
        if (sent == 0 && c.firstSignalAt && text.find(c.firstSignalAt) != std::string::npos) signal();
        if (sent == 1 && c.secondSignalAt && text.find(c.secondSignalAt) != std::string::npos) signal();
    });
    watch.start(10);
    if (c.ownBox) QTimer::singleShot(0, [&] { ShowMessageHook(c.ownBox); });
    if (!c.firstSignalAt) QTimer::singleShot(0, signal);
    const int rc = RunTheLoop();
    watch.stop();
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_TRUE(end->Ending());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    bool asked = false;
    for (const std::string& text : seen) asked = asked || text.find("Trotzdem beenden?") != std::string::npos;
    EXPECT_EQ(asked, c.asked);
    if (c.ownBox) {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), c.ownBox);
    }

    end->LoopEnded();
    station->Shutdown();
    station.reset();
    end.reset();
    RemoveMessageHooks();
    const std::string log = ReadFile(root + "/EXCEPT.TXT");
    // in the station's language
    const std::string closed = TTextCoding(TTextKind::ErrorLog).DecodeLines(log);
    EXPECT_NE(closed.find("Durch ein Signal beendet: das Fenster \""), std::string::npos) << closed;
    EXPECT_NE(closed.find("\" wurde ohne Antwort geschlossen"), std::string::npos) << closed;
    EXPECT_EQ(closed.find("was closed unanswered"), std::string::npos) << closed;
    // the question's lines as one line of the log
    if (c.asked) {
        EXPECT_NE(log.find("ein Programm. Beim Beenden"), std::string::npos) << log;
    }
    EXPECT_NE(ReadFile(root + "/korvane.ini").find("[VersionInfo]"), std::string::npos);
}

// The operator answers the close's question with No: the station stays, and
// the end no longer waits for an answer, so a box opened afterwards is the
// operator's own and is not closed when the signal's wait would have run out.
TEST_F(StationSignal, AnsweringNoKeepsTheStationAndItsLaterBoxes) {
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_EQ(sim.Command("bit 100.134.1 1").substr(0, 2), "OK");
    ASSERT_TRUE(PumpUntil([&] { return list->TableActiveOrRunning(1); }));
    InstallMessageHooks();
    auto end = std::make_unique<TSignalEnd>(list);
    bool answered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || answered || box->text().indexOf("Trotzdem beenden?") < 0) return;
        answered = true;
        box->button(QMessageBox::No)->click();
    });
    watch.start(10);
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return answered && !QApplication::activeModalWidget(); }));
    watch.stop();
    EXPECT_TRUE(end->Signalled());
    EXPECT_FALSE(end->Ending());
    EXPECT_FALSE(end->AwaitingAnswer());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->TableActiveOrRunning(1));
    end.reset();
    RemoveMessageHooks();
}

const BoxCase kBoxCases[] = {
    {"a box of the station's own is open", "Ein Kasten, den niemand schlie\xC3\x9Ft", "Ein Kasten", nullptr, false},
    {"a second signal comes while the close asks", nullptr, nullptr, "Trotzdem beenden?", true},
    {"nobody answers the close's question", nullptr, nullptr, nullptr, true},
};

std::string BoxCaseName(const ::testing::TestParamInfo<BoxCase>& info) {
    static const char* const names[] = {"OwnBox", "SecondSignal", "Unanswered"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Boxes, StationSignalBoxes, ::testing::ValuesIn(kBoxCases), BoxCaseName);

}  // namespace
}  // namespace kv::test
