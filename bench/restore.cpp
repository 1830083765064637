// Restoring a backup whose files all lie in one folder, into an installation
// that does not have them yet: the time grows with the number of files, the
// check that each lands inside the installation walked once for the folder
// (10,000 files within 10.5 times the CPU time of 1,000). The CPU time a
// file ("cpu_per_file") compares the sizes directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/restorezip.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_restore";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// An installation folder and, beside it, an archive of `files` panels in its panel folder.
struct Installation {
    explicit Installation(int files) {
        EnsureApp();
        dir = fs::temp_directory_path() / ("kv_bench_restore_" + std::to_string(::getpid()) + "_" + std::to_string(files));
        fs::remove_all(dir);
        base = (dir / "korvane").string();
        fs::create_directories(dir / "source" / "ldf");
        BaseDir = base;
        ConfDir = base + "/conf";
        LdfDir = base + "/ldf";
        BackupDir = base + "/Backup";
        SetExeFileName(base + "/BIN/korvane");
        std::vector<TBackupFile> stored;
        for (int i = 0; i < files; ++i) {
            const std::string name = "ldf/P" + std::to_string(100000 + i) + ".LDF";
            const std::string path = (dir / "source" / name).string();
            WriteFileAtomic(path, "panel " + std::to_string(i));
            stored.push_back({path, name, static_cast<int64_t>(fs::file_size(path))});
        }
        archive = (dir / "USERDATA.ZIP").string();
        TArchiveEvents quiet;
        ok = WriteBackupArchive(archive, stored, quiet).Result == TBackupResult::Successful;
    }
    ~Installation() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string base, archive;
    bool ok = false;
};

void BM_RestoreFilesOfOneFolder(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    Installation inst(files);
    if (!inst.ok) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    int restored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(inst.base);
        fs::create_directories(inst.base + "/ldf");
        state.ResumeTiming();
        TRestoreArchive restore(inst.archive);
        TRestoreEvents all;
        const TRestoreReport report = restore.Run(all);
        restored = report.Restored;
        if (report.Result != TRestoreResult::Successful) state.SkipWithError("the restore failed");
    }
    state.counters["files"] = restored;
    // the CPU time of one file: the same for every size when the restore is linear
    state.counters["cpu_per_file"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RestoreFilesOfOneFolder)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
