// The control link through its socket: a request's round trip and the rate
// at which hot links arrive, against the control simulator.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>

#include "platform/dde/ddeclient.h"
#include "tools/controlsim/simctl.h"

namespace {

// Static because QCoreApplication keeps references to argc and argv, which must stay valid as long
// as the application object exists.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_link";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Starts a simulator, connects a client to its socket and opens one conversation. A step that
// fails returns early and leaves ok false, so callers must test ok before using conv.
struct Setup {
    kv::sim::TSimProcess sim;
    // Declared after the simulator, so it is destroyed first, while the simulator object still
    // exists.
    kv::dde::TDdeClient client;
    uint32_t conv = 0;
    bool ok = false;
    Setup() {
        EnsureApp();
        std::string reason;
        if (!sim.Start(reason)) return;
        client.SetSocketPath(sim.SocketPath());
        if (!client.Connect(reason)) return;
        conv = client.OpenConversation("NcDde", "ncdde", "NCU840D");
        ok = conv != 0;
    }
};

void BM_RequestRoundTrip(benchmark::State& state) {
    Setup s;
    if (!s.ok) {
        state.SkipWithError("no simulator");
        return;
    }
    std::string v;
    for (auto _ : state) {
        if (!s.client.Request(s.conv, "NcState", v)) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_PokeRoundTrip(benchmark::State& state) {
    Setup s;
    if (!s.ok) {
        state.SkipWithError("no simulator");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        // The mask keeps the value within one byte: 1, 2, up to 255, then 0 again.
        if (!s.client.Poke(s.conv, "/PLC/Memory/Byte[1]", std::to_string(++n & 255))) state.SkipWithError("poke failed");
    }
}
BENCHMARK(BM_PokeRoundTrip)->Unit(benchmark::kMicrosecond);

// 10,000 changes pushed as fast as the simulator can; counts what arrives.
void BM_HotLinkDelivery(benchmark::State& state) {
    Setup s;
    if (!s.ok || !s.client.StartAdvise(s.conv, "KV_T", 1, false)) {
        state.SkipWithError("no simulator");
        return;
    }
    const int n = 10000;
    int64_t received = 0, lost = 0;
    for (auto _ : state) {
        int got = 0, last = 0;
        bool ordered = true;
        // Set before the burst is sent, and anew in each pass, since it refers to that pass's
        // local counters.
        s.client.OnHotLink = [&](uint32_t, const std::string&, int, const std::string& v) {
            const int x = std::stoi(v);
            // The values must arrive as 1, 2, 3 and so on. A gap in the middle breaks the order,
            // while values missing at the end show only in the lost count.
            ordered = ordered && x == last + 1;
            last = x;
            ++got;
        };
        s.sim.Command("burst KV_T " + std::to_string(n));
        // Ends the pass after ten seconds if values are missing: with 9,990 received, 10 are added
        // to lost.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got < n && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
        received += got;
        lost += n - got;
        if (!ordered) state.SkipWithError("hot links out of order");
    }
    // The sum over all passes divided by the elapsed time, which is wall time because of
    // UseRealTime: this process also waits for the simulator.
    state.counters["hotlinks_per_s"] = benchmark::Counter(double(received), benchmark::Counter::kIsRate);
    state.counters["lost"] = double(lost);
}
BENCHMARK(BM_HotLinkDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
