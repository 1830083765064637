#!/usr/bin/python3
"""Expected areas, senses and point locations of the contour test shapes,
computed with shapely from densely sampled outlines. Writes
tests/foundation/data/konturen_shapes.txt; run with /usr/bin/python3."""
import math, sys
from shapely.geometry import Polygon, Point

# L x0 y0 x1 y1 | A cx cy sx sy sweep_degrees
SHAPES = {
    "square_ccw": ["L 0 0 100 0", "L 100 0 100 100", "L 100 100 0 100", "L 0 100 0 0"],
    "square_cw": ["L 0 0 0 100", "L 0 100 100 100", "L 100 100 100 0", "L 100 0 0 0"],
    "rounded_rect": ["L 20 0 180 0", "A 180 20 180 0 90", "L 200 20 200 80", "A 180 80 200 80 90",
                     "L 180 100 20 100", "A 20 80 20 100 90", "L 0 80 0 20", "A 20 20 0 20 90"],
    "keyhole": ["A 0 0 15 -25.98076211353316 300", "L -15 -25.98076211353316 0 -80",
                "L 0 -80 15 -25.98076211353316"],
    "keyhole_cw": ["L 15 -25.98076211353316 0 -80", "L 0 -80 -15 -25.98076211353316",
                   "A 0 0 -15 -25.98076211353316 -300"],
    "half_disc_cw": ["L -40 10 40 10", "A 0 10 40 10 -180"],
    "notched": ["L 0 0 120 0", "L 120 0 120 60", "L 120 60 80 60", "A 60 60 80 60 -180",
                "L 40 60 0 60", "L 0 60 0 0"],
}
POINTS = [(50, 50), (5, 5), (150, 50), (-10, 0), (0, 0), (60, 50), (60, 30), (0, -50), (0, 20),
          (0, -20), (100, 30), (10, 95), (-30, 0)]

def outline(prims):
    pts = []
    for p in prims:
        f = p.split()
        if f[0] == "L":
            x0, y0, x1, y1 = map(float, f[1:])
            pts.append((x0, y0))
        else:
            cx, cy, sx, sy, sw = map(float, f[1:])
            r = math.hypot(sx - cx, sy - cy)
            a0 = math.atan2(sy - cy, sx - cx)
            n = 20000
            for i in range(n):
                a = a0 + math.radians(sw) * i / n
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts

out = ["# shape name, then its elements, then: area clockwise, box minx miny maxx maxy, dist x y distance to the outline, then: point x y expected GetPointRef"]
for name, prims in SHAPES.items():
    pts = outline(prims)
    poly = Polygon(pts)
    signed = 0.0
    for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
        signed += x0 * y1 - x1 * y0
    out.append("shape " + name)
    out.extend(prims)
    out.append("area %.6f %d" % (poly.area, 1 if signed < 0 else 0))
    out.append("box %.6f %.6f %.6f %.6f" % poly.bounds)
    for x, y in POINTS:
        out.append("dist %g %g %.6f" % (x, y, poly.exterior.distance(Point(x, y))))
    for x, y in POINTS:
        pt = Point(x, y)
        if poly.exterior.distance(pt) < 0.05:
            continue  # on the outline: not a location question
        out.append("point %g %g %d" % (x, y, 1 if poly.contains(pt) else -1))
    out.append("end")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
