#!/usr/bin/python3
"""Checks pocket tool paths geometrically with shapely.

Reads tests/machine/data/pockets/cases.txt and the <case>.pts files that the
machine tests write with KV_WRITE_POCKETS=1 (the points the tool passes, with
the radius correction in force and the depth), and writes shapely.txt beside
them: for each case the part of the pocket the tool sweeps and how far the
swept area reaches beyond the pocket.

The tool centre follows the programmed points; where a correction side is in
force (1 left, 2 right, as G41 and G42) it runs a cutter radius beside them,
with round turns around convex corners and cut short at concave ones, as the
control does. Moves above the panel (depth 0 at both ends) cut nothing.

A clearing case passes when the swept area covers at least 99 % of what a
round cutter can reach in the pocket (the pocket opened by the cutter's
radius) and reaches at most 0.05 mm beyond the pocket (under the radius
correction the control rounds the corner where an entry or exit arc leaves the
wall at a slight angle, a few hundredths of a millimetre beyond it); a ring
case when it stays inside the same way and runs along at least 99 % of the
reachable wall.

Run: /usr/bin/python3 tools/check_pockets.py [data folder]
"""
import math
import os
import sys

from shapely import affinity
from shapely.geometry import LineString, Point, box
from shapely.ops import unary_union

TOL = 0.01
# Where an arc leaves the wall at a slight angle under the control's radius
# correction, its transition circle reaches a few hundredths beyond the wall.
BEYOND = 0.05
RES = 64


def pocket_shape(kind, cx, cy, a, b, corner, angle):
    if kind == "circle":
        return Point(cx, cy).buffer(a, resolution=256)
    w, h = a / 2, b / 2
    shape = box(-w, -h, w, h)
    if corner > 0:
        shape = box(-w + corner, -h + corner, w - corner, h - corner).buffer(corner, resolution=256)
    shape = affinity.rotate(shape, angle, origin=(0, 0), use_radians=True)
    return affinity.translate(shape, cx, cy)


def read_paths(path):
    paths = []
    with open(path) as f:
        for line in f:
            line = line.split()
            if not line:
                continue
            if line[0] == "P":
                paths.append([])
            else:
                x, y, side, depth = float(line[0]), float(line[1]), int(line[2]), float(line[3])
                paths[-1].append((x, y, side, depth))
    return paths


def offset_segment(p, q, side, s):
    dx, dy = q[0] - p[0], q[1] - p[1]
    n = math.hypot(dx, dy)
    nx, ny = -dy / n, dx / n  # left normal
    if side == 2:
        nx, ny = -nx, -ny
    return (p[0] + s * nx, p[1] + s * ny), (q[0] + s * nx, q[1] + s * ny)


def line_cross(a, b, c, d):
    rx, ry = b[0] - a[0], b[1] - a[1]
    sx, sy = d[0] - c[0], d[1] - c[1]
    den = rx * sy - ry * sx
    if abs(den) < 1e-12:
        return None
    t = ((c[0] - a[0]) * sy - (c[1] - a[1]) * sx) / den
    return (a[0] + t * rx, a[1] + t * ry)


