// Parameter records as the items hand them to the NC generator, for tests and
// benchmarks: a panel, contour begins and lines, and a rectangle whose sides
// come out of order.
#pragma once

#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "machine/ncrecord.h"

namespace kv::test {

inline TxParRec Rec(int32_t type, int face = 0) {
    TxParRec r;
    r.RecType = type;
    r.Normal = GetSideVektor(face);
    return r;
}

inline TxParRec Panel(double dx = 600, double dy = 400, double dz = 19, const std::string& fields = "A") {
    TxParRec r = Rec(rtWorkpiece);
    r.SizeX = dx;
    r.SizeY = dy;
    r.SizeZ = dz;
    r.Anschlag = 1;
    r.Felder = fields;
    return r;
}

inline TxParRec Line(TVektor a, TVektor b, double depth, int32_t item = 7) {
    TxParRec r = Rec(rtLine);
    r.ItemId = item;
    r.P1 = a;
    r.P2 = b;
    r.Depth = r.DepthEnd = depth;
    return r;
}

inline TxParRec ContourBegin(TVektor start, int32_t item) {
    TxParRec r = Rec(rtContourBegin);
    r.ItemId = item;
    r.P1 = start;
    return r;
}

// A w x h rectangle from the corner, milled with tool type 2 (10 mm) left of
// the path with an arc lead-in of 20, `depth` deep in `passes` passes. The
// sides come out of order and partly reversed: the contour chains them from
// its start.
inline std::vector<TxParRec> Rectangle(TVektor corner, Extended w, Extended h, double depth, int32_t passes,
                                       int32_t item) {
    std::vector<TxParRec> out;
    TxParRec k = ContourBegin(corner, item);
    k.ToolNumber = 2;
    k.Diameter = 10;
    k.Correct = 1;
    k.LeadIn = 3;
    k.LeadInLength = 20;
    k.Depth = depth;
    k.DeltaCount = passes;
    out.push_back(k);
    const Extended x = corner.x, y = corner.y;
    const TVektor c[4] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
    out.push_back(Line(c[2], c[3], depth));
    out.push_back(Line(c[1], c[0], depth));
    out.push_back(Line(c[0], c[3], depth));
    out.push_back(Line(c[1], c[2], depth));
    out.push_back(Rec(rtContourEnd));
    return out;
}

}  // namespace kv::test
