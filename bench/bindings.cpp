// Calls of bound routines from a script: the marshalling cost of a geometry
// routine with var parameters (target: under 1 us per call).
#include <benchmark/benchmark.h>

#include "platform/script/engine.h"
#include "scripting/bindings.h"

using namespace kv;

namespace {

constexpr int kCalls = 1000;

const char* kScript = R"(
var A, B, X1, X2, P, Q;
procedure Empty(N); var I; begin for I := 1 to N do ; end;
procedure Swap(N); var I; begin A := 1; B := 2; for I := 1 to N do SwapFloat(A, B); end;
procedure Quadratic(N); var I; begin for I := 1 to N do Equ2G(1, -3, 2, X1, X2); end;
procedure Circles(N); var I; begin for I := 1 to N do X_KrsKrs(0, 0, 5, 8, 0, 5, A, B, X1, X2); end;
procedure Points(N); var I; begin P := Vektor(1, 2, 0); Q := Vektor(3, 1, 0); for I := 1 to N do SortVektor(P, Q); end;
)";

ScriptRegistry& Registry() {
    static ScriptRegistry* reg = [] {
        auto* r = new ScriptRegistry;
        RegisterScriptBindings(*r);
        return r;
    }();
    return *reg;
}

// Runs `routine` with kCalls turns of its loop; reports the time per turn.
void Loop(benchmark::State& state, const char* routine) {
    ScriptEngine e(Registry());
    e.SetScript(kScript);
    e.Run();
    std::vector<Variant> args{Variant(kCalls)};
    for (auto _ : state) e.Call(routine, args);
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCalls, benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

// The loop alone, to subtract from the others.
void BM_ScriptLoopOnly(benchmark::State& state) { Loop(state, "Empty"); }
BENCHMARK(BM_ScriptLoopOnly);

void BM_SwapFloatVarReals(benchmark::State& state) { Loop(state, "Swap"); }
BENCHMARK(BM_SwapFloatVarReals);

void BM_Equ2GTwoVarRoots(benchmark::State& state) { Loop(state, "Quadratic"); }
BENCHMARK(BM_Equ2GTwoVarRoots);

void BM_X_KrsKrsFourVarReals(benchmark::State& state) { Loop(state, "Circles"); }
BENCHMARK(BM_X_KrsKrsFourVarReals);

void BM_SortVektorRecordsInPlace(benchmark::State& state) { Loop(state, "Points"); }
BENCHMARK(BM_SortVektorRecordsInPlace);

}  // namespace
