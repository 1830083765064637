// The one writer against the write before it: a small file replaced by a
// temporary file of the same folder, synced and renamed over it, the folder
// synced, without the place's checks. Both replace the same file again and
// again; compare the CPU times per file (the goal: at most 1.1x).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/classes.h"

namespace {

const std::string kBytes = "[System]\r\nLanguage=Deutsch\r\nUser=Korvane\r\nScaling=80\r\nCapture=5\r\n";

std::string Folder() {
    static const std::string folder = [] {
        const std::string f = std::string(KV_BINARY_DIR) + "/bench_writeplace";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// The write before the one writer: temporary file, sync, rename, folder sync.
void PlainWrite(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string tmp = folder + "/.plain.tmp", path = folder + "/" + name;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) std::abort();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

void BM_PlainTemporaryAndRename(benchmark::State& state) {
    const std::string folder = Folder();
    PlainWrite(folder, "plain.ini", kBytes);
    for (auto _ : state) PlainWrite(folder, "plain.ini", kBytes);
}
BENCHMARK(BM_PlainTemporaryAndRename)->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_OneWriter(benchmark::State& state) {
    const std::string path = Folder() + "/writer.ini";
    kv::WriteFileAtomic(path, kBytes);
    for (auto _ : state) kv::WriteFileAtomic(path, kBytes);
}
BENCHMARK(BM_OneWriter)->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
