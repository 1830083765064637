#!/usr/bin/python3
"""Writes the DXF import fixtures of tests/import/data with ezdxf.

Beside some drawings (name.dxf) a name.expect lists what ezdxf itself says of
them, for the test to hold the import against:
  DRILL side x y z     a drilling's position in the panel (ezdxf's OCS.to_wcs of
                       the centre, less the outline's corner, z negated)
  SKIP layer count     entities of the layer with a positive thickness

Run by hand with Debian's python3 (python3-ezdxf 0.18); the output is committed.
    /usr/bin/python3 tools/import/make_dxf_fixtures.py tests/import/data
"""
import os
import sys

import ezdxf
from ezdxf.math import OCS, Matrix44, Vec3

OUT = sys.argv[1] if len(sys.argv) > 1 else "tests/import/data"
PANEL, GROOVE, VERTICAL, HORIZONTAL, START, MILLING, POCKET = 7, 2, 5, 3, 2, 1, 6


def new():
    doc = ezdxf.new("R2000")
    return doc, doc.modelspace()


def outline(msp, x0, y0, dx, dy, thickness, layer="0"):
    pl = msp.add_lwpolyline([(x0, y0), (x0 + dx, y0), (x0 + dx, y0 + dy), (x0, y0 + dy)], close=True,
                            dxfattribs={"color": PANEL, "layer": layer})
    pl.dxf.thickness = thickness
    return pl


def save(doc, name, expect=None):
    doc.saveas(os.path.join(OUT, name + ".dxf"))
    if expect is not None:
        with open(os.path.join(OUT, name + ".expect"), "w") as f:
            f.write("".join(line + "\n" for line in expect))


def fmt(v):
    return "%.6f" % v


def drill_expect(circle, side, origin):
    p = OCS(circle.dxf.extrusion).to_wcs(circle.dxf.center)
    return "DRILL\t%d\t%s\t%s\t%s" % (side, fmt(p.x - origin[0]), fmt(p.y - origin[1]), fmt(-p.z))


def type0_codes():
    """The colour and layer-code import: the cases its rules single out."""
    doc, msp = new()
    outline(msp, 0, 0, 600, 400, -19)
    msp.add_circle((50, 50), 4, dxfattribs={"color": START, "layer": "13_TT$12$"}).dxf.thickness = -5
    msp.add_circle((80, 50), 4, dxfattribs={"color": START, "layer": "0_TT$a+b$", "linetype": "DOT"})
    rect = msp.add_lwpolyline([(200, 200), (300, 200), (300, 250), (200, 250)], close=True,
                              dxfattribs={"color": POCKET, "layer": "0_C_R2.5"})
    rect.dxf.thickness = -10
    msp.add_line((100, 30), (100, 0), dxfattribs={"color": HORIZONTAL, "layer": "0", "thickness": -9.5})
    msp.add_line((300, 0), (300, 30), dxfattribs={"color": HORIZONTAL, "layer": "0", "thickness": -9.5})
    msp.add_line((400, 100), (450, 100), dxfattribs={"color": MILLING, "layer": "25"})
    msp.add_lwpolyline([(400, 300, 0, 0, 0), (450, 300, 0, 0, 1), (450, 350, 0, 0, 0)],
                       format="xyseb", dxfattribs={"color": MILLING, "layer": "3"})
    msp.add_circle((500, 200), 5, dxfattribs={"color": VERTICAL, "layer": "0_TT$7$", "thickness": -12})
    msp.add_circle((520, 200), 20, dxfattribs={"color": POCKET, "layer": "21_TT$4$", "thickness": -8})
    msp.add_circle((540, 200), 5, dxfattribs={"color": VERTICAL, "layer": "mirrored", "thickness": 12})
    msp.add_text("label", dxfattribs={"layer": "notes", "color": 1}).dxf.insert = (10, 10)
    save(doc, "imp_type0_codes")


def bottom_side():
    """Entities extruded (0, 0, -1) belong to the bottom; positions from ezdxf."""
    doc, msp = new()
    origin = (10, 20)
    outline(msp, origin[0], origin[1], 600, 400, -19)
    expect = []
    for (x, y), r in (((-110, 70), 4), ((-300, 220), 5)):
        c = msp.add_circle((x, y), r, dxfattribs={"color": VERTICAL, "layer": "0", "thickness": -10,
                                                    "extrusion": (0, 0, -1)})
        c.dxf.center = Vec3(x, y, 19)
        expect.append(drill_expect(c, 5, origin))
    # sideways: the right edge (x = 610) drilled along x
    c = msp.add_circle((0, 0), 4, dxfattribs={"color": VERTICAL, "layer": "0", "thickness": -30,
                                               "extrusion": (1, 0, 0)})
    c.dxf.center = OCS((1, 0, 0)).from_wcs(Vec3(610, 100, -9.5))
    expect.append(drill_expect(c, 3, origin))
    save(doc, "imp_bottom", expect)


