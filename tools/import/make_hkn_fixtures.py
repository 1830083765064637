#!/usr/bin/python3
"""Writes the HKN import fixtures of tests/import/data: one file per arc
version (1.00, 1.01, 1.02) holding the same panels, and beside each file
(name.hkn) the dump the import must give (name.dump), worked out here from the
file's numbers: hole kinds and sides, far faces, a panel drilled only from below
turned over (y -> DY - y, z -> DZ - z), and arcs from their centre and angles,
their end points or three points.

Dump lines (numbers "%.3f"):
  PANEL nr typ name dx dy dz
  VERT side x y z diameter depth through tool cycle
  HORI side x y z diameter depth tool cycle
  CONTOUR nr side korrekt tool diameter zoverride
  LINE x0 y0 z0 x1 y1 z1
  ARC cx cy r sweep(degrees, negative clockwise) sx sy ex ey

Run by hand with Debian's python3; the output is committed.
    /usr/bin/python3 tools/import/make_hkn_fixtures.py tests/import/data
"""
import math
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else "tests/import/data"
VERT1, VERT2, HORI, CYCLE1, CYCLE2, MILL_TYPE, MILL_DIAMETER = 1, 2, 1, 1, 2, 0, 0.0

# one clockwise half circle about (150, 250) from (150, 200) through (100, 250) to (150, 300)
ARC = dict(xs=150, ys=200, xe=150, ye=300, xm=150, ym=250, xb=100, yb=250, r=50, as_=270, ae=90, z=-3)


def f(v):
    v = round(v, 3) + 0.0
    return "%.3f" % v


def arc_line(version, key):
    a = ARC
    common = "XS=%g YS=%g ZS=%g XE=%g YE=%g ZE=%g XM=%g YM=%g ZM=%g" % (
        a["xs"], a["ys"], a["z"], a["xe"], a["ye"], a["z"], a["xm"], a["ym"], a["z"])
    if version == "1.00":
        return "%s=A %s R=%g AS=%g AE=%g" % (key, common, a["r"], a["as_"], a["ae"])
    if version == "1.01":
        return "%s=A %s R=%g" % (key, common, -a["r"])
    return "%s=A %s XB=%g YB=%g ZB=%g" % (key, common, a["xb"], a["yb"], a["z"])


def arc_dump(version):
    """The arc as the file's version defines it, worked out independently."""
    a = ARC
    if version == "1.00":
        c = (a["xm"], a["ym"])
        r = a["r"]
        s0, s1 = math.radians(a["as_"]), math.radians(a["ae"])
        start = (c[0] + r * math.cos(s0), c[1] + r * math.sin(s0))
        end = (c[0] + r * math.cos(s1), c[1] + r * math.sin(s1))
        sweep = -((a["as_"] - a["ae"]) % 360)  # clockwise
    elif version == "1.01":
        c = (a["xm"], a["ym"])
        r = abs(-a["r"])
        d0 = math.degrees(math.atan2(a["ys"] - c[1], a["xs"] - c[0]))
        d1 = math.degrees(math.atan2(a["ye"] - c[1], a["xe"] - c[0]))
        start = (c[0] + r * math.cos(math.radians(d0)), c[1] + r * math.sin(math.radians(d0)))
        end = (c[0] + r * math.cos(math.radians(d1)), c[1] + r * math.sin(math.radians(d1)))
        sweep = -((d0 - d1) % 360)  # R < 0: clockwise
    else:
        p1, p2, p3 = (a["xs"], a["ys"]), (a["xb"], a["yb"]), (a["xe"], a["ye"])
        ax, ay = p1
        bx, by = p2
        cx, cy = p3
        d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
        ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
        uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
        c = (ux, uy)
        r = math.hypot(ax - ux, ay - uy)
        t1 = math.atan2(ay - uy, ax - ux)
        t2 = math.atan2(by - uy, bx - ux)
        t3 = math.atan2(cy - uy, cx - ux)
        ccw = (t3 - t1) % (2 * math.pi)
        through_ccw = (t2 - t1) % (2 * math.pi) < ccw
        sweep = math.degrees(ccw if through_ccw else ccw - 2 * math.pi)
        start, end = p1, p3
    return "ARC %s %s %s %s %s %s %s %s" % (f(c[0]), f(c[1]), f(r), f(sweep), f(start[0]), f(start[1]),
                                          f(end[0]), f(end[1]))


def hole(key, r, xs, ys, zs, xe, ye, ze):
    return "%s=R=%g XS=%g YS=%g ZS=%g XE=%g YE=%g ZE=%g" % (key, r, xs, ys, zs, xe, ye, ze)


