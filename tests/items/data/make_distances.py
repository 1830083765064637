#!/usr/bin/python3
"""Distances from query points to display primitives, computed with shapely
from the primitives' own definitions (oblique view (x + z/2, y - z/2)).
Writes primitive_distances.txt beside this script: case, x, y, distance."""
import math
import os

from shapely import affinity
from shapely.geometry import LineString, LinearRing, Point, box


def proj(x, y, z=0.0):
    return (x + z / 2, y - z / 2)


def arc(cx, cy, sx, sy, sweep, n=20000):
    r = math.hypot(sx - cx, sy - cy)
    a0 = math.atan2(sy - cy, sx - cx)
    return LineString([(cx + r * math.cos(a0 + sweep * i / n), cy + r * math.sin(a0 + sweep * i / n)) for i in range(n + 1)])


def ellipse(c, a, b, n=20000):
    return LinearRing([(c[0] + math.cos(2 * math.pi * i / n) * a[0] + math.sin(2 * math.pi * i / n) * b[0],
                        c[1] + math.cos(2 * math.pi * i / n) * a[1] + math.sin(2 * math.pi * i / n) * b[1])
                       for i in range(n)])


rho = math.radians(30)
u = (10 * math.cos(rho), 10 * math.sin(rho), 0)
shapes = {
    'line': LineString([proj(0, 0), proj(100, 0)]),
    'line3d': LineString([proj(0, 0, -20), proj(100, 40, -20)]),
    'arc': arc(20, 10, 30, 10, 2 * math.pi / 3),
    'circle': Point(5, 5).buffer(3, 4096).exterior,
    'ellipse': ellipse((0, 0), proj(*u), proj(0, 0, 10)),
    'polyline': LineString([(x + 1, y + 1) for x, y in [(0, 0), (10, 0), (10, 10), (25, 12)]]),
    'rect': box(0, 0, 100, 50).exterior,
    'rt': affinity.rotate(box(30, 40, 70, 60), 45, origin=(50, 50)).exterior,
}
points = [(-5, -5), (12, 3), (50, 20), (101, 49), (31, 11), (8, 9)]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'primitive_distances.txt'), 'w') as f:
    f.write('# case x y distance (shapely; made by make_distances.py)\n')
    for name, shape in shapes.items():
        for x, y in points:
            f.write('%s %g %g %.9f\n' % (name, x, y, shape.distance(Point(x, y))))
