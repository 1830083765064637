// Tolerances of the machine library (the NC generation, its operations and
// post-processors, the machine's axes and the head picture): one name for one
// meaning, each with why it has its value.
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

// Tool sizes and pocket widths equal within a thousandth, the text's
// resolution (a cutter that fills a pocket or a groove exactly).
inline constexpr Extended kSizeEps = 0.001L;

// Directions and tilts (degrees) equal within a thousandth of a degree, the
// text's resolution: a drilling square to its face, a tool's tilt that matches
// the slope an operation asks for.
inline constexpr Extended kAngleEps = 0.001L;

// A depth cut in passes is reached when less than a thousandth of it is left,
// and a pass limit that covers the rest within a thousandth takes it in one:
// below the text's resolution, so rounding in the division never adds a pass
// that would cut nothing.
inline constexpr Extended kPassDepthEps = 0.001L;

// A C angle within half a thousandth of a degree of its range ends still lies
// in the range (half the text's resolution, so an angle that prints as a limit
// is never turned a whole turn away); a range no wider than this has no room
// to bring an angle into and leaves it as it is.
inline constexpr Extended kCRangeEps = 0.0005L;

// The head picture is built again only when its angle moves by more than a
// thousandth of a degree; a smaller turn moves no pixel at any scale it is
// drawn at.
inline constexpr Extended kPictureAngleEps = 0.001L;

// A retract or approach height equal to the current one is lifted by this, so
// that the move is written (ten times the text's resolution, so it shows);
// also the offset of the first approach with radius correction.
inline constexpr Extended kNudge = 0.01L;

}  // namespace kv
