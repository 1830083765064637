// DXF drawings drawn as parameter records: every line, arc, circle and polyline
// segment of a drawing becomes one record of an NC draw target, so that a
// drawing is machined like the elements of a contour.
#pragma once

#include "foundation/dxfdatei.h"

namespace kv {

class INcDrawTarget;

// The conversion target that hands each converted element to the draw target
// as a record: type 8 (line), 9 (arc) or 10 (circle), with the entity's tag as
// item id, its extrusion as normal and the feed code from its layer's first
// character (layer "3" gives 3; an entity without layer 0). The target's point
// mapping is not used: the entities have transformed their points already.
class TDxfRecordTarget : public dxfdatei::TDxfTarget {
public:
    explicit TDxfRecordTarget(INcDrawTarget& target) : target_(target) {}
    void Line(const dxfdatei::TDxfFile& file, const dxfdatei::TDxfItem& item, const TVektor& p0,
              const TVektor& p1) override;
    void Arc(const dxfdatei::TDxfFile& file, const dxfdatei::TDxfItem& item, const TVektor& centre,
             const TVektor& start, Extended sweep) override;
    void Circle(const dxfdatei::TDxfFile& file, const dxfdatei::TDxfItem& item, const TVektor& centre,
                Extended radius) override;

private:
    INcDrawTarget& target_;
};

// Converts every entity of the drawing into records for the target.
void DrawDxfRecords(const dxfdatei::TDxfFile& file, INcDrawTarget& target);

}  // namespace kv
