// Formula speed against Free Pascal's compiled Variant code: the same five
// formulas, as the core (the Variant result of a compiled formula, its
// variables coming from the host's handlers) and as the text the document
// shows (Evaluate of the formula's text, result through FloatToStr). The
// Free Pascal figures are measured in the same run, right before our rows
// of the same formula, by the program that tools/build_fpc_formulas.sh
// builds (make bench does); both count thread CPU time. Each row shows them
// as fpc_ns and our time over theirs as ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/sysutils.h"
#include "platform/script/engine.h"

extern char** environ;

using namespace kv;

namespace {

const char* const kFormulas[] = {
    "DX/2+A*3",
    "(DX-2*B)/(N-1)",
    "Sqrt(DX*DX+DY*DY)-R",
    "Round((DX-A-B)/C)*C+A",
    "DX/2+DY/2-A*B+C",
};

// Document-like variables: looked up by name without regard to case, unknown names added with 0.
struct Vars {
    std::vector<std::pair<std::string, double>> list{{"DX", 2400}, {"DY", 1250.5}, {"A", 1.5}, {"B", 18},
                                                      {"C", 32},   {"N", 7},       {"R", 3.175}};
    void Attach(ScriptEngine& e) {
        e.UserVarIdsStamp = [] { return uint64_t{1}; };  // kept as the document keeps them: this list never renumbers
        e.OnGetUserVarID = [this](const std::string& name, int& id) {
            for (size_t i = 0; i < list.size(); ++i)
                if (SameText(list[i].first, name)) { id = static_cast<int>(i); return; }
            list.emplace_back(name, 0.0);
            id = static_cast<int>(list.size()) - 1;
        };
        e.OnGetUserVar = [this](const std::string&, int id, Variant& v) { v = Variant(list[static_cast<size_t>(id)].second); };
    }
};

struct FpcFigures {
    double core = 0, text = 0;
};

// Runs the Free Pascal program for one formula (its line: "F<n> <core ns> <text ns>");
// measured once per formula, right before our own rows of that formula.
FpcFigures Fpc(int formula) {
    static std::map<int, FpcFigures> measured;
    auto known = measured.find(formula);
    if (known != measured.end()) return known->second;
    FpcFigures& f = measured[formula];
    const char* env = std::getenv("KV_FPC_FORMULAS");
    std::string path = env ? env : std::string(KV_BINARY_DIR) + "/fpc/formulas";
    if (access(path.c_str(), X_OK) != 0) {
        if (formula == 0) std::fprintf(stderr, "no Free Pascal comparison: %s missing (tools/build_fpc_formulas.sh)\n", path.c_str());
        return f;
    }
    int fds[2];
    if (pipe(fds) != 0) return f;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string name = "F" + std::to_string(formula + 1);
    char* argv[] = {path.data(), name.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0) return f;
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream line(text);
    std::string got;
    FpcFigures read;
    if (line >> got >> read.core >> read.text && got == name) f = read;
    return f;
}

// CPU time of this thread, as the Free Pascal program measures its own.
double ThreadNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Free Pascal's time and ours over theirs, as counters of the row.
void Compare(benchmark::State& state, double startNs, double fpcNs) {
    if (fpcNs <= 0) return;
    double ours = (ThreadNs() - startNs) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["fpc_ns"] = fpcNs;
    state.counters["ratio"] = ours / fpcNs;
}

void BM_Core(benchmark::State& state, int formula) {
    FpcFigures fpc = Fpc(formula);
    ScriptEngine e;
    Vars v;
    v.Attach(e);
    ScriptExpression x = e.CompileExpression(kFormulas[formula]);
    double start = ThreadNs();
    for (auto _ : state) {
        Variant r = e.Evaluate(x);
        benchmark::DoNotOptimize(r);
    }
    Compare(state, start, fpc.core);
}

void BM_Text(benchmark::State& state, int formula) {
    FpcFigures fpc = Fpc(formula);
    ScriptEngine e;
    Vars v;
    v.Attach(e);
    std::string text = kFormulas[formula];
    e.Evaluate(text);
    double start = ThreadNs();
    for (auto _ : state) {
        std::string r = e.Evaluate(text).AsString();
        benchmark::DoNotOptimize(r);
    }
    Compare(state, start, fpc.text);
}

// Both sides report their best: five repetitions here, five runs there.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define KV_FORMULA_BENCH(fn, name, index) \
    BENCHMARK_CAPTURE(fn, name, index)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("best", Best)
KV_FORMULA_BENCH(BM_Core, F1, 0);
KV_FORMULA_BENCH(BM_Text, F1, 0);
KV_FORMULA_BENCH(BM_Core, F2, 1);
KV_FORMULA_BENCH(BM_Text, F2, 1);
KV_FORMULA_BENCH(BM_Core, F3, 2);
KV_FORMULA_BENCH(BM_Text, F3, 2);
KV_FORMULA_BENCH(BM_Core, F4, 3);
KV_FORMULA_BENCH(BM_Text, F4, 3);
KV_FORMULA_BENCH(BM_Core, F5, 4);
KV_FORMULA_BENCH(BM_Text, F5, 4);

}  // namespace
