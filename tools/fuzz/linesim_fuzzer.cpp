// libFuzzer target for the 840D line simulation: the first byte picks the
// plain or the extended 840D class (every cycle name set), each further line
// is classified by the machine and drawn into a simulator; the spindles a
// drill selection leaves are taken one by one. A line may raise a conversion
// error (it ends only that line here), never crash or read out of bounds.
// Build and run with tools/fuzz/run.sh linesim.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "machine/simulate.h"
#include "tools/fuzz/nc_machine.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NcMachines& machines = fuzz::Machines();
    if (size < 1) return 0;
    TBase840D& m = machines.Fresh((data[0] & 1) ? *machines.extended : *machines.base);
    const TStringList lines = fuzz::ProgramLines(data + 1, size - 1, 200);
    TSimulator sim;
    sim.SetMachine(&m);
    for (int n = 0; n < lines.Count(); ++n) {
        const std::string& line = lines[n];
        sim.SetLineNumber(n + 1);
        TBase840D::IsCommentLine(line);
        for (int k = 0; k <= 13; ++k) TBase840D::CycleParam(k, line);
        try {
            if (m.SimulateLine(&sim, line) != -1) continue;
        } catch (const std::exception&) {  // a parameter that is not a number
            continue;
        }
        TVektor position;
        Extended angle, diameter, length;
        for (int i = 0; i < 33 && m.NextDrillTool(position, angle, diameter, length); ++i) {
        }
    }
    sim.EndContour();
    return 0;
}