def classify(holes, dx, dy, dz, eps=0.001):
    """The dump lines of the holes and whether the panel is drilled only from below."""
    eq = lambda a, b: abs(a - b) <= eps
    face = lambda v, size: eq(v, 0) or eq(abs(v), size)
    out, top, bottom = [], 0, 0
    for r, xs, ys, zs, xe, ye, ze in holes:
        if r <= 0:
            continue
        if eq(xs, xe) and eq(ys, ye) and (face(zs, dz) or face(ze, dz)):
            if not face(zs, dz):
                zs, ze = ze, zs
            depth = abs(ze - zs)
            through = eq(depth, abs(dz))
            side = 0 if eq(zs, 0) else 5
            if through and side == 5 and top > 0:
                side = 0
            elif through and side == 0 and bottom > 0:
                side = 5
            if side == 5:
                bottom += 1
            else:
                top += 1
            z = dz if side == 5 else 0 if through else -zs
            out.append(["VERT", side, xs, ys, z, 2 * r, depth, int(through), VERT2 if through else VERT1,
                        CYCLE2 if through else CYCLE1])
            continue
        if not eq(zs, ze):
            continue
        if eq(xs, xe) and (face(ys, dy) or face(ye, dy)):
            if not face(ys, dy):
                ys, ye = ye, ys
            side, depth = (2 if eq(ys, 0) else 4), abs(ye - ys)
        elif eq(ys, ye) and (face(xs, dx) or face(xe, dx)):
            if not face(xs, dx):
                xs, xe = xe, xs
            side, depth = (1 if eq(xs, 0) else 3), abs(xe - xs)
        else:
            continue
        out.append(["HORI", side, xs, ys, -zs, 2 * r, depth, HORI, CYCLE1])
    turned = top == 0 and bottom > 0
    if turned:  # half a turn about the x axis
        for h in out:
            h[3] = dy - h[3]
            h[4] = dz - h[4]
            if h[0] == "VERT":
                h[1] = {0: 5, 5: 0}[h[1]]
            else:
                h[1] = {1: 1, 3: 3, 2: 4, 4: 2}[h[1]]
    lines = []
    for h in out:
        if h[0] == "VERT":
            lines.append("VERT %d %s %s %s %s %s %d %d %d" % (h[1], f(h[2]), f(h[3]), f(h[4]), f(h[5]), f(h[6]),
                                                            h[7], h[8], h[9]))
        else:
            lines.append("HORI %d %s %s %s %s %s %d %d" % (h[1], f(h[2]), f(h[3]), f(h[4]), f(h[5]), f(h[6]),
                                                         h[7], h[8]))
    return lines


PANELS = [
    dict(nr=1, name="Side left", typ="SL", size=(600, 400, 19), posnr="../../x", holes=[
        (4, 100, 50, 0, 100, 50, -12),       # blind from the top
        (2.5, 200, 50, -5, 200, 50, 0),      # blind, its ends the other way round
        (4, 300, 60, 0, 300, 60, -19),       # through, after top holes: on the top
        (4, 0, 100, -9.5, 30, 100, -9.5),    # horizontal from the left edge
        (4, 600, 150, -9.5, 570, 150, -9.5),  # from the right edge
        (4, 250, 370, -9.5, 250, 400, -9.5),  # from the back edge, ends the other way round
        (4, 10, 10, -3, 20, 20, -3),         # neither: dropped
    ], contour=True),
    dict(nr=2, name="Bottom only", typ="BO", size=(500, 300, 19), posnr="a/b:c.1", holes=[
        (4, 100, 50, -19, 100, 50, -7),      # blind from below
        (3, 200, 80, -19, 200, 80, 0),       # through from below
    ]),
    dict(nr=3, name="Both", typ="BT", size=(500, 300, 18), posnr="", holes=[
        (4, 100, 50, -18, 100, 50, -6),      # blind from below
        (4, 200, 60, 0, 200, 60, -18),       # through, after bottom holes: on the bottom
        (4, 300, 70, 0, 300, 70, -10),       # blind from the top
    ]),
]


def write(version):
    name = "hkn_v" + version.replace(".", "")
    text = ["// written by tools/import/make_hkn_fixtures.py", "[HEADER]", "Version=" + version,
            "Drawing=Cabinet 4711", "Count=3", "Com1=first comment", "Com2=second comment"]
    dump = []
    for p in PANELS:
        dx, dy, dz = p["size"]
        text += ["[PANEL_%d]" % p["nr"], "Name=" + p["name"], "Type=" + p["typ"],
                 "Size=X=%g Y=%g Z=%g" % (dx, dy, dz), "Material=Oak", "PosNr.=" + p["posnr"],
                 "Couted Top=A", "Couted Down=B", "HCount=%d" % len(p["holes"])]
        text += [hole("H%d" % (i + 1), *h) for i, h in enumerate(p["holes"])]
        dump.append("PANEL %d %s %s %s %s %s" % (p["nr"], p["typ"], p["name"].replace(" ", "_"), f(dx), f(dy), f(dz)))
        dump += classify(p["holes"], dx, dy, dz)
        if p.get("contour"):
            text += ["Height=120   // a key that starts with H but is no hole",
                     "CCount=1", "C1V=X=0 Y=0 Z=1", "C 1 PV=X=1 Y=0 Z=0",
                     "C1K1=L XS=50 YS=200 ZS=-3 XE=150 YE=200 ZE=-3", arc_line(version, "C1K2")]
            dump += ["CONTOUR 1 0 1 %d %s 1" % (MILL_TYPE, f(MILL_DIAMETER)),
                     "LINE 50.000 200.000 3.000 150.000 200.000 3.000", arc_dump(version)]
        if p["nr"] == 1:
            text += ["[PANEL_0]", "Name=never", hole("H1", 4, 1, 1, 0, 1, 1, -5),
                     "[PANEL_x]", "Name=never either", hole("H1", 4, 2, 2, 0, 2, 2, -5)]
    with open(os.path.join(OUT, name + ".hkn"), "w", newline="\r\n") as fh:
        fh.write("\n".join(text) + "\n")
    with open(os.path.join(OUT, name + ".dump"), "w") as fh:
        fh.write("\n".join(dump) + "\n")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for v in ("1.00", "1.01", "1.02"):
        write(v)
