// The job list on the demo machine with four stops per table: placing eight
// panels (each loaded from its file and bound to its stop, then consoles and
// cups positioned for all of them), and positioning consoles and cups alone
// for eight placed panels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <memory>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/konturen.h"
#include "items/itemunits.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/dconsolemodule.h"
#include "bench/demostation.h"
#include "bench/benchutil.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

// Stops 3..8: two rows of panels on each table, Codes 3..8.
std::string ExtraStops() {
    std::string s;
    const struct {
        int n, group, edgeX;
        double x, y;
    } kStops[] = {{3, 1, 0, 0, 650}, {4, 2, 2, 3000, 650}, {5, 1, 0, 750, 0},
                  {6, 2, 2, 2250, 0}, {7, 1, 0, 750, 650}, {8, 2, 2, 2250, 650}};
    // One INI section with CRLF line ends per stop: the first entry gives [Edge3] with Name=S3,
    // PosX=0, PosY=650, Group=1, Code=3 and EdgeX=0. The casts to int keep std::to_string from
    // writing 650.000000.
    for (const auto& st : kStops)
        s += "[Edge" + std::to_string(st.n) + "]\r\nName=S" + std::to_string(st.n) + "\r\nPosX=" +
             std::to_string(int(st.x)) + "\r\nPosY=" + std::to_string(int(st.y)) + "\r\nGroup=" +
             std::to_string(st.group) + "\r\nCode=" + std::to_string(st.n) + "\r\nEdgeX=" + std::to_string(st.edgeX) +
             "\r\n\r\n";
    return s;
}

// A private copy of the demo folder with its machine file changed to eight stops, the units
// started on it, and the console module and job list that work there. The machine file is changed
// before the units start.
struct Station {
    fs::path dir;
    std::unique_ptr<TConsoleModule> consoles;
    // Owned: the destructor deletes it while the module it was made with still exists.
    TJobListForm2* list = nullptr;
    // Index 0 is the resized copy of ALLITEMS.LDF, index 1 that of EDGES.LDF; PlaceAll relies on
    // there being two.
    std::vector<std::string> files;

    Station() {
        kv::bench::EnsureApp();
        // The process id keeps benchmark processes running at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("kv_bench_job_" + std::to_string(::getpid()));
        bench::CopyDemo(dir);
        std::string mas;
        ReadExistingFile((dir / "demo/conf/DEMO.MAS").string(), mas, -1);
        // Both search texts must be in the machine file: find would otherwise give npos and
        // replace throw std::out_of_range. The lengths 11 and 6 are those of the texts replaced.
        mas.replace(mas.find("EdgeCount=2"), 11, "EdgeCount=8");
        mas.replace(mas.find("[Grid]"), 6, ExtraStops() + "[Grid]");
        WriteFileAtomic((dir / "demo/conf/DEMO.MAS").string(), mas);
        bench::StartDemoUnits(dir);
        consoles = std::make_unique<TConsoleModule>();
        list = TSoftKeyForm2::Make<TJobListForm2>(consoles.get());
        // 600 x 400 panels, so that two stand side by side on a field.
        for (const char* name : {"ALLITEMS.LDF", "EDGES.LDF"}) {
            TSelkDoc doc;
            doc.Files().LoadFromFile((dir / "demo/ldf" / name).string());
            // Stops 3 and 7 lie 750 apart in X, stops 5 and 7 lie 650 apart in Y, so this size
            // leaves gaps of 150 and 250 between neighbours.
            doc.ItemPanel()->SetDX(600);
            doc.ItemPanel()->SetDY(400);
            // Saved under a new name with a leading B, so the copied demo files keep their own
            // sizes.
            const std::string file = (dir / "demo/ldf" / ("B" + std::string(name))).string();
            doc.Files().SaveToFile(file);
            files.push_back(file);
        }
    }
    ~Station() {
        delete list;
        consoles.reset();
        bench::StopDemoUnits(dir);
    }
    void PlaceAll() {
        // Rows count from 1 and the files alternate: odd rows get the EDGES copy, even rows the
        // ALLITEMS copy. Each row loads its own document from disk, even where the file repeats.
        list->Places().BeginUpdate();
        for (int row = 1; row <= list->GetPlaceCount(); ++row)
            list->SetDocument(row, list->LoadDocument(files[size_t(row % 2)]));
        list->Places().EndUpdate();
    }
};

// Built on the first call and shared by the benchmarks below, which is why each of them clears the
// list before placing panels and why changed settings must be put back.
Station& TheStation() {
    static Station s;
    return s;
}

void BM_PlaceEightPanels(benchmark::State& state) {
    Station& s = TheStation();
    bool solved = false;
    for (auto _ : state) {
        // Clearing is inside the timed loop, so each pass starts from an empty list and its cost
        // counts towards the result.
        s.list->Files().ClearAll();
        s.PlaceAll();
        TStringList report;
        solved = s.consoles->PositionConsoles(report);
    }
    state.counters["places"] = s.list->GetPlaceCount();
    state.counters["solved"] = solved;
}
BENCHMARK(BM_PlaceEightPanels)->Unit(benchmark::kMillisecond);

void BM_AssignConsolesAndCups(benchmark::State& state) {
    Station& s = TheStation();
    // Placed once, before the loop, so that file loading stays out of the time measured.
    s.list->Files().ClearAll();
    s.PlaceAll();
    bool solved = false;
    int labels = 0;
    for (auto _ : state) {
        TStringList report;
        solved = s.consoles->PositionConsoles(report);
        labels = s.consoles->CupLabelCount();
    }
    state.counters["solved"] = solved;
    state.counters["cup labels"] = labels;
}
BENCHMARK(BM_AssignConsolesAndCups)->Unit(benchmark::kMicrosecond);

// The simple assignment of a console file without the positioner.
void BM_SimpleAssignment(benchmark::State& state) {
    Station& s = TheStation();
    s.list->Files().ClearAll();
    s.PlaceAll();
    // The name is global and the station is shared, so it is restored after the loop and the
    // configuration loaded again.
    const std::string saved = TraversenName;
    WriteFileAtomic((s.dir / "demo/conf/SIMPLE.INI").string(),
                    "[Global]\r\nNewOptimizer=0\r\n[Table1]\r\nRefEdge=1\r\nCount=6\r\n1=K\r\n2=K\r\n3=K\r\n4=K\r\n"
                    "5=K\r\n6=K\r\n[Table2]\r\nRefEdge=2\r\nCount=6\r\n1=K\r\n2=K\r\n3=K\r\n4=K\r\n5=K\r\n6=K\r\n"
                    "[K]\r\nDefPosX=100\r\n[Edge1]\r\nTyp0=Konsole\r\n[Edge2]\r\nTyp0=Konsole\r\n"
                    "[Konsole]\r\nImage=KONSOLE.DXF\r\n[Default]\r\nLeft=80\r\nRight=80\r\nMin3=800\r\n");
    // The file has to be written and the name set before LoadConfiguration is called.
    TraversenName = "SIMPLE.INI";
    s.consoles->LoadConfiguration();
    for (auto _ : state) {
        TStringList report;
        s.consoles->PositionConsoles(report);
    }
    TraversenName = saved;
    s.consoles->LoadConfiguration();
}
BENCHMARK(BM_SimpleAssignment)->Unit(benchmark::kMicrosecond);

}  // namespace
