#!/usr/bin/python3
"""Independent reference geometry for the machining-item tests, computed with
numpy and shapely from the shapes' definitions alone (not from the program).
Writes small text files into tests/items/data; run by hand after a change:

    /usr/bin/python3 tools/mitems_reference.py tests/items/data
"""
import math
import os
import sys

import numpy as np
from shapely import affinity
from shapely.geometry import LineString, Polygon, box


def write(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def ellipse_quarter(out):
    # The quarter ellipse x^2/100^2 + y^2/50^2 = 1 from (100, 0) to (0, 50),
    # densely sampled by its parameter angle: the tests measure how far the
    # fitted arcs leave it.
    a, b = 100.0, 50.0
    t = np.linspace(0.0, math.pi / 2, 1001)
    pts = np.column_stack((a * np.cos(t), b * np.sin(t)))
    write(os.path.join(out, "ellipse_quarter_100x50.txt"),
          ["# x y of the quarter ellipse a=100 b=50, 1001 points by parameter angle (chord sag below 2e-4)"] +
          ["%.9f %.9f" % (x, y) for x, y in pts])


def rect_pocket(out):
    # A 100 x 40 rectangle about (300, 200), turned by 30 degrees about its centre.
    r = affinity.rotate(box(250, 180, 350, 220), 30, origin=(300, 200))
    corners = list(r.exterior.coords)[:-1]
    write(os.path.join(out, "rect_pocket_100x40_30deg.txt"),
          ["# corners of a 100x40 rectangle at (300,200) turned 30 degrees (shapely), any order"] +
          ["%.12f %.12f" % c for c in corners])


def groove(out):
    # A groove of width 20 along (100,100)-(300,200): the strip on the left, on
    # the right and centred, as shapely's one-sided buffers and offset lines give it.
    line = LineString([(100, 100), (300, 200)])
    lines = ["# correct area minx miny maxx maxy: the groove strip of width 20 (shapely)"]
    left = line.buffer(20, single_sided=True, cap_style=2)
    right = line.buffer(-20, single_sided=True, cap_style=2)
    centred = line.buffer(10, cap_style=2)
    for correct, poly in ((1, left), (2, right), (0, centred)):
        lines.append("%d %.9f %.9f %.9f %.9f %.9f" % ((correct, poly.area) + poly.bounds))
    write(os.path.join(out, "groove_strips.txt"), lines)


def glyphs(out, font_path="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"):
    # The outlines of a few letters of DejaVu Sans (fonttools): per glyph its
    # advance at the converter's em (1024 points at 96 dpi = 1365 1/3 pixels)
    # and per contour its straight and quadratic segments, with the closing
    # line where the outline does not end at its start.
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.ttLib import TTFont

    font = TTFont(font_path)
    em = 1024 * 96 / 72
    scale = em / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    glyph_set = font.getGlyphSet()
    lines = ["# char advance_px contours, then per contour: lines quads (DejaVu Sans, fonttools)"]
    for ch in "AoB":
        name = cmap[ord(ch)]
        pen = RecordingPen()
        glyph_set[name].draw(pen)
        contours = []
        start = last = None
        n_lines = n_quads = 0
        for op, args in pen.value:
            if op == "moveTo":
                start = last = args[0]
                n_lines = n_quads = 0
            elif op == "lineTo":
                n_lines += 1
                last = args[0]
            elif op == "qCurveTo":
                n_quads += len(args) - 1
                last = args[-1]
            elif op in ("closePath", "endPath"):
                if last != start:
                    n_lines += 1
                contours.append((n_lines, n_quads))
        advance = font["hmtx"][name][0] * scale
        lines.append("%s %.6f %d" % (ch, advance, len(contours)))
        lines.extend("%d %d" % c for c in contours)
    write(os.path.join(out, "glyphs_dejavusans.txt"), lines)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("tests", "items", "data")
    os.makedirs(out, exist_ok=True)
    ellipse_quarter(out)
    rect_pocket(out)
    groove(out)
    glyphs(out)


if __name__ == "__main__":
    main()
