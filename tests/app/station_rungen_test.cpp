// A generator of runs: the station as the program builds it, against the
// control simulator, driven by seeded random steps as the operator and a bad
// link take them: a panel placed by each route (its name typed, a drop onto
// the grid or the picture, a job file), a count typed, table A or D switched,
// the link dropped at once, late in a part (so that the part ends while the
// link is away or in the first second after it is back) or at the control's
// next event (a subprogram or the main program copied, a ready bit taken, a
// part started or finished), a transfer refused, a part aborted, the
// control's asking stopped and started, and at the end the close by SIGTERM.
// After each step, and all along it, the run's rules are checked:
//   - every part the control finished is taken by the station (counted) and
//     is in the production log, each once;
//   - the control starts no part of a table after a place's count ran out;
//   - no table is on while the control asks for it with nothing sent and no
//     word for longer than the control's asking period allows;
//   - every notice the message line shows is true now (a program told lost
//     is not one the control runs, a place told without its file has none, a
//     table told empty holds no panel, a table told not sent is not ready);
//   - the count typed right after a drop is the count of the place dropped on.
//   - the station never drops the link for an answer the control gave.
// Runs go with short parts, or loaded: every core busy (twice as many spinning
// threads as cores) with the demo's part timing. The seed and the steps so far
// are printed on a failure. In `make test` three seeds run 18 steps each and
// one seed runs loaded; KV_RUN_SEEDS (how many), KV_RUN_FIRST_SEED (a number,
// or "fresh" for seeds from the system) and KV_RUN_STEPS make a long run,
// KV_RUN_LOAD=1 makes its runs loaded, and KV_RUN_VERBOSE prints every run's steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/korvane.h"
#include "app/signalend.h"
#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/joblists2.h"
#include "operator/joblist/jobrun.h"
#include "operator/messageline.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/busyload.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

using Clock = std::chrono::steady_clock;

// The simulated control's timing: short parts, or the demo's (a loaded run),
// and the asking period it repeats a request in (request and pause).
struct TTiming {
    int runMinMs, runMaxMs, pulseMs, gapMs;
};
constexpr TTiming kShortParts{700, 1400, 600, 200};
constexpr TTiming kDemoParts{4000, 4001, 300, 1000};
constexpr int kRepeatMs = 1000;
constexpr int kAskingPeriodMs = kRepeatMs + kShortParts.pulseMs;
// How long a table may wait, asked for and not sent, without a word: two
// asking periods and the send's own time.
constexpr int kSilentWaitMs = 2 * kAskingPeriodMs + 1500;
// A drop only once the link has held this long, so that it comes back after
// its shortest pause (a link that fails soon after each start waits longer).
constexpr int kLinkCalmMs = 1300;

using test::EnvInt;

// One run: its seed, and whether it goes loaded with the demo's timing.
struct TRunSeed {
    unsigned seed;
    bool loaded;
};

std::vector<TRunSeed> Seeds() {
    const char* first = std::getenv("KV_RUN_FIRST_SEED");
    // Without a choice, seeds that found faults once: 2 a program told lost
    // while the control ran it, 5 the count typed after a drop taking the
    // panel off its place, 10 a part finished just before the switch-off
    // left out of the log; and loaded, 7 a part that ended while the link was
    // away neither counted nor logged.
    if (!first && !std::getenv("KV_RUN_SEEDS")) return {{2, false}, {5, false}, {10, false}, {7, true}};
    const int n = EnvInt("KV_RUN_SEEDS", 2);
    const bool loaded = EnvInt("KV_RUN_LOAD", 0) != 0;
    std::vector<TRunSeed> seeds;
    std::random_device fresh;
    const bool random = first && std::string(first) == "fresh";
    const unsigned base = first && !random ? unsigned(std::atoll(first)) : 1u;
    for (int i = 0; i < n; ++i) seeds.push_back({random ? fresh() : base + unsigned(i), loaded});
    return seeds;
}

class StationRunGenerator : public StationEnv, public ::testing::WithParamInterface<TRunSeed> {
protected:
    void TearDown() override {
        watch_.reset();
        if (station) WaitForGeneration();
        StationEnv::TearDown();
    }

