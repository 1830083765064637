#!/usr/bin/python3
"""Areas and bounds of offsets swept over distances, computed with shapely for
konturoffset_test.cpp (OffsetSweep...): round joins outwards (the corner arcs
of UseBogen), mitre joins inwards. Writes offset_sweep.txt; run with
/usr/bin/python3. One line per case: shape, distance, area, minx miny maxx maxy."""
import math
import os
from shapely.geometry import Polygon

here = os.path.dirname(os.path.abspath(__file__))
ROUND, MITRE = 1, 2
RES = 1024  # segments per quarter circle: the polygon's arcs lie within 1e-5 of the true ones

shapes = {
    "L": Polygon([(0, 0), (200, 0), (200, 50), (60, 50), (60, 150), (0, 150)]),
    "square": Polygon([(0, 0), (100, 0), (100, 100), (0, 100)]),
    "T": Polygon([(0, 0), (40, 0), (40, 80), (100, 80), (100, 120), (-60, 120), (-60, 80), (0, 80)]),
    "notched": Polygon([(0, 0), (100, 0), (100, 60), (65, 60)] +
                       [(50 + 15 * math.cos(-a / 4096 * math.pi), 60 + 15 * math.sin(-a / 4096 * math.pi))
                        for a in range(1, 4096)] + [(35, 60), (0, 60)]),
}
outwards = [0.5, 1, 2.5, 5, 10, 17.5, 25, 40]
inwards = [0.5, 1, 2.5, 5, 10, 15]

with open(os.path.join(here, "offset_sweep.txt"), "w") as f:
    for name, poly in shapes.items():
        for d in outwards:
            if name == "notched" and d >= 15:
                continue  # the notch's arc collapses: the offset stops being a plain buffer
            b = poly.buffer(d, join_style=ROUND, resolution=RES)
            f.write("%s %g %.6f %.6f %.6f %.6f %.6f\n" % ((name, d, b.area) + b.bounds))
        if name == "notched":
            continue  # its arc ends turn by more than 90 degrees: corner arcs, not mitres
        for d in inwards:
            b = poly.buffer(-d, join_style=MITRE)
            f.write("%s %g %.6f %.6f %.6f %.6f %.6f\n" % ((name, -d, b.area) + b.bounds))
