// Tolerances the NC generation shares between its operations and its
// post-processors: one name for one meaning, each with why it has its value.
#pragma once

#include "foundation/geobase.h"

namespace kv {

// Usable length a tool may fall short of a depth by: half a thousandth, below
// what the program text writes (three decimals), so a tool whose usable length
// equals the depth as written is never refused for a rounding of the depth.
inline constexpr Extended kLengthEps = 0.0005L;

// Numbers and angles closer than this are equal in the program text: the text
// writes three decimals, so values within a thousandth print alike.
inline constexpr Extended kTextEps = 0.001L;

// Tool sizes, tilts and pocket widths equal within a thousandth, the text's
// resolution (a cutter that fills a pocket or a groove exactly).
inline constexpr Extended kSizeEps = 0.001L;

// A retract or approach height equal to the current one is lifted by this, so
// that the move is written (ten times the text's resolution, so it shows);
// also the offset of the first approach with radius correction.
inline constexpr Extended kNudge = 0.01L;

}  // namespace kv
