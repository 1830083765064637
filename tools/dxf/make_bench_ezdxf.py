#!/usr/bin/python3
"""Writes a benchmark drawing as ezdxf writes it: a seeded mix of what panel
drawings hold (lines, arcs, circles, points, bulged LWPOLYLINEs, 2D POLYLINEs,
layers, line types, blocks and inserts) with ezdxf's handles, owners, subclass
markers and tables, until the ENTITIES section reaches the size asked for.

Run by the DXF benchmarks in their set-up (Debian's python3-ezdxf):
    /usr/bin/python3 tools/dxf/make_bench_ezdxf.py out.dxf MEGABYTES [SEED] [R2000|R12]
"""
import math
import os
import random
import sys

import ezdxf

LAYERS = 40
BLOCKS = 20
LINETYPES = ("CONTINUOUS", "DASHED", "CENTER", "BYLAYER")


def bulge_polyline(rnd, cx, cy):
    n = rnd.randint(3, 24)
    pts = []
    for k in range(n):
        a = 2 * math.pi * k / n
        r = rnd.uniform(5, 200)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a), rnd.choice((0, 0, 0, rnd.uniform(-1, 1)))))
    return pts


def add_entity(rnd, space, layer, blocks):
    x, y = rnd.uniform(-5000, 5000), rnd.uniform(-3000, 3000)
    kind = rnd.random()
    attribs = {"layer": layer}
    if rnd.random() < 0.3:
        attribs["color"] = rnd.randint(1, 9)
    if rnd.random() < 0.1:
        attribs["linetype"] = rnd.choice(LINETYPES)
    if kind < 0.35:
        space.add_line((x, y), (x + rnd.uniform(-300, 300), y + rnd.uniform(-300, 300)), dxfattribs=attribs)
    elif kind < 0.55:
        space.add_arc((x, y), rnd.uniform(1, 400), rnd.uniform(0, 360), rnd.uniform(0, 360), dxfattribs=attribs)
    elif kind < 0.65:
        space.add_circle((x, y), rnd.uniform(1, 400), dxfattribs=attribs)
    elif kind < 0.68:
        space.add_point((x, y), dxfattribs=attribs)
    elif kind < 0.85 and space.doc.dxfversion != "AC1009":
        attribs["closed"] = rnd.random() < 0.5
        closed = attribs.pop("closed")
        space.add_lwpolyline(bulge_polyline(rnd, x, y), format="xyb", close=closed, dxfattribs=attribs)
    elif kind < 0.95:
        pts = bulge_polyline(rnd, x, y)
        pl = space.add_polyline2d([(p[0], p[1]) for p in pts], close=rnd.random() < 0.5, dxfattribs=attribs)
        for v, p in zip(pl.vertices, pts):
            v.dxf.bulge = p[2]
    elif blocks:
        space.add_blockref(rnd.choice(blocks), (x, y), dxfattribs=dict(
            attribs, xscale=rnd.choice((1, 1, 2, -1)), yscale=rnd.choice((1, 1, 0.5)),
            rotation=rnd.choice((0, 0, 90, rnd.uniform(0, 360)))))
    else:
        space.add_line((x, y), (x + 1, y + 1), dxfattribs=attribs)


def main():
    out = sys.argv[1]
    megabytes = float(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20240611
    version = sys.argv[4] if len(sys.argv) > 4 else "R2000"
    rnd = random.Random(seed)
    doc = ezdxf.new(version, setup=True)
    layers = ["L%02d" % i for i in range(LAYERS)]
    for i, name in enumerate(layers):
        doc.layers.add(name, color=i % 9 + 1)
    blocks = []
    for i in range(BLOCKS):
        name = "B%02d" % i
        block = doc.blocks.new(name, base_point=(rnd.uniform(-10, 10), rnd.uniform(-10, 10)))
        for _ in range(rnd.randint(2, 12)):
            add_entity(rnd, block, rnd.choice(layers), blocks)
        blocks.append(name)
    msp = doc.modelspace()
    # ezdxf writes about this many bytes per entity; write in rounds until the file is large enough
    target = int(megabytes * 1024 * 1024)
    tmp = out + ".tmp"
    per_round = 20000
    while True:
        for _ in range(per_round):
            add_entity(rnd, msp, rnd.choice(layers), blocks)
        doc.saveas(tmp)
        size = os.path.getsize(tmp)
        if size >= target:
            break
        per_round = max(1000, int(len(msp) * (target - size) / size) + 100)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
