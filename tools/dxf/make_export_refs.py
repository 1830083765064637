#!/usr/bin/python3
"""Writes tests/document/data/dxf_export_grooves.txt: grooves of every radius
correction and their strips as shapely makes them, for the DXF export's test.

A groove with correction 1 lies left of P0 -> P1 with P0-P1 as one edge (a
one-sided buffer to the left), correction 2 right of it, correction 0 centred
on it (a flat-capped buffer of half the width). Each line: x0 y0 x1 y1 width
correction, then the strip's four corners (x y).

Run by hand with Debian's python3 (python3-shapely); the output is committed.
    /usr/bin/python3 tools/dxf/make_export_refs.py tests/document/data
"""
import sys

from shapely.geometry import LineString

OUT = sys.argv[1] if len(sys.argv) > 1 else "tests/document/data"

GROOVES = [
    (100, 100, 400, 100, 8, 0),
    (100, 100, 400, 100, 8, 1),
    (100, 100, 400, 100, 8, 2),
    (50, 20, 50, 380, 4.5, 1),
    (500, 300, 120, 60, 10, 0),
    (500, 300, 120, 60, 10, 1),
    (500, 300, 120, 60, 10, 2),
    (33.3, 250.7, 281.9, 12.25, 3.2, 2),
]


def strip(x0, y0, x1, y1, w, correct):
    line = LineString([(x0, y0), (x1, y1)])
    if correct == 0:
        poly = line.buffer(w / 2, cap_style=2, join_style=2)
    elif correct == 1:
        poly = line.buffer(w, single_sided=True, cap_style=2, join_style=2)
    else:
        poly = line.buffer(-w, single_sided=True, cap_style=2, join_style=2)
    corners = list(poly.exterior.coords)[:-1]
    # shapely may keep the ends of the line as extra vertices on the edges
    out = []
    n = len(corners)
    for i, p in enumerate(corners):
        a, b = corners[i - 1], corners[(i + 1) % n]
        cross = (p[0] - a[0]) * (b[1] - p[1]) - (p[1] - a[1]) * (b[0] - p[0])
        if abs(cross) > 1e-9:
            out.append(p)
    assert len(out) == 4, out
    return out


with open(OUT + "/dxf_export_grooves.txt", "w") as f:
    f.write("# x0 y0 x1 y1 width correction, then the strip's corners (shapely %s)\n" % __import__("shapely").__version__)
    for g in GROOVES:
        f.write(" ".join("%.17g" % v for v in g))
        for p in strip(*g):
            f.write(" %.17g %.17g" % p)
        f.write("\n")