def mirrored():
    """Drilled from the top, then mirrored about the y axis as a CAD program does
    (thickness and extrusion both turn over)."""
    doc, msp = new()
    for i in range(3):
        msp.add_circle((50 + 40 * i, 60), 4, dxfattribs={"color": VERTICAL, "layer": "holes", "thickness": -10})
    msp.add_circle((500, 300), 20, dxfattribs={"color": POCKET, "layer": "pockets", "thickness": -8})
    m = Matrix44.scale(-1, 1, 1) @ Matrix44.translate(600, 0, 0)
    for e in msp:
        e.transform(m)
    # the outline drawn afresh: its thickness would turn positive too and leave no panel
    outline(msp, 0, 0, 600, 400, -19)
    skipped = {}
    for e in msp:
        if e.dxf.get("thickness", 0) > 0:
            skipped[e.dxf.layer] = skipped.get(e.dxf.layer, 0) + 1
    save(doc, "imp_mirrored", ["SKIP\t%s\t%d" % kv for kv in sorted(skipped.items())])


def inch():
    """A drawing in inches: its outline is thinner than MinHeight."""
    doc, msp = new()
    outline(msp, 0, 0, 24, 16, -0.75)
    msp.add_circle((1, 1), 0.25, dxfattribs={"color": VERTICAL, "layer": "0", "thickness": -0.5})
    msp.add_line((2, 3), (5, 3), dxfattribs={"color": MILLING, "layer": "0", "thickness": -0.25})
    save(doc, "imp_inch")


def plain_mm():
    doc, msp = new()
    outline(msp, 0, 0, 500, 300, -19)
    msp.add_circle((100, 100), 4, dxfattribs={"color": VERTICAL, "layer": "0", "thickness": -10})
    save(doc, "imp_mm")


def no_outline():
    doc, msp = new()
    msp.add_circle((100, 100), 4, dxfattribs={"color": VERTICAL, "layer": "0", "thickness": -10})
    save(doc, "imp_no_outline")


def inserts():
    """One contour block inserted twice: start circle, elements out of order,
    one drawn backwards, one touching neither end of the chain."""
    doc, msp = new()
    outline(msp, 0, 0, 600, 400, -19)
    blk = doc.blocks.new("CONTOUR")
    blk.add_line((50, 0), (50, 30), dxfattribs={"color": MILLING, "layer": "1"})
    blk.add_circle((0, 0), 5, dxfattribs={"color": START, "layer": "10_TT$3$", "thickness": -6})
    blk.add_line((0, 30), (50, 30), dxfattribs={"color": MILLING, "layer": "1"})  # backwards
    blk.add_line((0, 0), (50, 0), dxfattribs={"color": MILLING, "layer": "1"})
    blk.add_line((200, 200), (210, 200), dxfattribs={"color": MILLING, "layer": "1"})  # loose
    msp.add_blockref("CONTOUR", (100, 100))
    msp.add_blockref("CONTOUR", (300, 100))
    save(doc, "imp_inserts")


def type1():
    """The import by layer kinds and polylines."""
    doc, msp = new()
    outline(msp, 0, 0, 600, 400, -19, layer="PL")
    k = msp.add_lwpolyline([(100, 100, 10, 10, 0), (200, 100, 10, 10, 0.5), (200, 200, 10, 10, 0)],
                           format="xyseb", dxfattribs={"color": MILLING, "layer": "RT_TT5_L"})
    k.dxf.thickness = -6
    g = msp.add_lwpolyline([(100, 300, 8, 8), (300, 300, 8, 8)], format="xyse",
                           dxfattribs={"color": GROOVE, "layer": "RT_TT3_R"})
    g.dxf.thickness = -4
    msp.add_lwpolyline([(100, 320, 8, 8), (300, 320, 8, 8)], format="xyse", close=True,
                       dxfattribs={"color": GROOVE, "layer": "RT_TT3_R"})
    msp.add_lwpolyline([(100, 340, 8, 8), (200, 340, 8, 8), (300, 340, 8, 8)], format="xyse",
                       dxfattribs={"color": GROOVE, "layer": "RT_TT3_R"})
    msp.add_circle((400, 100), 4, dxfattribs={"color": VERTICAL, "layer": "VD_TT12", "thickness": -12})
    msp.add_circle((420, 100), 4, dxfattribs={"color": HORIZONTAL, "layer": "VD", "thickness": -12})
    msp.add_lwpolyline([(400, 200, 6, 6), (500, 200, 6, 6)], format="xyse",
                       dxfattribs={"color": MILLING, "layer": " rt_tt7_r "})
    msp.add_text("Door", dxfattribs={"layer": "RUNFIELD", "color": 7}).dxf.insert = (10, 10)
    msp.add_text("Other", dxfattribs={"layer": "RUNFIELD", "color": 1}).dxf.insert = (10, 30)
    save(doc, "imp_type1")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    type0_codes()
    bottom_side()
    mirrored()
    inch()
    plain_mm()
    no_outline()
    inserts()
    type1()
    # cut in the middle of the entities: the reader must stop with "truncated DXF"
    with open(os.path.join(OUT, "imp_type0_codes.dxf"), "rb") as f:
        data = f.read()
    at = data.find(b"ENTITIES")
    with open(os.path.join(OUT, "imp_truncated.dxf"), "wb") as f:
        f.write(data[:at + 400])
