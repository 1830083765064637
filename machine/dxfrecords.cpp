/*
 * Turns the converted entities of a DXF drawing into records of an NC draw target. DrawDxfRecords
 * wraps the target in a TDxfRecordTarget, and the drawing's ConvertAll calls back into Line, Arc
 * and Circle. Each of these starts from the common fields filled by EntityRecord, adds its own
 * geometry and puts one record.
 */
#include "machine/dxfrecords.h"

#include <cmath>
#include <cstdint>

#include "machine/ncrecord.h"

namespace kv {

namespace {

// The colour number whose circles keep the direction flag clear.
constexpr int32_t kColorMagenta = 6;

TxParRec EntityRecord(const dxfdatei::TDxfItem& item, int32_t type) {
    TxParRec r;
    r.RecType = type;
    // Item ids are never negative; a tag beyond them keeps its low bits.
    r.ItemId = static_cast<int32_t>(item.Tag & 0x7FFFFFFFu);
    r.Normal = item.Extrusion;
    r.ToolNumber = 0;
    r.Option = 0;
    // The code is the character's distance from '0', so a layer name starting with "A" gives 17.
    r.Feed = item.Layer.empty() ? 0 : static_cast<unsigned char>(item.Layer[0]) - '0';
    return r;
}

}  // namespace

void TDxfRecordTarget::Line(const dxfdatei::TDxfFile&, const dxfdatei::TDxfItem& item, const TVektor& p0,
                            const TVektor& p1) {
    TxParRec r = EntityRecord(item, rtLine);
    r.P1 = p0;
    r.P2 = p1;
    target_.Put(r);
}

void TDxfRecordTarget::Arc(const dxfdatei::TDxfFile&, const dxfdatei::TDxfItem& item, const TVektor& centre,
                           const TVektor& start, Extended sweep) {
    TxParRec r = EntityRecord(item, rtArc);
    r.P1 = centre;
    r.P2 = start;
    // Measured in x and y only: a difference in z between centre and start does not enter the
    // radius.
    r.Radius = static_cast<double>(std::hypot(start.x - centre.x, start.y - centre.y));
    r.Angle = static_cast<double>(sweep);
    target_.Put(r);
}

void TDxfRecordTarget::Circle(const dxfdatei::TDxfFile&, const dxfdatei::TDxfItem& item, const TVektor& centre,
                              Extended radius) {
    TxParRec r = EntityRecord(item, rtCircle);
    r.P1 = centre;
    r.Radius = static_cast<double>(radius);
    r.DirFlag = item.Color != kColorMagenta ? 1 : 0;
    target_.Put(r);
}

void DrawDxfRecords(const dxfdatei::TDxfFile& file, INcDrawTarget& target) {
    TDxfRecordTarget t(target);
    file.ConvertAll(t);
}

}  // namespace kv
