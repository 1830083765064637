// INI layer speed: reads from a cached image, parsing and composing a file,
// and reading all settings.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"

using namespace kv;

namespace {

std::string ScratchFolder() {
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    return mkdtemp(tmpl);
}

// 2,000 lines: 40 sections of 49 keys and a blank line.
std::string BigIni() {
    std::string text;
    for (int s = 0; s < 40; ++s) {
        text += "[Section" + IntToStr(s) + "]\r\n";
        for (int k = 0; k < 48; ++k) text += "Key" + IntToStr(k) + "=" + IntToStr(s * 100 + k) + "\r\n";
        text += "\r\n";
    }
    return text;
}

void BM_ReadStringCached(benchmark::State& state) {
    std::string dir = ScratchFolder();
    WriteFileAtomic(dir + "/big.ini", BigIni());
    TMyIniFile ini(dir + "/big.ini");
    int i = 0;
    for (auto _ : state) {
        int s = i % 40, k = (i * 7) % 48;
        benchmark::DoNotOptimize(ini.ReadString("section" + IntToStr(s), "KEY" + IntToStr(k), ""));
        ++i;
    }
    FastIniFreeCache();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadStringCached);

// Parse a 2,000-line file into an image and compose it back (what every
// reload and every write-back of a settings file does).
void BM_ParseAndCompose(benchmark::State& state) {
    const std::string text = BigIni();
    TMemIniFile image("");
    for (auto _ : state) {
        image.SetText(text);
        benchmark::DoNotOptimize(image.ComposeText());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndCompose)->Unit(benchmark::kMicrosecond);

void BM_ReloadIniDemo(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    std::string dir = ScratchFolder();
    std::filesystem::copy(std::string(KV_SOURCE_DIR) + "/demo", dir + "/demo", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir + "/bin");
    WriteFileAtomic(dir + "/bin/korvane.ini", "[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\n");
    SetExeFileName(dir + "/bin/korvane");
    InitGlobalUnits();
    for (auto _ : state) {
        if (cold) FastIniFreeCache();  // every file read and parsed again
        ReloadIni();
    }
    UpdateIni = false;
    DoneGlobalUnits();
    FastIniFreeCache();
    SetExeFileName("");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReloadIniDemo)->Arg(0)->Arg(1)->ArgNames({"cold"});

}  // namespace