def centre_paths(points, s):
    """Pieces of the tool-centre path that cut, as lists of (x, y)."""
    pieces = []
    # segments (p, q, side, cutting)
    segs = []
    for i in range(1, len(points)):
        p, q = points[i - 1], points[i]
        if math.hypot(q[0] - p[0], q[1] - p[1]) < 1e-9:
            if q[3] > 1e-3:
                segs.append((p, q, q[2], True))
            continue
        segs.append((p, q, q[2], p[3] > 1e-3 or q[3] > 1e-3))
    if not segs and points and points[0][3] > 1e-3:
        return [[(points[0][0], points[0][1])]]
    cur = []
    prev = None  # previous offset segment (a, b, side, programmed end)
    for p, q, side, cutting in segs:
        if math.hypot(q[0] - p[0], q[1] - p[1]) < 1e-9:
            if cutting:
                cur.append(cur[-1] if cur else (p[0], p[1]))
            continue
        if side in (1, 2):
            a, b = offset_segment(p, q, side, s)
        else:
            a, b = (p[0], p[1]), (q[0], q[1])
        if prev is not None and prev[2] != side:
            # the correction starts or ends on this move: it runs from where the tool is
            a = prev[1]
        if prev is not None and prev[2] == side and side in (1, 2):
            pa, pb = prev[0], prev[1]
            d1 = (pb[0] - pa[0], pb[1] - pa[1])
            d2 = (b[0] - a[0], b[1] - a[1])
            cross = d1[0] * d2[1] - d1[1] * d2[0]
            concave = cross > 0 if side == 1 else cross < 0
            if concave:
                x = line_cross(pa, pb, a, b)
                if x is not None and cur:
                    cur[-1] = x
                    a = x
            else:
                # round turn about the programmed corner
                c = (p[0], p[1])
                a0 = math.atan2(pb[1] - c[1], pb[0] - c[0])
                a1 = math.atan2(a[1] - c[1], a[0] - c[0])
                da = (a1 - a0 + math.pi) % (2 * math.pi) - math.pi
                n = max(1, int(abs(da) / math.radians(2)))
                for k in range(1, n):
                    t = a0 + da * k / n
                    cur.append((c[0] + s * math.cos(t), c[1] + s * math.sin(t)))
        if not cutting:
            if len(cur) > 0:
                pieces.append(cur)
            cur = []
            prev = (a, b, side)
            continue
        if not cur:
            cur.append(a)
        elif math.hypot(cur[-1][0] - a[0], cur[-1][1] - a[1]) > 1e-9:
            cur.append(a)
        cur.append(b)
        prev = (a, b, side)
    if cur:
        pieces.append(cur)
    return pieces


def swept_area(paths, s):
    parts = []
    for points in paths:
        for piece in centre_paths(points, s):
            if len(piece) == 1:
                parts.append(Point(piece[0]).buffer(s, resolution=RES))
            else:
                parts.append(LineString(piece).buffer(s, resolution=RES))
    return unary_union(parts)


def check(line, folder):
    name, kind, cx, cy, a, b, corner, angle, s, expect = line.split()
    cx, cy, a, b, corner, angle, s = map(float, (cx, cy, a, b, corner, angle, s))
    pocket = pocket_shape(kind, cx, cy, a, b, corner, angle)
    # a hair less than the radius, so that a slot as wide as the cutter keeps its middle line
    inner = s - 1e-4
    reachable = pocket.buffer(-inner, resolution=RES).buffer(inner, resolution=RES)
    if reachable.is_empty:
        reachable = pocket
    swept = swept_area(read_paths(os.path.join(folder, name + ".pts")), s)
    coverage = swept.intersection(reachable).area / reachable.area
    beyond = swept.difference(pocket)
    reach = 0.0
    if not beyond.is_empty:
        geoms = getattr(swept, "geoms", [swept])
        for g in geoms:
            rings = [g.exterior] + list(g.interiors)
            for r in rings:
                for c in r.coords:
                    reach = max(reach, pocket.exterior.distance(Point(c)) if not pocket.contains(Point(c)) else 0)
    wall = reachable.exterior
    along = wall.intersection(swept.buffer(TOL)).length / wall.length
    if expect == "clear":
        ok = coverage >= 0.99 and reach <= BEYOND
    else:
        ok = along >= 0.99 and reach <= BEYOND
    return "%s coverage=%.4f along_wall=%.4f beyond=%.4f %s" % (name, coverage, along, reach, "ok" if ok else "FAIL")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "machine", "data", "pockets")
    out = ["# name, part of the reachable pocket swept, part of its wall run along, mm beyond the pocket, verdict",
           "# written by tools/check_pockets.py (shapely)"]
    failed = 0
    with open(os.path.join(folder, "cases.txt")) as f:
        for line in f:
            if line.strip():
                r = check(line, folder)
                failed += r.endswith("FAIL")
                out.append(r)
    with open(os.path.join(folder, "shapely.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(out))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
