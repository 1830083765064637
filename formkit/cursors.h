// The program's own screen cursors, by screen cursor id: the snap modes of
// the drawing (end point 2, centre 3, intersection 4, midpoint 5, tangent 9,
// perpendicular 10), the direct pick (1), "remove" (101) and zoom (102).
#pragma once

#include <QCursor>
#include <QPixmap>

#include <cstdint>

namespace kv {

constexpr int32_t crDirect = 1;
constexpr int32_t crEndPoint = 2;
constexpr int32_t crCenter = 3;
constexpr int32_t crIntersect = 4;
constexpr int32_t crMidPoint = 5;
constexpr int32_t crTangent = 9;
constexpr int32_t crPerpendicular = 10;
constexpr int32_t crTrash = 101;
constexpr int32_t crZoomIn = 102;

// Whether the id is one of the cursors above.
bool HasScreenCursor(int32_t id);
// The cursor's picture (made once); a null picture for another id.
const QPixmap& ScreenCursorPixmap(int32_t id);
// The cursor; the arrow for an id without one.
QCursor ScreenCursor(int32_t id);

}  // namespace kv