    // --- what the checks read ------------------------------------------------------------------
    // The production log's finished lines of the place's code, once the log's writer has tried them.
    int Logged(int code) {
        if (list) {
            EXPECT_TRUE(PumpUntil([&] { return list->Run().LogSettled(); }));
        }
        return LoggedParts(code);
    }
    int Finished(int table) { return sim.CountLog("TABLE " + std::to_string(table) + " FINISHED"); }
    int Runs(int table) { return sim.CountLog("TABLE " + std::to_string(table) + " RUN"); }
    // A finished part the control still holds for the station: one the
    // station has not taken yet.
    bool HeldFinished(int table) { return (SimByte(133 + table) & 4) != 0; }
    // Whether the link was away when the station closed: its last connection
    // gone and none after it.
    bool AwayAtTheClose() {
        const std::string log = SimLog();
        const size_t gone = log.rfind("CLIENT gone"), connected = log.rfind("CLIENT connected");
        return gone != std::string::npos && (connected == std::string::npos || gone > connected);
    }
    int CodeOf(int table) { return list->GetPlace(table)->Edge.Code; }  // S1 is table A's, S2 table D's

    void Fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
    }

    // --- the watch: the rules that hold all along ------------------------------------------------
    // A count the run brought to 0 (not the operator) stops its table: the
    // control's parts of it are noted then, and none may follow until the
    // operator sets a count or switches a table on again.
    void WatchCounts() {
        for (int row = 1; row <= 2; ++row) {
            const int count = list->Places().GetCount(row);
            const int t = row;  // S1 is table A's, S2 table D's
            if (counts_[row - 1] > 0 && count == 0 && !ranOut_[t - 1]) {
                ranOut_[t - 1] = Runs(t);
                if (list->PLC().TablesCoupled() && !ranOut_[0]) ranOut_[0] = Runs(1);
            }
            counts_[row - 1] = count;
        }
        for (int t = 1; t <= 2; ++t)
            if (ranOut_[t - 1] && Runs(t) > *ranOut_[t - 1])
                Fail("the control started a part of table " + std::to_string(t) + " after a count had run out");
    }
    // The operator set counts or switched a table: what ran out before holds no more.
    void OperatorSetTheCounts() {
        ranOut_ = {};
        for (int row = 1; row <= 2; ++row) counts_[row - 1] = list->Places().GetCount(row);
    }
    void Watch() {
        if (!list || !station || station->Closing()) return;
        WatchCounts();
        const auto now = Clock::now();
        const TMessageLine& line = list->MessageLine();
        const TNoticeSubject about = line.NoticeAbout();
        const bool alarm = !line.AlarmText().empty();
        for (int t = 1; t <= 2; ++t) {
            if (list->PLC().JobRequestPending(t)) askedAt_[t - 1] = now;
            const bool told = alarm || (line.NoticeShown() && about.Index == t &&
                                        (about.Topic == TNoticeTopic::TableSend ||
                                         about.Topic == TNoticeTopic::TableResend ||
                                         about.Topic == TNoticeTopic::TableEmpty));
            const bool asked = now - askedAt_[t - 1] < std::chrono::milliseconds(kAskingPeriodMs + 300);
            const bool waiting = list->GetTableActive(t) && asked && !list->PLC().ProgramReady(t) &&
                                 !list->Run().Sending() && !list->PLC().LinkDown() && !told;
            if (!waiting) {
                waitingSince_[t - 1].reset();
            } else if (!waitingSince_[t - 1]) {
                waitingSince_[t - 1] = now;
            } else if (now - *waitingSince_[t - 1] > std::chrono::milliseconds(silentWaitMs_)) {
                Fail("table " + std::to_string(t) + " on, asked for, nothing sent and no word for " +
                     std::to_string(silentWaitMs_) + " ms");
            }
        }
        if (!line.NoticeShown()) return;
        const std::string text = line.Message();
        switch (about.Topic) {
        case TNoticeTopic::TableResend:
            if (list->GetTableActive(about.Index) && (SimByte(133 + about.Index) & 2) != 0)
                Fail("told the program of table " + std::to_string(about.Index) + " lost while the control runs it: " +
                     text);
            break;
        case TNoticeTopic::TableSend:
            if (list->PLC().ProgramReady(about.Index)) Fail("told a table's program not sent though it is ready: " + text);
            break;
        case TNoticeTopic::TableEmpty:
            if (list->GetDocument(about.Index)) Fail("told a table empty that holds a panel: " + text);
            break;
        case TNoticeTopic::Place:
            if (list->GetDocument(about.Index)) Fail("told a place without its file that holds a panel: " + text);
            break;
        default:
            break;
        }
        // a file not found, said of the place where that name was typed last
        if (text.find("NOSUCH") != std::string::npos && nosuchRow_ > 0 && list->GetDocument(nosuchRow_))
            Fail("told a file not found for a place that holds a panel: " + text);
    }

    // --- the steps -------------------------------------------------------------------------------
    void Settle(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return Clock::now() >= until; });
    }
    // The link has held a while; a drop armed earlier that has not come is
    // forgotten, so that no two drops follow each other closely.
    bool LinkCalm() {
        if (!DdeManager()->GetActive() || list->PLC().LinkDown() ||
            Clock::now() - upSince_ < std::chrono::milliseconds(kLinkCalmMs))
            return false;
        if (sim.CountLog("DROP (armed)") != armed_) {
            sim.Command("drop on none");
            armed_ = sim.CountLog("DROP (armed)");
        }
        return true;
    }
    void Place(std::mt19937& rng, std::ostream& said) {
        const int row = 1 + int(rng() % 2);
        if (!list->Places().CanEditPlace(row)) {
            said << "place " << row << " (its table is on)";
            return;
        }
        static const char* const kPanels[] = {"SEITE", "ALLITEMS", "SEITE", "ALLITEMS", "NOSUCH"};
        const std::string panel = kPanels[rng() % 5];
        const int route = int(rng() % 4);
        lastDropRow_ = 0;
        if (route == 3) {
            // a job file of both places
            TStringList job;
            for (int r = 1; r <= 2; ++r) {
                const std::string p = r == row ? panel : std::string(rng() % 2 ? "SEITE" : "ALLITEMS");
                job.Add(std::to_string(r) + "," + p + ".LDF,,,,,,," + (r == 2 ? "1" : "0") + ",0," +
                        std::to_string(1 + rng() % 4) + ",");
            }
            job.SaveToFile(root + "/ldf/GEN.kvj");
            said << "job file with " << panel << " on " << row;
            list->LoadJobFile(root + "/ldf/GEN.kvj");
            if (panel == "NOSUCH") nosuchRow_ = 0;  // said by the job file, for no one place
            return;
        }
        if (panel == "NOSUCH" || route == 0) {
            said << "name " << panel << " typed into " << row;
            TypeIntoGrid(*list, row, jcName, panel);
            if (panel == "NOSUCH") nosuchRow_ = row;
            return;
        }
        const bool picture = route == 2;
        said << panel << " dropped onto " << row << (picture ? " on the picture" : " in the grid");
        QWidget* target = nullptr;
        QPoint at;
        if (picture) {
            const TPoint p = InsideStop(*list, row);
            target = list->PbMain();
            at = QPoint(p.X, p.Y);
        } else {
            target = list->Grid()->viewport();
            at = list->Grid()->visualItemRect(list->Grid()->item(row - 1, jcName)).center();
        }
        DragFileOnto(*list, panel + ".LDF", target, at);
        if (list->GetDocument(row) && ExtractFileName(list->GetDocument(row)->Files().AktFile()) == panel + ".LDF")
            lastDropRow_ = row;
    }
    void Count(std::mt19937& rng, std::ostream& said) {
        const int n = 1 + int(rng() % 4);
        if (lastDropRow_ > 0) {
            const int row = lastDropRow_;
            said << "count " << n << " typed at once after the drop onto " << row;
            TypeKeys(list, std::to_string(n));
            if (!list->GetDocument(row)) Fail("the count typed after a drop took the panel off its place");
            else if (list->Places().GetCount(row) != n)
                Fail("the count typed after a drop onto place " + std::to_string(row) + " is not its count (" +
                     std::to_string(list->Places().GetCount(row)) + ")");
            lastDropRow_ = 0;
            return;
        }
        const int row = 1 + int(rng() % 2);
        said << "count " << n << " typed into " << row;
        TypeIntoGrid(*list, row, jcCount, std::to_string(n));
    }
    void Step(std::mt19937& rng, std::ostream& said) {
        const unsigned kind = rng() % 100;
        if (kind < 15) {
            Place(rng, said);
            OperatorSetTheCounts();
        } else if (kind < 27) {
            Count(rng, said);
            OperatorSetTheCounts();
        } else if (kind < 50) {
            // mostly a table that is off goes on
            int t = 1 + int(rng() % 2);
            if (list->GetTableActive(t) && !list->GetTableActive(3 - t) && rng() % 4 != 0) t = 3 - t;
            said << (t == 1 ? "F2" : "F3");
            QTest::keyClick(list, t == 1 ? Qt::Key_F2 : Qt::Key_F3);
            lastDropRow_ = 0;
            OperatorSetTheCounts();
        } else if (kind < 54) {
            // late in the next part: it ends while the link is away, or in the
            // first second after the link is back
            const int ms = std::max(0, runMs_ - 100 - int(rng() % 2600));
            if (!LinkCalm()) {
                said << "drop on run " << ms << " (the link not yet calm)";
            } else {
                said << "drop on run " << ms;
                sim.Command("drop on run " + std::to_string(ms));
                ++armed_;
            }
        } else if (kind < 58) {
            if (!LinkCalm()) {
                said << "drop (the link not yet calm)";
            } else {
                said << "drop";
                sim.Command("drop");
            }
        } else if (kind < 68) {
            static const char* const kEvents[] = {"spf", "mpf", "ready", "run", "finished"};
            const char* event = kEvents[rng() % 5];
            const int ms = int(rng() % (std::string(event) == "finished" ? 100 : 400));
            if (!LinkCalm()) {
                said << "drop on " << event << " (the link not yet calm)";
            } else {
                said << "drop on " << event << " " << ms;
                sim.Command("drop on " + std::string(event) + " " + std::to_string(ms));
                ++armed_;
            }
        } else if (kind < 72) {
            said << "refuse execute * 1";
            sim.Command("refuse execute * 1");
        } else if (kind < 77) {
            const int t = 1 + int(rng() % 2);
            said << "table abort " << t;
            sim.Command("table abort " + std::to_string(t));
        } else if (kind < 82) {
            autoOn_ = !autoOn_;
            said << (autoOn_ ? "auto on" : "auto off");
            sim.Command(autoOn_ ? "auto on" : "auto off");
        } else {
            const int ms = 200 + int(rng() % 1300);
            said << "wait " << ms;
            Settle(ms);
        }
    }

    // --- the checks after a step ------------------------------------------------------------------
    // Every part the control finished is taken (counted) and logged once:
    // never more, and all of them once the station has heard of the control's
    // last ones.
    void CheckParts(const std::string& when) {
        for (int t = 1; t <= 2; ++t) {
            const int code = CodeOf(t);
            auto taken = [&] { return list->Run().Taken(t).Finished; };
            if (Logged(code) > Finished(t) || taken() > Finished(t))
                Fail(when + ": table " + std::to_string(t) + " took or logged more parts than the control finished");
            if (!PumpUntil([&] { return Logged(code) == Finished(t) && taken() == Finished(t); }, 15000))
                Fail(when + ": table " + std::to_string(t) + ": " + std::to_string(Finished(t)) + " parts finished, " +
                     std::to_string(taken()) + " taken, " + std::to_string(Logged(code)) + " logged");
        }
        WatchCounts();
    }
    // The control answers every transaction in these runs (a drop closes the
    // connection, it never keeps an answer back): the station may not give
    // up on an answer as one that did not come.
    void CheckAnswers(const std::string& when) {
        const std::string log = ReadFile(root + "/EXCEPT.TXT");
        const size_t at = log.find("did not answer");
        if (at == std::string::npos) return;
        const size_t start = log.rfind('\n', at) + 1;
        Fail(when + ": the station gave up on an answer the control gave: " + log.substr(start, log.find('\n', at) - start));
    }
    // The close by the system's signal, its question answered.
    void CloseBySignal() {
        InstallMessageHooks();
        AskYesNoHook = [](const std::string&) { return true; };
        auto end = std::make_unique<TSignalEnd>(list);
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (station->Closing()) QCoreApplication::exit(0);
        });
        watch.start(5);
        EXPECT_EQ(RunTheLoop(), 0);
        watch.stop();
        ShutdownAfterTheLoop(end);
    }

    std::unique_ptr<QTimer> watch_;
    std::string failure_;
    std::array<Clock::time_point, 2> askedAt_{};
    std::array<int, 2> counts_{};
    std::array<std::optional<int>, 2> ranOut_{};
    int runMs_ = 0;
    // a loaded machine sends more slowly
    int silentWaitMs_ = kSilentWaitMs;
    std::array<std::optional<Clock::time_point>, 2> waitingSince_{};
    Clock::time_point upSince_ = Clock::now();
    int lastDropRow_ = 0, nosuchRow_ = 0, armed_ = 0;
    bool autoOn_ = true, wasUp_ = true;
};

