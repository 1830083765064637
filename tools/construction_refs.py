#!/usr/bin/python3
"""Reference values for the editor's construction tools, worked out with shapely.

Fillets: the centre is where the two elements, offset by the radius, meet
(shapely's parallel_offset and buffer boundaries intersected); of the
candidates the one whose arc leaves the first element and joins the second in
their own directions with the smallest sweep is taken; the tangent points are
the centre's nearest points on the elements. Trims: the intersection of the two
elements (lines extended, arcs as full circles) nearest to the first click.
Parallels: the offset of a sampled element or contour (parallel_offset) as a
polyline, for a Hausdorff comparison.

Writes tests/editor/data/construction_refs.txt:
  fillet NAME R E1 E2 | MX MY T1X T1Y T2X T2Y
  trim NAME E1 E2 PX PY | XX XY
  parallel NAME D E... | N X1 Y1 ... XN YN
with E = "L ax ay bx by" or "A ax ay cx cy sweepdeg" (start, centre, signed sweep).
"""
import math
import os
import sys

import numpy as np
from shapely.geometry import LineString, Point

QUAD = 4096
FAR = 10000.0


def arc_points(a, c, sweep_deg, n=4000):
    r = math.hypot(a[0] - c[0], a[1] - c[1])
    t0 = math.atan2(a[1] - c[1], a[0] - c[0])
    ts = np.linspace(t0, t0 + math.radians(sweep_deg), n)
    return [(c[0] + r * math.cos(t), c[1] + r * math.sin(t)) for t in ts]


def end_of(e):
    if e[0] == "L":
        return e[3], e[4]
    _, ax, ay, cx, cy, s = e
    pts = arc_points((ax, ay), (cx, cy), s, 2)
    return pts[-1]


def support(e):
    """The element's full carrier: an extended line or the whole circle."""
    if e[0] == "L":
        _, ax, ay, bx, by = e
        d = np.array([bx - ax, by - ay]) / math.hypot(bx - ax, by - ay)
        return LineString([(ax - FAR * d[0], ay - FAR * d[1]), (bx + FAR * d[0], by + FAR * d[1])])
    _, ax, ay, cx, cy, _ = e
    r = math.hypot(ax - cx, ay - cy)
    return Point(cx, cy).buffer(r, QUAD).exterior


def offsets(e, r):
    if e[0] == "L":
        s = support(e)
        return [s.parallel_offset(r, "left"), s.parallel_offset(r, "right")]
    _, ax, ay, cx, cy, _ = e
    rho = math.hypot(ax - cx, ay - cy)
    out = [Point(cx, cy).buffer(rho + r, QUAD).exterior]
    if rho - r > 1e-9:
        out.append(Point(cx, cy).buffer(rho - r, QUAD).exterior)
    return out


def points_of(g):
    if g.is_empty:
        return []
    if g.geom_type == "Point":
        return [(g.x, g.y)]
    if hasattr(g, "geoms"):
        res = []
        for x in g.geoms:
            res += points_of(x)
        return res
    return list(g.coords)


def direction(e, p):
    """Travel direction of the element at point p."""
    if e[0] == "L":
        _, ax, ay, bx, by = e
        d = np.array([bx - ax, by - ay], dtype=float)
        return d / np.linalg.norm(d)
    _, ax, ay, cx, cy, s = e
    v = np.array([p[0] - cx, p[1] - cy], dtype=float)
    v /= np.linalg.norm(v)
    return np.array([-v[1], v[0]]) if s > 0 else np.array([v[1], -v[0]])


def nearest_on(e, m):
    if e[0] == "A":
        # on the circle itself, not on its polygon
        _, ax, ay, cx, cy, _ = e
        rho = math.hypot(ax - cx, ay - cy)
        d = math.hypot(m[0] - cx, m[1] - cy)
        return (cx + (m[0] - cx) * rho / d, cy + (m[1] - cy) * rho / d)
    s = support(e)
    q = s.interpolate(s.project(Point(m)))
    return (q.x, q.y)


def on_element(e, p):
    return LineString(sample([e])).distance(Point(p)) < 1e-3


def fillet(e1, e2, r):
    """Prefers tangent points on the elements themselves over their carriers."""
    best = None
    for o1 in offsets(e1, r):
        for o2 in offsets(e2, r):
            for m in points_of(o1.intersection(o2)):
                t1, t2 = nearest_on(e1, m), nearest_on(e2, m)
                d1 = direction(e1, t1)
                v1 = np.array([t1[0] - m[0], t1[1] - m[1]])
                ccw = v1[0] * d1[1] - v1[1] * d1[0] > 0
                v2 = np.array([t2[0] - m[0], t2[1] - m[1]]) / r
                d2 = np.array([-v2[1], v2[0]]) if ccw else np.array([v2[1], -v2[0]])
                if np.dot(d2, direction(e2, t2)) < 0.999:
                    continue
                a1 = math.atan2(v1[1], v1[0])
                a2 = math.atan2(v2[1], v2[0])
                sweep = (a2 - a1) % (2 * math.pi) if ccw else (a1 - a2) % (2 * math.pi)
                key = (not (on_element(e1, t1) and on_element(e2, t2)), sweep)
                if best is None or key < best[0]:
                    best = (key, m, t1, t2)
    return best


