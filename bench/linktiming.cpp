// The control link's time under load: how soon the station takes a part the
// control finished (its acknowledgement heard by the control), and how soon
// the link is back after the control dropped it or was away, with the
// station's link and PLC side against the control simulator while twice as
// many threads spin as this process may use cores. The figures are the
// control's own clock (its log) and the station's return of the link as its
// forms see it. KV_TIMING_PARTS and KV_TIMING_DROPS make long runs,
// KV_TIMING_SEED picks the instants of the drops, KV_TIMING_LOAD=0 runs quiet.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "operator/ddemodul.h"
#include "operator/fsoftkeydef.h"
#include "operator/plcside.h"
#include "tests/foundation/busyload.h"
#include "tools/controlsim/simctl.h"

namespace {

using namespace kv;

// What the station promises: a part taken within 2 s of its end while the
// link is up, the link back within 3 s of the control's return.
constexpr int kTakeBoundMs = 2000;
constexpr int kBackBoundMs = 3000;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_linktiming";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Twice the cores this process may run on (taskset narrows them).
int TwiceTheUsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return kv::test::TBusyLoad::TwiceTheCores();
    return 2 * std::max(1, CPU_COUNT(&set));
}

// Runs the event loop as the station's does (it sleeps while nothing is due)
// until the condition holds, looked at every 10 ms; false after ms.
bool RunUntil(const std::function<bool()>& cond, int ms) {
    if (cond()) return true;
    QEventLoop loop;
    QTimer look, limit;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (cond()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(10);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return cond();
}

void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

// The clock of the control's log: milliseconds since the midnight before
// the run began (past 24 h after the next midnight).
int64_t Midnight() {
    static const int64_t at = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
    return at;
}
int64_t WallMs() { return QDateTime::currentMSecsSinceEpoch() - Midnight(); }

// "hh:mm:ss.zzz rest" -> milliseconds since midnight, -1 for another line.
int64_t StampOf(const std::string& line) {
    int h = 0, m = 0, s = 0, z = 0;
    if (line.size() < 13 || std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &z) != 4) return -1;
    return ((int64_t(h) * 60 + m) * 60 + s) * 1000 + z;
}

// The control's log, each line with its time on the clock of WallMs.
std::vector<std::pair<int64_t, std::string>> StampedLines(const std::string& text) {
    std::vector<std::pair<int64_t, std::string>> out;
    std::stringstream in(text);
    int64_t day = 0, last = -1;
    for (std::string l; std::getline(in, l);) {
        const int64_t t = StampOf(l);
        if (t < 0) continue;
        if (last >= 0 && t + 12 * 3600000 < last) day += 86400000;
        last = t;
        out.emplace_back(t + day, l);
    }
    return out;
}

// From each part's end in the control's log to the first write of the
// station that the control heard with that part taken (34.2 set).
void TakenAfterTheirEnd(const std::string& log, std::vector<double>& ms) {
    int64_t endedAt = -1;
    for (const auto& [t, line] : StampedLines(log)) {
        if (line.find("TABLE 1 FINISHED") != std::string::npos) endedAt = t;
        // ":b32:b33:b34:..."
        const size_t at = line.find("/PLC/Datablock/Byte[c100,32,39] = :");
        if (endedAt < 0 || at == std::string::npos || line.find(" OK") == std::string::npos) continue;
        int b32 = 0, b33 = 0, b34 = 0;
        if (std::sscanf(line.c_str() + at + 35, "%d:%d:%d", &b32, &b33, &b34) != 3 || !(b34 & 4)) continue;
        ms.push_back(double(t - endedAt));
        endedAt = -1;
    }
}

// One operator form's side of the PLC: the status sampled every 50 ms and
// requests retried every 100 ms, each form reading the control's state
// itself when none came in for a while. The job list's also takes a part the
// control holds at the sample that shows it and writes its acknowledgement at
// once, writes the operator bytes again every second while the control does
// not echo them, nothing while the link is away, and "sends" the program (its
// ready bit set) when the control asks; the manual window's only follows.
class TStationSide final : public ISoftKeyForm {
public:
    explicit TStationSide(bool jobList) {
        if (jobList) plc.OnSampled = [this] { Take(); };
        plc.OnLinkActive = [this](bool active) {
            if (active) backAt.push_back(WallMs());
        };
        sample_.setInterval(50);
        QObject::connect(&sample_, &QTimer::timeout, [this] { plc.SampleTick(); });
        retry_.setInterval(100);
        QObject::connect(&retry_, &QTimer::timeout, [this] { plc.RetryRequests(); });
        write_.setInterval(1000);
        QObject::connect(&write_, &QTimer::timeout, [this] { Write(); });
        sample_.start();
        retry_.start();
        if (jobList) write_.start();
    }

    void SwitchOn() {
        plc.SetStopSelected(1, true);
        plc.SetTableActiveBit(1, true);
        Write();
    }

