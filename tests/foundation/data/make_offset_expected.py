# Expected offsets and clips of konturoffset_test.cpp, computed with shapely
# (run by hand with /usr/bin/python3; the tests read offset_expected.txt).
# Each case: a line "case <name> <area>", then the boundary points "x y".
import math
import os
from shapely.geometry import LineString, Point, Polygon, box

here = os.path.dirname(os.path.abspath(__file__))
MITRE, ROUND = 2, 1

square = Polygon([(0, 0), (100, 0), (100, 100), (0, 100)])
lshape = Polygon([(0, 0), (100, 0), (100, 40), (40, 40), (40, 100), (0, 100)])
# two lobes joined by a neck 4 wide; inwards by 3 the neck closes
dumbbell = Polygon([(0, 0), (40, 0), (40, 18), (60, 18), (60, 0), (100, 0), (100, 40), (60, 40), (60, 22),
                    (40, 22), (40, 40), (0, 40)])
stadium_axis = LineString([(0, 20), (100, 20)])  # the slot of radius 20 around it
# a 100 x 60 plate with a half-round notch of radius 15 about (50, 60) in its top edge
notched = Polygon([(0, 0), (100, 0), (100, 60), (65, 60)] +
                  [(50 + 15 * math.cos(-a / 720 * math.pi), 60 + 15 * math.sin(-a / 720 * math.pi))
                   for a in range(1, 720)] + [(35, 60), (0, 60)])

cases = {
    "square_out10_mitre": square.buffer(10, join_style=MITRE),
    "square_out10_round": square.buffer(10, join_style=ROUND, resolution=64),
    "square_in10": square.buffer(-10, join_style=MITRE),
    "lshape_out5_mitre": lshape.buffer(5, join_style=MITRE),
    "lshape_in5_mitre": lshape.buffer(-5, join_style=MITRE),
    "lshape_out5_round": lshape.buffer(5, join_style=ROUND, resolution=64),
    "stadium_out5": stadium_axis.buffer(25, resolution=64),
    "stadium_in5": stadium_axis.buffer(15, resolution=64),
    "notched_out5_round": notched.buffer(5, join_style=ROUND, resolution=64),
    "notched_in5_mitre": notched.buffer(-5, join_style=MITRE),
    "dumbbell_in3_left": [g for g in dumbbell.buffer(-3, join_style=MITRE).geoms if g.contains(Point(10, 10))][0],
    # the slot of radius 20 clipped: its arcs cut twice with the middle part outside or inside
    "stadium_clip_a": stadium_axis.buffer(20, resolution=64).intersection(box(-10, -50, 200, 200)),
    "stadium_clip_b": stadium_axis.buffer(20, resolution=64).intersection(box(-30, -10, -15, 50)),
    "stadium_clip_c": stadium_axis.buffer(20, resolution=64).intersection(box(-15, 5, 115, 35)),
    "stadium_clip_d": stadium_axis.buffer(20, resolution=64).intersection(box(-17, 25, 117, 100)),
    "stadium_clip_e": stadium_axis.buffer(20, resolution=64).intersection(box(50, -10, 110, 30)),
    "square_clip_x50": square.intersection(box(50, -10, 200, 200)),
    "circle_clip_x5": Polygon([(10 * math.cos(a / 720 * 2 * math.pi), 10 * math.sin(a / 720 * 2 * math.pi))
                               for a in range(720)]).intersection(box(5, -50, 50, 50)),
}

with open(os.path.join(here, "offset_expected.txt"), "w") as f:
    for name, poly in cases.items():
        f.write("case %s %.6f\n" % (name, poly.area))
        for x, y in poly.exterior.coords:
            f.write("%.9f %.9f\n" % (x, y))
