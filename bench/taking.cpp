// The cost of taking a part: from the instant the control's finished bit is
// sampled to the part's production-log line synced, and to the acknowledgement
// set for the control (after the part's record and its line are both on the
// disk). A part takes seconds; the take stays far below 50 ms. Run in a folder
// on the disk the station writes to (KV_BENCH_DIR; the temporary folder
// otherwise): its syncs are the disk's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/paths.h"
#include "foundation/recordlog.h"
#include "items/itemunits.h"
#include "machine/maschine.h"
#include "operator/joblist/jobfiles.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobrun.h"
#include "operator/joblist/productionlog.h"
#include "operator/joblist/takenrecord.h"
#include "operator/modules/dconsolemodule.h"
#include "tests/operator/tableplc.h"
#include "bench/demostation.h"
#include "bench/benchutil.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// When the production log's last line reached the disk.
std::atomic<int64_t> gLineSyncedNs{0};

int LogSync(int fd) {
    const int r = DataSync(fd);
    gLineSyncedNs = Clock::now().time_since_epoch().count();
    return r;
}

struct Station {
    fs::path dir;
    std::unique_ptr<TConsoleModule> consoles;
    test::TablePLC plc;
    std::unique_ptr<TJobPlaces> places;
    std::unique_ptr<TJobRun> run;
    std::unique_ptr<TJobFiles> files;

    Station() {
        kv::bench::EnsureApp();
        const char* folder = std::getenv("KV_BENCH_DIR");
        dir = (folder ? fs::path(folder) : fs::temp_directory_path()) /
              ("kv_bench_taking_" + std::to_string(::getpid()));
        bench::CopyDemo(dir);
        bench::StartDemoUnits(dir);
        consoles = std::make_unique<TConsoleModule>();
        places = std::make_unique<TJobPlaces>(plc, consoles.get());
        run = std::make_unique<TJobRun>(*places, plc);
        files = std::make_unique<TJobFiles>(*places);
        files->Record = &run->Record();
        run->Record().JobLines = [this](TStringList& lines) { files->SaveJobList(lines); };
        run->Log().Sync = LogSync;
        TMaschDef& def = *CurrentMachine()->Def();
        std::vector<TEdgeRec> stops;
        for (int e = 1; e <= def.EdgeCount(); ++e)
            if (def.GetEdge(e).Enabled && def.GetEdge(e).Mode == 0) stops.push_back(def.GetEdge(e));
        places->SetPlaceCount(int(stops.size()));
        for (size_t i = 0; i < stops.size(); ++i) places->SetPlace(int(i + 1), std::make_unique<TAnschlag>(stops[i]));
        places->SetAutoGenerate(false);
        files->ReadSettings();
        run->ReadSettings();
        files->LoadTempJob();
        places->SetDocument(1, places->LoadDocument((dir / "demo/ldf/SEITE.LDF").string()));
        places->SetCount(1, 1000000);
    }
    ~Station() {
        files.reset();
        run.reset();
        places.reset();
        consoles.reset();
        bench::StopDemoUnits(dir);
    }
};

// A finished part taken: the time to its line on the disk ("line ms") and to
// the acknowledgement (the iteration's time); then the control lets go of it.
void BM_PartEndToAcknowledgement(benchmark::State& state) {
    Station s;
    double lineMs = 0, longestMs = 0;
    for (auto _ : state) {
        gLineSyncedNs = 0;
        s.plc.NextPart(1);
        s.plc.SetStatus(134, 2, true);
        const auto start = Clock::now();
        s.run->TakeParts();
        while (!s.plc.PartTaken(1)) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto acked = Clock::now();
        const double ackMs = std::chrono::duration<double, std::milli>(acked - start).count();
        lineMs += double(gLineSyncedNs.load() - start.time_since_epoch().count()) / 1e6;
        longestMs = std::max(longestMs, ackMs);
        state.SetIterationTime(ackMs / 1000.0);
        s.plc.SetStatus(134, 2, false);
        s.run->TakeParts();
    }
    state.counters["line ms"] = lineMs / double(state.iterations());
    state.counters["longest ack ms"] = longestMs;
}
BENCHMARK(BM_PartEndToAcknowledgement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