    bool GetTableActive(int table) override { return plc.GetPLCBit(33 + table, 1); }
    void SetTableActive(int, bool) override {}
    int32_t GetAccessLevel() override { return 7; }
    void SetAccessLevel(int32_t) override {}
    void NotifyData(int32_t) override {}
    void SetData(int32_t, const std::string&) override {}
    void SetPLCBytes(std::span<const uint8_t> bytes) override { plc.SetPLCBytes(bytes, SoftkeyFormList().StatusRead); }
    void SetPLCBytes32(std::span<const uint8_t> bytes) override { plc.SetPLCBytes32(bytes); }

    TPLCSide plc;
    std::vector<int64_t> backAt;  // when the form saw the link back (WallMs)
    int taken = 0;

private:
    void Take() {
        bool write = false;
        const bool held = plc.ReadBit(134, 2) || plc.ReadBit(134, 3);
        if (held && !plc.PartTaken(1)) {
            plc.SetPartTaken(1, true);
            ++taken;
            write = true;
        } else if (!held && plc.PartTaken(1)) {
            plc.SetPartTaken(1, false);
            write = true;
        }
        if (plc.JobRequestPending(1) && !plc.ProgramReady(1)) {
            plc.SetProgramReady(1, true);
            write = true;
        }
        if (write) Write();
    }
    void Write() {
        if (plc.LinkDown()) return;
        plc.CheckOperatorEcho();
        const std::array<uint8_t, 8> bytes = plc.OperatorBytes();
        if (plc.OperatorChanged && DdeManager()->WriteDataBlock(std::span<const uint8_t>(bytes)))
            plc.OperatorChanged = false;
    }

    QTimer sample_, retry_, write_;
};

// The control simulator running table 1 by itself, the link with the demo's
// settings (its time-out and first pause as shipped), and the station's two
// operator forms' sides.
struct TRig {
    kv::sim::TSimProcess sim;
    std::unique_ptr<TDdeManagerX> link;
    std::unique_ptr<TStationSide> side, manual;
    std::string fault;

    TRig(int runMs, int pulseMs, int gapMs) {
        EnsureApp();
        Midnight();  // before the control's first line
        if (!sim.Start(fault)) return;
        const QString demo = QString(KV_SOURCE_DIR) + "/demo";
        const QString root = QString::fromStdString(sim.Root());
        for (const char* f : {"korvane.DDE", "korvane.LNG"}) QFile::copy(demo + "/" + f, root + "/" + f);
        QDir().mkpath(root + "/mmc/mmc2");
        for (const QString& f : QDir(demo + "/mmc/mmc2").entryList(QDir::Files))
            QFile::copy(demo + "/mmc/mmc2/" + f, root + "/mmc/mmc2/" + f);
        QFile::setPermissions(root + "/korvane.DDE", QFile::ReadOwner | QFile::WriteOwner);
        {
            TMemIniFile ini(sim.Root() + "/korvane.DDE");
            ini.WriteString("Global", "SocketPath", sim.SocketPath());
            ini.UpdateFile();
        }
        QDir().mkpath(root + "/dh/MPF.DIR");
        QFile mpf(root + "/dh/MPF.DIR/KORVANE_A.MPF");
        if (!mpf.open(QIODevice::WriteOnly) || mpf.write("M30\n") != 4) {
            fault = "no main program";
            return;
        }
        mpf.close();
        SetExeFileName(sim.Root() + "/korvane");
        for (const std::string& c : {std::string("auto on"), "table run " + std::to_string(runMs),
                                     "table pulse " + std::to_string(pulseMs), "table gap " + std::to_string(gapMs)})
            if (sim.Command(c) != "OK") fault = "the control refused " + c;
        link = std::make_unique<TDdeManagerX>(sim.Root() + "/korvane.DDE");
        side = std::make_unique<TStationSide>(true);
        manual = std::make_unique<TStationSide>(false);
        SoftkeyFormList().Add(side.get());
        SoftkeyFormList().Add(manual.get());
        link->SetActive(true);
        if (!RunUntil([this] { return side->plc.LinkUp(); }, 60000)) fault = "the link did not come up";
    }
    ~TRig() {
        if (side) SoftkeyFormList().Remove(side.get());
        if (manual) SoftkeyFormList().Remove(manual.get());
        if (link) link->SetActive(false);
        side.reset();
        manual.reset();
        link.reset();
        sim.Stop();
    }
};

struct TFigures {
    std::vector<double> ms;
    void Report(benchmark::State& state, int boundMs) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
        state.counters["n"] = double(ms.size());
        state.counters["p50_ms"] = at(0.5);
        state.counters["p90_ms"] = at(0.9);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = ms.back();
        const auto over = std::count_if(ms.begin(), ms.end(), [&](double v) { return v > boundMs; });
        state.counters["over_bound"] = double(over);
        state.SetLabel(over ? "OVER " + std::to_string(boundMs) + " ms: " + std::to_string(over)
                            : "all within " + std::to_string(boundMs) + " ms");
    }
};

// The spinning threads, unless KV_TIMING_LOAD=0.
std::unique_ptr<kv::test::TBusyLoad> LoadAsAsked() {
    if (!EnvInt("KV_TIMING_LOAD", 1)) return nullptr;
    return std::make_unique<kv::test::TBusyLoad>(TwiceTheUsableCores());
}

