// The operator forms' PLC sampling: a tick with a steady PLC (forty byte
// comparisons), a tick in which every status bit changes (every hook runs),
// and the channel values of the production form.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include "foundation/paths.h"
#include "bench/benchutil.h"
#include "operator/fjobbase2.h"

namespace {

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<kv::TJobBaseForm2> form;
    Setup() {
        kv::bench::EnsureApp();
        // the unwired bytes log their changes: keep the log out of the way
        kv::SetExeFileName(dir.path().toStdString() + "/korvane");
        form.reset(kv::TSoftKeyForm2::Make<kv::TJobBaseForm2>());
    }
};

void BM_SampleTickSteady(benchmark::State& state) {
    Setup s;
    std::array<uint8_t, 40> bytes{};
    bytes[34] = 0x02;
    s.form->SetPLCBytes(bytes);
    s.form->SampleTick();
    for (auto _ : state) s.form->SampleTick();
}
BENCHMARK(BM_SampleTickSteady);

// Every bit of the hooked bytes toggles each tick (the logged bytes left out).
void BM_SampleTickAllHooks(benchmark::State& state) {
    Setup s;
    std::array<uint8_t, 40> on{}, off{};
    for (int n = 100; n < 140; ++n) {
        const bool logged = n == 112 || n == 113 || n == 118 || n == 124 || n == 133 || n == 138 || n == 139;
        if (!logged) on[size_t(n - 100)] = 0xFF;
    }
    bool flip = false;
    for (auto _ : state) {
        s.form->SetPLCBytes(flip ? off : on);
        s.form->SampleTick();
        flip = !flip;
    }
}
BENCHMARK(BM_SampleTickAllHooks);

void BM_ChannelValues(benchmark::State& state) {
    Setup s;
    s.form->SetShowActualValues(true);
    int i = 0;
    for (auto _ : state) {
        const std::string v = std::to_string(1000 + (i++ % 100)) + ".125";
        for (int channel : {6, 7, 8, 15, 16, 17, 27, 28, 29, 4}) s.form->SetData(channel, v);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_ChannelValues);

}  // namespace
