// The production log's cost per line: a line appended and synced where it is
// logged (what the job run used to wait for), appended without a sync, and
// added to the log's writer thread, which appends and syncs in batches. With
// a slow disk (a sync that takes 50 ms) the caller's add still returns at
// once: the window never waits on the disk. Run in a folder on the disk the
// station logs to (KV_BENCH_DIR; the temporary folder otherwise).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/recordlog.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

const std::string kLine =
    "01.02.2026 10:00:01,1,/home/station/korvane/ldf/Meier/Kueche 2026/Unterschrank links 600.LDF,600,000,400,000,"
    "19,000,0,000,0,000,0,000,0,1,1,Unterschrank mit Schubkasten";

std::string LogPath(const char* name) {
    const char* folder = std::getenv("KV_BENCH_DIR");
    const fs::path dir = folder ? fs::path(folder) : fs::temp_directory_path();
    const fs::path path = dir / (std::string("kv_bench_") + name + "_" + std::to_string(::getpid()) + ".log");
    fs::remove(path);
    return path.string();
}

// A disk that takes 50 ms to make a batch durable.
int SlowSync(int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ::fdatasync(fd);
}

void WaitWritten(const TRecordWriter& writer) {
    while (!(writer.Settled() && writer.Pending() == 0)) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// One line appended and synced on the caller's thread.
void BM_AppendSyncedOnTheCaller(benchmark::State& state) {
    const std::string path = LogPath("synced");
    for (auto _ : state) benchmark::DoNotOptimize(AppendWholeLines(path, {kLine}));
    state.SetItemsProcessed(state.iterations());
    fs::remove(path);
}
BENCHMARK(BM_AppendSyncedOnTheCaller)->Unit(benchmark::kMicrosecond);

// One line appended without a sync (the write alone, as the error log does).
void BM_AppendWithoutSync(benchmark::State& state) {
    const std::string path = LogPath("nosync");
    for (auto _ : state) benchmark::DoNotOptimize(AppendWholeLines(path, {kLine}, nullptr));
    state.SetItemsProcessed(state.iterations());
    fs::remove(path);
}
BENCHMARK(BM_AppendWithoutSync)->Unit(benchmark::kMicrosecond);

// A burst of lines through the writer until all are on the disk: the cost
// per durable line (items per second), batches taking one sync each.
void BM_WriterDurableLines(benchmark::State& state) {
    const std::string path = LogPath("writer");
    const int burst = int(state.range(0));
    TRecordWriter writer(path);
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) writer.Add(kLine);
        WaitWritten(writer);
    }
    state.SetItemsProcessed(state.iterations() * burst);
    writer.Close();
    fs::remove(path);
}
BENCHMARK(BM_WriterDurableLines)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the caller (the job run, the window) waits for each line it logs,
// with the disk's sync taking 50 ms: the add alone. The counters: the slowest
// add (max_add_us), the 99th percentile, and the slowest add in which the
// caller's thread was neither switched out by the scheduler, nor blocked, nor
// faulted a page in (max_unswitched_us): an add only waits for the lock, which the writer holds
// for a copy of the waiting lines, never across a write or a sync.
void BM_CallerWaitWithSlowSync(benchmark::State& state) {
    const std::string path = LogPath("slow");
    TRecordWriter writer(path, {}, SlowSync);
    std::vector<double> adds;
    double unswitched = 0;
    long switchedAdds = 0;
    for (auto _ : state) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_THREAD, &before);
        const auto start = std::chrono::steady_clock::now();
        writer.Add(kLine);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ::getrusage(RUSAGE_THREAD, &after);
        adds.push_back(us);
        if (after.ru_nivcsw == before.ru_nivcsw && after.ru_nvcsw == before.ru_nvcsw &&
            after.ru_minflt == before.ru_minflt)
            unswitched = std::max(unswitched, us);
        else
            ++switchedAdds;
    }
    WaitWritten(writer);  // after the timed loop: every line reaches the disk
    std::sort(adds.begin(), adds.end());
    state.counters["max_add_us"] = adds.empty() ? 0 : adds.back();
    state.counters["p99_add_us"] = adds.empty() ? 0 : adds[adds.size() * 99 / 100];
    state.counters["max_unswitched_us"] = unswitched;
    state.counters["switched_adds"] = double(switchedAdds);
    state.SetItemsProcessed(state.iterations());
    writer.Close();
    fs::remove(path);
}
BENCHMARK(BM_CallerWaitWithSlowSync)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