def trim(e1, e2, p):
    xs = points_of(support(e1).intersection(support(e2)))
    return min(xs, key=lambda x: math.hypot(x[0] - p[0], x[1] - p[1]))


def fmt_e(e):
    return " ".join([e[0]] + ["%.10g" % v for v in e[1:]])


def sample(elements):
    pts = []
    for e in elements:
        if e[0] == "L":
            seg = [(e[1], e[2]), (e[3], e[4])]
        else:
            seg = arc_points((e[1], e[2]), (e[3], e[4]), e[5])
        pts += seg if not pts else seg[1:]
    return pts


def from_end(e1, kind, *rest):
    """An element that starts where e1 ends."""
    x, y = end_of(e1)
    return (kind, round(x, 9), round(y, 9)) + rest


ARC1 = ("A", 0, -30, 0, 0, 80)
ARC2 = ("A", -30, 0, 0, 0, -70)
ARC3 = ("A", 0, -40, 0, 0, 90)
ARC4 = ("A", 30, 0, 0, 0, 60)
FILLETS = [
    ("line-line left turn", 10, ("L", 0, 0, 50, 0), ("L", 60, 10, 60, 60)),
    ("line-line right turn", 5, ("L", 0, 0, 50, 0), ("L", 60, -10, 60, -60)),
    ("line-line acute", 8, ("L", 0, 0, 100, 0), ("L", 100, 0, 20, 60)),
    ("line-line obtuse", 20, ("L", -30, -40, 0, 0), ("L", 0, 0, 80, 10)),
    ("line-arc", 5, ("L", 0, 0, 40, 0), ("A", 40, 0, 70, 0, -90)),
    ("line-arc clockwise", 6, ("L", 0, 0, 40, 0), ("A", 40, 0, 60, -20, -90)),
    ("arc-line", 5, ARC1, from_end(ARC1, "L", -10, 40)),
    ("arc-line clockwise", 4, ARC2, from_end(ARC2, "L", 30, 10)),
    ("arc-arc", 6, ARC3, from_end(ARC3, "A", 70, 30, -60)),
    ("arc-arc same sense", 2, ARC4, from_end(ARC4, "A", 45, 25.980762114, 90)),
]

TRIMS = [
    ("line over line", ("L", 0, 0, 80, 0), ("L", 70, -10, 70, 40), (78, 1)),
    ("line into arc", ("L", 0, 0, 100, 0), ("A", 60, -30, 60, 0, 180), (97, 1)),
    ("arc into line", ("A", 30, 0, 0, 0, 120), ("L", -40, 10, 40, 10), (-14, 26)),
    ("arc into arc", ("A", 40, 0, 0, 0, 90), ("A", 60, 30, 30, 30, 180), (0, 39)),
]

PARALLELS = [
    ("line left", 5, [("L", 0, 0, 100, 20)], (30, 7)),
    ("arc outside", 4, [("A", 50, 0, 0, 0, 120)], (26, 45.033)),
    ("arc inside clockwise", 7, [("A", 0, 40, 0, 0, -100)], (29.11, 24.43)),
    ("contour", 5, [("L", 0, 0, 50, 0), ("A", 50, 0, 50, 20, 90), ("L", 70, 20, 70, 60)], (40, 2)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "editor", "data", "construction_refs.txt")
    lines = ["# written by tools/construction_refs.py (shapely %s)" % __import__("shapely").__version__]
    for name, r, e1, e2 in FILLETS:
        _, m, t1, t2 = fillet(e1, e2, r)
        lines.append("fillet %s\t%g\t%s\t%s\t| %.9f %.9f %.9f %.9f %.9f %.9f" % (
            name.replace(" ", "_"), r, fmt_e(e1), fmt_e(e2), m[0], m[1], t1[0], t1[1], t2[0], t2[1]))
    for name, e1, e2, p in TRIMS:
        x = trim(e1, e2, p)
        lines.append("trim %s\t%s\t%s\t%g %g\t| %.9f %.9f" % (name.replace(" ", "_"), fmt_e(e1), fmt_e(e2), p[0],
                                                            p[1], x[0], x[1]))
    for name, d, elements, click in PARALLELS:
        line = LineString(sample(elements))
        # the side of the click: the offset nearer to it
        offs = {side: line.parallel_offset(d, side, resolution=QUAD, join_style=1) for side in ("left", "right")}
        side = min(offs, key=lambda k: offs[k].distance(Point(click)))
        off = offs[side]
        pts = list(off.coords)
        if side == "right":
            pts.reverse()  # shapely runs a right offset backwards
        step = max(1, len(pts) // 400)
        pts = pts[::step] + ([pts[-1]] if (len(pts) - 1) % step else [])
        lines.append("parallel %s\t%g\t%s\t%g %g\t| %d %s" % (
            name.replace(" ", "_"), d, " ; ".join(fmt_e(e) for e in elements), click[0], click[1], len(pts),
            " ".join("%.6f %.6f" % p for p in pts)))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
