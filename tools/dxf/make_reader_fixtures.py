#!/usr/bin/python3
"""Writes the DXF reader fixtures of tests/document/data with ezdxf, and next to
each drawing (name.dxf) the lines, arcs and circles ezdxf makes of it
(name.expect): block references expanded through ezdxf's virtual entities,
polylines exploded, every point in world coordinates.

Expanded like the document's reader: a reference with a scale other than 1 is
not expanded, and a block already being expanded is skipped.

Run by hand with Debian's python3 (python3-ezdxf 0.18); the output is committed.
    /usr/bin/python3 tools/dxf/make_reader_fixtures.py tests/document/data
"""
import math
import os
import sys

import ezdxf
from ezdxf.math import Vec3, OCS

OUT = sys.argv[1] if len(sys.argv) > 1 else "tests/document/data"


def fmt(v):
    return "%.17g" % v


def pts(*vs):
    return "\t".join(fmt(c) for v in vs for c in (v.x, v.y, v.z))


def colour(doc, e):
    c = e.dxf.get("color", 256)
    if c == 0:
        return 7
    if c == 256:
        layer = doc.layers.get(e.dxf.layer) if doc.layers.has_entry(e.dxf.layer) else None
        return layer.dxf.color if layer is not None else 256
    return c


def unit(v):
    return Vec3(v).normalize()


def emit(doc, e, out):
    t = e.dxftype()
    layer = e.dxf.layer
    col = colour(doc, e)
    if t == "LINE":
        out.append("LINE\t%s\t%d\t%s" % (layer, col, pts(Vec3(e.dxf.start), Vec3(e.dxf.end))))
    elif t == "ARC":
        ocs = e.ocs()
        c = ocs.to_wcs(e.dxf.center)
        out.append("ARC\t%s\t%d\t%s\t%s\t%s" % (layer, col, pts(c), fmt(e.dxf.radius),
                                             pts(e.start_point, e.end_point, unit(e.dxf.extrusion))))
    elif t == "CIRCLE":
        c = e.ocs().to_wcs(e.dxf.center)
        out.append("CIRCLE\t%s\t%d\t%s\t%s\t%s" % (layer, col, pts(c), fmt(e.dxf.radius),
                                                pts(unit(e.dxf.extrusion))))
    elif t in ("LWPOLYLINE", "POLYLINE"):
        for v in e.virtual_entities():
            emit(doc, v, out)
    elif t == "INSERT":
        expand(doc, e, out, [])


def expand(doc, ins, out, active):
    s = (ins.dxf.get("xscale", 1), ins.dxf.get("yscale", 1), ins.dxf.get("zscale", 1))
    if any(abs(k - 1) > 1e-12 for k in s):
        return
    name = ins.dxf.name
    if name in active:
        return
    block = doc.blocks.get(name)
    if block is None:
        return
    cells = list(ins.multi_insert()) if ins.mcount > 1 else [ins]
    for cell in cells:
        for v in cell.virtual_entities():
            if v.dxftype() == "INSERT":
                expand(doc, v, out, active + [name])
            else:
                emit(doc, v, out)


