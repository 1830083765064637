// Reading expression values and streaming reference points.
#include <benchmark/benchmark.h>

#include "foundation/expvalues.h"

using namespace kv;

namespace {

// A value whose formula is a plain number, as a loaded panel file leaves it;
// the root evaluator answers numbers unchanged, as the document does.
void BM_ReadPlainNumberFormula(benchmark::State& state) {
    TChangingObject root;
    root.Evaluator = [](const std::string& t) { return t; };
    TExpDouble v(&root);
    TMemoryStream s;
    s.WriteInt32(0);
    s.WriteDouble(0);
    StreamWriteString(s, "12.5");
    s.SetPosition(0);
    v.Load(s);
    for (auto _ : state) benchmark::DoNotOptimize(v.GetValue());
}
BENCHMARK(BM_ReadPlainNumberFormula);

void BM_PointRefStreamRoundTrip(benchmark::State& state) {
    TChangingObject root;
    TPointRef p(&root), q(&root);
    p.PosX()->SetPosRef(0, 10, "");
    p.PosY()->SetPosRef(2, 20, "L/2");
    p.PosZ()->SetPosRef(1, 0, "");
    TMemoryStream s;
    for (auto _ : state) {
        s.Clear();
        p.Store(s);
        s.SetPosition(0);
        q.Load(s);
    }
}
BENCHMARK(BM_PointRefStreamRoundTrip);

}  // namespace