// The rig up, its table switched on; false (the run skipped) when it is not.
bool Running(benchmark::State& state, TRig& rig) {
    if (!rig.fault.empty()) {
        state.SkipWithError(rig.fault.c_str());
        return false;
    }
    rig.side->SwitchOn();
    return true;
}

// Parts of half a second, the link up throughout: how soon each is taken.
void BM_PartTakenAfterItsEnd(benchmark::State& state) {
    const int parts = EnvInt("KV_TIMING_PARTS", 20);
    const std::unique_ptr<kv::test::TBusyLoad> load = LoadAsAsked();
    TFigures f;
    for (auto _ : state) {
        TRig rig(500, 300, 300);
        if (!Running(state, rig)) return;
        if (!RunUntil([&] { return rig.side->taken >= parts; }, parts * 30000) ||
            !RunUntil([&] { return rig.sim.CountLog("TABLE 1 TAKEN") >= parts; }, 30000)) {
            state.SkipWithError("the parts did not run");
            return;
        }
        TakenAfterTheirEnd(rig.sim.LogText(), f.ms);
    }
    f.Report(state, kTakeBoundMs);
    state.counters["spinning"] = load ? double(load->Threads()) : 0.0;
}
BENCHMARK(BM_PartTakenAfterItsEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The link dropped while the table runs, every other time with the control
// away for a second, the next drop 1 to 4 s after the link is back (a control
// that drops the link every few seconds): from the control's return (the drop
// itself, or the control listening again) to the station's forms following
// it again; and how soon the parts are taken meanwhile, those that ended
// while the link was away too.
void BM_LinkBackAfterADrop(benchmark::State& state) {
    const int drops = EnvInt("KV_TIMING_DROPS", 8);
    const unsigned seed = unsigned(EnvInt("KV_TIMING_SEED", 1));
    std::mt19937 rng(seed);
    const std::unique_ptr<kv::test::TBusyLoad> load = LoadAsAsked();
    TFigures back, startup, taken;
    for (auto _ : state) {
        TRig rig(1000, 300, 300);
        if (!Running(state, rig)) return;
        std::vector<int64_t> linkUpAt;
        rig.link->OnActiveChanged = [&](bool active) {
            if (active) linkUpAt.push_back(WallMs());
        };
        for (int i = 0; i < drops; ++i) {
            RunFor(1000 + int(rng() % 3000));
            const bool away = i % 2 == 1;
            const size_t backs = rig.side->backAt.size();
            if (rig.sim.Command(away ? "drop for 1000" : "drop") != "OK") {
                state.SkipWithError("the control refused the drop");
                return;
            }
            if (!RunUntil([&] { return rig.side->backAt.size() > backs && rig.side->plc.LinkUp(); }, 120000)) {
                state.SkipWithError("the link did not come back");
                return;
            }
        }
        // the control's return: the drop itself, or its socket listening again
        std::vector<std::pair<int64_t, const char*>> returns;
        std::vector<int64_t> connected;
        for (const auto& [t, line] : StampedLines(rig.sim.LogText())) {
            if (line.find("CONTROL drop") != std::string::npos && line.find("drop for") == std::string::npos)
                returns.emplace_back(t, "dropped");
            if (line.find(" BACK") != std::string::npos && line.find("NOT BACK") == std::string::npos)
                returns.emplace_back(t, "away 1 s");
            if (line.find("CLIENT connected") != std::string::npos) connected.push_back(t);
        }
        auto after = [](const std::vector<int64_t>& v, int64_t r) -> int64_t {
            for (int64_t t : v)
                if (t >= r) return t - r;
            return -1;
        };
        for (const auto& [r, kind] : returns) {
            const int64_t c = after(connected, r), u = after(linkUpAt, r), b = after(rig.side->backAt, r);
            std::fprintf(stderr, "control back (%s): connected +%lld ms, link up +%lld ms, forms back +%lld ms\n", kind,
                         (long long)c, (long long)u, (long long)b);
            if (b >= 0) back.ms.push_back(double(b));
            if (u >= 0) startup.ms.push_back(double(u));
        }
        TakenAfterTheirEnd(rig.sim.LogText(), taken.ms);
    }
    back.Report(state, kBackBoundMs);
    if (!startup.ms.empty()) {
        std::sort(startup.ms.begin(), startup.ms.end());
        state.counters["link_up_p50_ms"] = startup.ms[startup.ms.size() / 2];
        state.counters["link_up_max_ms"] = startup.ms.back();
    }
    if (!taken.ms.empty()) {
        std::sort(taken.ms.begin(), taken.ms.end());
        state.counters["taken_p50_ms"] = taken.ms[taken.ms.size() / 2];
        state.counters["taken_max_ms"] = taken.ms.back();
    }
    state.counters["seed"] = double(seed);
    state.counters["spinning"] = load ? double(load->Threads()) : 0.0;
}
BENCHMARK(BM_LinkBackAfterADrop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
