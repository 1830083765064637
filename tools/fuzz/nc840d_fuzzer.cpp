// libFuzzer target for the 840D program reader: any text is read by the
// simulator as the editor reads a generated program (the demo machine takes
// its cycle lines, the simulator every other block), never crashing, hanging
// or reading out of bounds; a line it cannot read is a problem of the build.
// What was built is measured and drawn. Build and run with
// tools/fuzz/run.sh nc840d.
#include <cstddef>
#include <cstdint>

#include <QImage>

#include "foundation/graphics.h"
#include "foundation/realwrld.h"
#include "machine/simulate.h"
#include "tools/fuzz/nc_machine.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NcMachines& machines = fuzz::Machines();
    const TStringList lines = fuzz::ProgramLines(data, size, 400);
    TSimulator sim;
    sim.Build(&machines.Fresh(*machines.Demo()), lines);
    Extended sum = 0;
    for (TElement* e : sim.AllElements()) {
        TVektor lo, hi;
        e->GetMinMax(lo, hi);
        sum += e->GetLaenge() + sim.Speed(e) + lo.x + hi.y;
    }
    (void)sum;
    QImage image(48, 48, QImage::Format_RGB32);
    TCanvas canvas(&image);
    TRealWorld world;
    world.SetCanvas(&canvas);
    world.SetScreenRect({0, 0, 48, 48});
    world.SetWorldRect(MakeFRect(TVektor{-100, -100, 0}, TVektor{3000, 2000, 0}));
    sim.SetWorld(&world);
    sim.DrawAll();
    sim.SetWorld(nullptr);
    return 0;
}
