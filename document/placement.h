// Where a panel's first corner goes for a stop point and the edge modes of
// X and Y (0 low edge, 1 centre, 2 high edge), with the panel's offsets and
// sizes. The one rule of placement: the document's offset (and with it the
// NC program), and what the job list shows, highlights and picks, all take
// it. In X the centre mode adds half the length (as the control's programs
// always had it), in Y it takes off half the width.
#pragma once

#include <cstdint>

#include "foundation/geobase.h"

namespace kv {

TVektor PlacementOffset(const TVektor& point, int32_t edgeX, int32_t edgeY, Extended ox, Extended oy, Extended dx,
                        Extended dy);

}  // namespace kv
