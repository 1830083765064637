// Saving and loading a panel program of 500 items through the native file
// (deflate and cipher included), on disk and in memory, and copying it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/expvalues.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typeitem.h"

namespace {

using namespace kv;

// A root with its panel and 499 groups (50 with 9 children each, less one),
// each with a name, parameters and a formula, as a panel program holds them.
std::unique_ptr<TItemPlatte> Panel500() {
    InitItemUnits();
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(2800, 2070, 19);
    root->Comment.Add("Benchmark");
    int n = 1;
    for (int g = 0; g < 50 && n < 500; ++g) {
        auto* group = new TItemGruppe();
        group->Info = "Beschlag " + std::to_string(g);
        group->Params.Add("a=" + std::to_string(g));
        root->AddElement(group);
        ++n;
        for (int c = 0; c < 9 && n < 500; ++c, ++n) {
            auto* child = new TItemGruppe();
            child->Ref0()->PosX()->SetPosRef(0, 32.0 * c, "");
            child->Ref0()->PosY()->SetPosRef(2, 37, "");
            child->Priority = c;
            group->AddElement(child);
        }
    }
    return root;
}

std::string TempFile() {
    return (std::filesystem::temp_directory_path() / ("kv_bench_" + std::to_string(::getpid()) + ".ldf")).string();
}

void BM_SavePanel500(benchmark::State& state) {
    auto root = Panel500();
    const std::string file = TempFile();
    for (auto _ : state) {
        TStreamer s;
        s.CreateFile(file);
        s.WriteItem(root.get());
        s.CloseFile();
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_SavePanel500)->Unit(benchmark::kMillisecond);

void BM_LoadPanel500(benchmark::State& state) {
    auto root = Panel500();
    const std::string file = TempFile();
    {
        TStreamer s;
        s.CreateFile(file);
        s.WriteItem(root.get());
        s.CloseFile();
    }
    for (auto _ : state) {
        TStreamer s;
        s.OpenFile(file);
        auto item = s.ReadItem(nullptr);
        benchmark::DoNotOptimize(item.get());
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadPanel500)->Unit(benchmark::kMillisecond);

// The same without the disk: the image built, deflated and enciphered.
void BM_EncodePanel500(benchmark::State& state) {
    auto root = Panel500();
    for (auto _ : state) {
        TMemoryStream m;
        m.WriteInt32(0);
        m.WriteInt32(cStreamVersion);
        WriteItemBase(m, root.get());
        benchmark::DoNotOptimize(TStreamer::EncodeImage(m.Bytes()));
    }
}
BENCHMARK(BM_EncodePanel500)->Unit(benchmark::kMillisecond);

void BM_ClonePanel500(benchmark::State& state) {
    auto root = Panel500();
    for (auto _ : state) benchmark::DoNotOptimize(CloneItem(root.get()));
}
BENCHMARK(BM_ClonePanel500)->Unit(benchmark::kMillisecond);

}  // namespace

// The parts: the item stream alone, its deflation, and reading it back.
namespace {
void BM_StorePanel500(benchmark::State& state) {
    auto root = Panel500();
    for (auto _ : state) {
        TMemoryStream m;
        WriteItemBase(m, root.get());
        benchmark::DoNotOptimize(m.Bytes().data());
        state.counters["bytes"] = static_cast<double>(m.Size());
    }
}
BENCHMARK(BM_StorePanel500)->Unit(benchmark::kMillisecond);
void BM_DeflatePanel500(benchmark::State& state) {
    auto root = Panel500();
    TMemoryStream m;
    WriteItemBase(m, root.get());
    for (auto _ : state) benchmark::DoNotOptimize(RawDeflate(m.Bytes()));
}
BENCHMARK(BM_DeflatePanel500)->Unit(benchmark::kMillisecond);
void BM_ReadPanel500(benchmark::State& state) {
    auto root = Panel500();
    TMemoryStream m;
    WriteItemBase(m, root.get());
    for (auto _ : state) {
        m.SetPosition(0);
        benchmark::DoNotOptimize(ReadItemBase(m, nullptr));
    }
}
BENCHMARK(BM_ReadPanel500)->Unit(benchmark::kMillisecond);
}  // namespace

// Panel files as they grow: 1k, 10k and 30k items on the panel itself (as a
// panel of fittings holds them), loaded from memory, and freed. Both should
// grow linearly.
namespace {
std::unique_ptr<TItemPlatte> FlatPanel(int n) {
    InitItemUnits();
    auto root = std::make_unique<TItemPlatte>();
    root->SetSize(2800, 2070, 19);
    for (int i = 0; i < n; ++i) {
        auto* item = new TItemGruppe();
        item->Ref0()->PosX()->SetPosRef(0, 32.0 * (i % 80), "");
        item->Ref0()->PosY()->SetPosRef(2, 32.0 * (i / 80 % 60), "");
        item->Priority = i % 7;
        if (i % 10 == 0) item->Params.Add("a=" + std::to_string(i));
        root->AddElement(item);
    }
    return root;
}

void BM_LoadPanelItems(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TMemoryStream m;
    WriteItemBase(m, FlatPanel(n).get());
    for (auto _ : state) {
        m.SetPosition(0);
        auto item = ReadItemBase(m, nullptr);
        state.PauseTiming();  // freeing is measured on its own
        item.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = n;
}
BENCHMARK(BM_LoadPanelItems)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FreePanelItems(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TMemoryStream m;
    WriteItemBase(m, FlatPanel(n).get());
    for (auto _ : state) {
        state.PauseTiming();
        m.SetPosition(0);
        auto item = ReadItemBase(m, nullptr);
        state.ResumeTiming();
        item.reset();
    }
    state.counters["items"] = n;
}
BENCHMARK(BM_FreePanelItems)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace

// The ratio itself, in one process: 1k and 30k panels loaded and freed in
// turn, each timed on its own, the least time of the rounds kept, so that a
// shared machine's stalls do not land on one size only. The 1k panel three
// ways: freed straight after loading (in cache), one of a batch of thirty, and
// alone after the caches held other data (single).
namespace {
// glibc keeps the small blocks a free returns aside and merges them only at
// the next request of a kilobyte or more: the first such request of a load
// (the panel object) would pay for the frees before it, some 10 MB of blocks
// after thirty 1k panels, 30 ms with the caches cold, ten times the load of a
// 1k panel. That request is made here, untimed, before every timed load.
void MergeFreedBlocks() {
    void* p = std::malloc(4096);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

void BM_PanelFileScaling(benchmark::State& state) {
    TMemoryStream small, large;
    WriteItemBase(small, FlatPanel(1000).get());
    WriteItemBase(large, FlatPanel(30000).get());
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    double load1 = 1e300, free1 = 1e300, load30 = 1e300, free30 = 1e300;
    // `settle` runs between the load and the free, untimed.
    auto round = [&](TMemoryStream& m, double& load, double& free, auto settle) {
        m.SetPosition(0);
        MergeFreedBlocks();
        auto t = Clock::now();
        auto item = ReadItemBase(m, nullptr);
        load = std::min(load, ms(t));
        settle();
        t = Clock::now();
        item.reset();
        free = std::min(free, ms(t));
    };
    auto inCache = [] {};
    // 1k panels out of cache, as a program meets a file: thirty loaded one
    // after another, then freed one after another (the mean per panel).
    double load1Cold = 1e300, free1Cold = 1e300;
    auto coldRound = [&] {
        std::vector<std::unique_ptr<TItemBase>> panels;
        MergeFreedBlocks();
        auto t = Clock::now();
        for (int i = 0; i < 30; ++i) {
            small.SetPosition(0);
            panels.push_back(ReadItemBase(small, nullptr));
        }
        load1Cold = std::min(load1Cold, ms(t) / 30);
        t = Clock::now();
        panels.clear();
        free1Cold = std::min(free1Cold, ms(t) / 30);
    };
    // One 1k panel alone, loaded and freed after the caches were filled with
    // other data, as the 30k panel (far larger than any cache) always is: the
    // caches are filled again between its load and its free, or the free
    // would find the panel just loaded in them while the 30k panel's free
    // fetches nearly all of its panel from memory.
    double load1Single = 1e300, free1Single = 1e300;
    std::vector<char> sweep(64u << 20);
    auto evict = [&sweep] {
        for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<char>(sweep[i] + 1);
        benchmark::DoNotOptimize(sweep.data());
    };
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) round(small, load1, free1, inCache);
        coldRound();
        MergeFreedBlocks();  // before the caches are filled
        evict();
        round(small, load1Single, free1Single, evict);
        MergeFreedBlocks();
        evict();
        round(large, load30, free30, evict);
    }
    state.counters["load_1k_single_ms"] = load1Single;
    state.counters["free_1k_single_ms"] = free1Single;
    state.counters["load_ratio_single"] = load30 / load1Single;
    state.counters["free_ratio_single"] = free30 / free1Single;
    state.counters["load_1k_cold_ms"] = load1Cold;
    state.counters["free_1k_cold_ms"] = free1Cold;
    state.counters["load_ratio_cold"] = load30 / load1Cold;
    state.counters["free_ratio_cold"] = free30 / free1Cold;
    state.counters["load_1k_ms"] = load1;
    state.counters["load_30k_ms"] = load30;
    state.counters["load_ratio"] = load30 / load1;
    state.counters["free_1k_ms"] = free1;
    state.counters["free_30k_ms"] = free30;
    state.counters["free_ratio"] = free30 / free1;
}
BENCHMARK(BM_PanelFileScaling)->Unit(benchmark::kMillisecond)->Iterations(15);
}  // namespace