TEST_P(StationRunGenerator, TheRunsRulesHoldAfterEveryStep) {
    const unsigned seed = GetParam().seed;
    const bool loaded = GetParam().loaded;
    std::optional<TBusyLoad> load;
    if (loaded) load.emplace();
    const TTiming timing = loaded ? kDemoParts : kShortParts;
    std::mt19937 rng(seed);
    const int steps = EnvInt("KV_RUN_STEPS", 18);
    const int runMs = timing.runMinMs + int(rng() % (timing.runMaxMs - timing.runMinMs));
    runMs_ = runMs;
    if (loaded) silentWaitMs_ = 3 * kSilentWaitMs;
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(runMs, timing.pulseMs, timing.gapMs));
    ASSERT_EQ(sim.Command("table repeat " + std::to_string(kRepeatMs)), "OK");
    ASSERT_NO_FATAL_FAILURE(StartStation());
    list->activateWindow();
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
    // the tables start with a panel and a count each
    ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", 2));
    ASSERT_NO_FATAL_FAILURE(FillPlace(2, "ALLITEMS", 2));
    OperatorSetTheCounts();
    upSince_ = Clock::now();
    watch_ = std::make_unique<QTimer>();
    QObject::connect(watch_.get(), &QTimer::timeout, [this] {
        const bool up = list && !list->PLC().LinkDown();
        if (up && !wasUp_) upSince_ = Clock::now();
        wasUp_ = up;
        Watch();
    });
    watch_->start(20);

    std::ostringstream trail;
    trail << "seed " << seed << (loaded ? " loaded, " + std::to_string(load->Threads()) + " busy threads" : "")
          << " (run " << runMs << " ms):";
    for (int i = 1; i <= steps && failure_.empty(); ++i) {
        std::ostringstream said;
        ASSERT_NO_FATAL_FAILURE(Step(rng, said));
        trail << "\n  " << i << ". " << said.str();
        Settle(100 + int(rng() % 300));
        if (failure_.empty()) CheckParts("after step " + std::to_string(i));
        if (failure_.empty()) CheckAnswers("after step " + std::to_string(i));
    }
    // the end: the control asks again, a table runs, and the station is
    // closed by the system's signal
    if (!autoOn_) sim.Command("auto on");
    if (!list->GetTableActive(1) && !list->GetTableActive(2)) {
        trail << "\n  F2";
        QTest::keyClick(list, Qt::Key_F2);
    }
    trail << "\n  SIGTERM";
    if (failure_.empty()) {
        watch_->stop();
        // the close comes at a random instant of the run
        Settle(int(rng() % 1500));
        CloseBySignal();
        // A part that ended while the link was away at the close is held by
        // the control for the next start, which takes it as any held part;
        // with the link there, the close took every part.
        const bool away = AwayAtTheClose();
        for (int t = 1; t <= 2; ++t) {
            const int code = t;  // S1 and S2 carry the codes 1 and 2
            const int held = away && HeldFinished(t) ? 1 : 0;
            if (Finished(t) != LoggedParts(code) + held)
                Fail("after the close: table " + std::to_string(t) + ": " + std::to_string(Finished(t)) +
                     " parts finished, " + std::to_string(LoggedParts(code)) + " logged, " + std::to_string(held) +
                     " held for the next start" + (away ? " (the link away)" : ""));
        }
        if (failure_.empty() && away && (HeldFinished(1) || HeldFinished(2))) {
            trail << "\n  start again";
            ASSERT_NO_FATAL_FAILURE(StartStation());
            for (int t = 1; t <= 2; ++t)
                if (!PumpUntil([&] { return LoggedParts(t) == Finished(t); }, 15000))
                    Fail("after the next start: table " + std::to_string(t) + ": " + std::to_string(Finished(t)) +
                         " parts finished, " + std::to_string(LoggedParts(t)) + " logged");
        }
    }
    EXPECT_TRUE(failure_.empty()) << failure_ << "\n" << trail.str();
    if (std::getenv("KV_RUN_VERBOSE"))
        std::cout << trail.str() << "\n  finished " << Finished(1) << " + " << Finished(2) << ", drops "
                  << sim.CountLog("CLIENT gone") << "\n";
    if (std::getenv("KV_RUN_VERBOSE") && std::string(std::getenv("KV_RUN_VERBOSE")) == "log") {
        std::istringstream in(SimLog());
        for (std::string l; std::getline(in, l);)
            if (l.find("TABLE") != std::string::npos || l.find("DROP") != std::string::npos ||
                l.find("CONTROL") != std::string::npos || l.find("COPIED") != std::string::npos ||
                l.find("Byte[c100,32,39]") != std::string::npos || l.find("REFUSED") != std::string::npos)
                std::cout << "    " << l << "\n";
        std::cout << ReadFile(root + "/EXCEPT.TXT");
    }
    if (!failure_.empty())
        std::cout << "KV_RUN_FIRST_SEED=" << seed << " KV_RUN_SEEDS=1" << (loaded ? " KV_RUN_LOAD=1" : "")
                  << " reproduces it\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, StationRunGenerator, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<TRunSeed>& info) {
                             return (info.param.loaded ? "Loaded" : "Run") + std::to_string(info.index + 1);
                         });

}  // namespace
}  // namespace kv::test
