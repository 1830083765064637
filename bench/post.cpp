// The 840D post-processor on the demo machine: 1,000 vertical drillings and
// 20 four-sided contours, ready to be written (tool positions chosen), turned
// into 840D text; and the simulator reading that program back. Each checks,
// before it is timed, that the program holds every operation.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/m_master.h"
#include "machine/nc_data.h"
#include "machine/simulate.h"
#include "bench/demo_machine.h"
#include "tests/machine/nc_count.h"

namespace {

using namespace kv;

// A rectangle milled with the router (place 3) and radius correction.
class RectContour : public TNC_Obj {
public:
    RectContour(TVektor corner, Extended width, Extended height) : w_(width), h_(height) {
        Discard = 0;
        Kind = 5;
        Init(corner, 0, 0, 10);
    }
    void WriteTo(TMachine& machine) override { AsMachX(machine).WriteOperation(*this); }
    void DoWrite(TMachine& machine) override {
        TNC_Obj::DoWrite(machine);
        const TVektor& p = Position;
        machine.StartContour(100, 1, p.x, p.y, 0, 0, EndDepth, false, ToolPlace(), 0, 0, PlaceSet());
        machine.LineTo(1, 100, p.x + w_, p.y, EndDepth, 0);
        machine.LineTo(1, 100, p.x + w_, p.y + h_, EndDepth, Pi05);
        machine.LineTo(1, 100, p.x, p.y + h_, EndDepth, kPi);
        machine.LineTo(1, 100, p.x, p.y, EndDepth, Pi15);
        machine.FinishContour(Next() == nullptr, 0, p.x, p.y, EndDepth, 0);
    }

private:
    Extended w_, h_;
};

template <class Op>
Op* Ready(Op* op, int place) {
    auto* p = op->NewToolPos(1, place, op->StartPoint, op->EndPoint, 0, 0);
    op->AddToolPos(p);
    op->ChooseToolPos(p);
    return op;
}

constexpr int kDrillings = 1000;
constexpr int kContours = 20;

struct Fixture : bench::DemoMachine {
    TWorkPieceData panel;
    TNC_WP wp;
    bool plain;

    // plain: no cycles configured, drillings written as moves.
    explicit Fixture(bool plain)
        : DemoMachine("post", plain ? "PLAIN.INI" : "DEMO840D.INI", [](const std::filesystem::path& dir) {
              WriteFileAtomic((dir / "PLAIN.INI").string(),
                              "[Global]\r\nSafeZ=100\r\n[SYSTEM]\r\nUseCorrection=1\r\nCheckLeftRight=0\r\n"
                              "[CYCLES]\r\nRETURN=M30\r\n");
          }),
          plain(plain) {
        panel.Length = 2800;
        panel.Width = 1200;
        panel.Thickness = 19;
        panel.StopNr = 1;
        machine->Panel().BindWorkpiece(&panel);
        for (int i = 0; i < kDrillings; ++i) {
            auto* hole = new TNC_VB;
            hole->Init(TVektor{50.0L + 32 * (i % 80), 50.0L + 32 * (i / 80), 0}, 0, 0, 8, 12);
            hole->SetSide(0);
            wp.AddOp(Ready(hole, 1));
        }
        for (int i = 0; i < kContours; ++i)
            wp.AddOp(Ready(new RectContour(TVektor{100.0L + 120 * i, 600, 0}, 100, 400), 3));
        wp.SetName("BENCH");
    }
    // What emitting does, without saving the file.
    void Write() {
        wp.BeginProgram(*machine);
        for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) {
            op->PreselectNext(*machine);
            op->ChangeTool(*machine);
            op->WriteTo(*machine);
        }
        machine->EndProgram();
    }
    // The drillings of the written text: cycle calls, or plain plunges to the
    // holes' bottom (the contours stop at 10).
    int Drilled() const {
        if (!plain) return test::CountDrillings(machine->Lines().Text());
        int n = 0;
        const std::string bottom = " G1 Z-12";
        const TStringList& lines = machine->Lines();
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string& l = lines[i];
            const size_t at = l.find(bottom);
            n += at != std::string::npos && (at + bottom.size() == l.size() || l[at + bottom.size()] == ' ');
        }
        return n;
    }
    // Writes once; false with the reason when the program lacks an operation.
    bool Check(std::string& why) {
        Write();
        const int ops = wp.Operations.Size(), drilled = Drilled();
        if (ops == kDrillings + kContours && drilled == kDrillings) return true;
        why = "incomplete program: " + std::to_string(ops) + " operations, " + std::to_string(drilled) + " drillings";
        return false;
    }
};

void BM_Write840D(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    if (std::string why; !f.Check(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        f.Write();
        benchmark::DoNotOptimize(f.machine->Lines().Count());
    }
    state.counters["lines"] = f.machine->Lines().Count();
}
// 0: the demo's cycle calls; 1: plain G-code.
BENCHMARK(BM_Write840D)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SimulatorBuild(benchmark::State& state) {
    Fixture f(state.range(0) != 0);
    if (std::string why; !f.Check(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const TStringList program = f.machine->Lines();
    TSimulator sim;
    for (auto _ : state) {
        sim.Build(f.machine.get(), program);
        benchmark::DoNotOptimize(sim.Elements().size());
    }
    state.counters["lines"] = program.Count();
    state.counters["elements"] = static_cast<double>(sim.AllElements().size());
}
BENCHMARK(BM_SimulatorBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
