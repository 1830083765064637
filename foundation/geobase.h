// Value types of all geometry (points, polar and cylindrical coordinates,
// float rectangles) and the flat library of routines on them.
#pragma once

#include "foundation/sysutils.h"

namespace kv {

// A point or a direction in millimetres; 30 bytes (three 10-byte reals) in streams.
struct TVektor {
    Extended x = 0, y = 0, z = 0;
};

// Spherical coordinates: length, azimuth from +X in the XY plane, polar angle from +Z.
struct TPolar {
    Extended r = 0, phi = 0, rho = 0;
};

struct TCylind {
    Extended r = 0, phi = 0, z = 0;
};

// Float rectangle; nothing keeps the corners ordered.
struct TFRect {
    TVektor P0, P1;
};

// The platform's integer rectangle.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

}  // namespace kv