def save(doc, name, crlf=False):
    path = os.path.join(OUT, name + ".dxf")
    doc.saveas(path)
    if crlf:
        data = open(path, "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        open(path, "wb").write(data)
    doc = ezdxf.readfile(path)
    out = []
    for e in doc.modelspace():
        emit(doc, e, out)
    with open(os.path.join(OUT, name + ".expect"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print(name, len(out), "entities")


def r12_polylines():
    """R12: POLYLINEs with positive, negative and large bulges, open and
    closed, a repeated vertex; lines, arcs, circles; colours by layer and by
    block; Windows-1252 layer names."""
    doc = ezdxf.new("R12")
    doc.layers.add("Fräse_Ü", color=3)
    doc.layers.add("BYL", color=5)
    msp = doc.modelspace()
    msp.add_line((0, 0, 0), (100.5, 20.25, 0), dxfattribs={"layer": "Fräse_Ü"})
    msp.add_line((1, 2, 3), (4, 5, 6), dxfattribs={"layer": "BYL", "color": 0})
    msp.add_circle((10, 10), 5, dxfattribs={"layer": "BYL"})
    msp.add_arc((50, 50), 20, 350, 10, dxfattribs={"color": 1})
    msp.add_arc((-5, 7), 3.5, 90, 45, dxfattribs={"color": 2})
    p = msp.add_polyline2d([(0, 0), (10, 0), (10, 10), (0, 10)], close=True, dxfattribs={"layer": "Fräse_Ü"})
    p.vertices[0].dxf.bulge = 0.5
    p.vertices[2].dxf.bulge = -0.25
    p = msp.add_polyline2d([(20, 0), (30, 0), (30, 0), (40, 5), (45, 20)], dxfattribs={"color": 6})
    p.vertices[1].dxf.bulge = 1.5
    p.vertices[3].dxf.bulge = -2.0
    save(doc, "dxf_r12_polylines")


def r2000_blocks():
    """R2000 with CR LF line ends: LWPOLYLINEs with bulges, elevation and
    extrusions (0,0,-1) and sideways; blocks inserted rotated, as a 2x3 array,
    nested, inserting themselves, with attributes, scaled (not expanded) and
    with a sideways extrusion; a Windows-1252 layer name."""
    doc = ezdxf.new("R2000")
    doc.layers.add("Nut", color=2)
    doc.layers.add("Ebene_ä", color=4)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 0, 0, 0.4142135623730951), (50, 0, 0, 0, 0), (50, 30, 0, 0, -0.5), (0, 30)],
                       format="xyseb", close=True, dxfattribs={"layer": "Nut"})
    lw = msp.add_lwpolyline([(5, 5, 0, 0, 0.3), (25, 5, 0, 0, 0), (25, 15)], format="xyseb",
                            dxfattribs={"layer": "Ebene_ä", "elevation": 4.5})
    lw.dxf.extrusion = (0, 0, -1)
    lw = msp.add_lwpolyline([(1, 1, 0, 0, 0.7), (9, 2, 0, 0, 0), (4, 8)], format="xyseb",
                            dxfattribs={"elevation": -2.0, "color": 3})
    lw.dxf.extrusion = (0.6, 0, 0.8)
    msp.add_circle((3, 4, 5), 2.5, dxfattribs={"extrusion": (1, 0, 0), "color": 5})
    msp.add_arc((3, 4, 5), 7.25, 30, 300, dxfattribs={"extrusion": (0, -1, 0), "color": 1})

    a = doc.blocks.new("A", base_point=(1, 1, 0))
    a.add_line((1, 1), (11, 1), dxfattribs={"layer": "Nut"})
    a.add_arc((6, 6), 5, 0, 120, dxfattribs={"color": 1})
    a.add_circle((6, 6), 1.5, dxfattribs={"color": 0})
    a.add_lwpolyline([(0, 0, 0, 0, -0.6), (4, 0), (4, 3)], format="xyseb")
    a.add_attdef("TAG", (0, 0))
    b = doc.blocks.new("B")
    b.add_blockref("A", (20, 0), dxfattribs={"rotation": 30})
    b.add_line((0, 0), (0, 5))
    c = doc.blocks.new("C")
    c.add_line((0, 0), (1, 1))
    c.add_blockref("C", (5, 5))
    c.add_blockref("A", (-3, 2))

    ins = msp.add_blockref("A", (100, 0), dxfattribs={"rotation": 45})
    ins.add_attrib("TAG", "value", (100, 0))
    msp.add_blockref("A", (200, 0), dxfattribs={"rotation": 15, "column_count": 3, "row_count": 2,
                                               "column_spacing": 25, "row_spacing": 40})
    msp.add_blockref("B", (0, 200), dxfattribs={"rotation": -60})
    msp.add_blockref("C", (300, 300))
    msp.add_blockref("A", (0, -100), dxfattribs={"xscale": 2, "yscale": 2, "zscale": 2})
    msp.add_blockref("A", (10, 20, 30), dxfattribs={"extrusion": (0, 1, 0), "rotation": 10})
    msp.add_blockref("A", (-50, -50, 0), dxfattribs={"extrusion": (0, 0, -1)})
    save(doc, "dxf_r2000_blocks", crlf=True)


def r2007_utf8():
    """AutoCAD 2007 and later write UTF-8."""
    doc = ezdxf.new("R2007")
    doc.layers.add("Fräse_Ω_ß", color=1)
    doc.layers.add("Bohrung_€", color=5)
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "Fräse_Ω_ß"})
    msp.add_circle((5, 5), 4, dxfattribs={"layer": "Bohrung_€"})
    save(doc, "dxf_r2007_utf8")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    r12_polylines()
    r2000_blocks()
    r2007_utf8()
