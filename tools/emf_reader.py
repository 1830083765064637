#!/usr/bin/env python3
"""An outside reader of enhanced metafiles (EMF), for the preview pictures the
program writes beside panel files. It walks the records with struct alone and
prints a JSON summary: header fields, the description strings, a count of each
record type, the brushes, pens and the extent of everything drawn, and a list
of problems (sizes, counts, bounds, the end record).

    emf_reader.py check FILE.EMF
"""
import json
import struct
import sys

NAMES = {
    1: "HEADER", 2: "POLYBEZIER", 3: "POLYGON", 4: "POLYLINE", 14: "EOF", 15: "SETPIXELV",
    17: "SETMAPMODE", 18: "SETBKMODE", 22: "SETTEXTALIGN", 24: "SETTEXTCOLOR", 27: "MOVETOEX",
    37: "SELECTOBJECT", 38: "CREATEPEN", 39: "CREATEBRUSHINDIRECT", 40: "DELETEOBJECT",
    42: "ELLIPSE", 43: "RECTANGLE", 54: "LINETO", 82: "EXTCREATEFONTINDIRECTW", 84: "EXTTEXTOUTW",
    85: "POLYBEZIER16", 86: "POLYGON16", 87: "POLYLINE16",
}


def utf16(data):
    return data.decode("utf-16-le")


def read(path):
    data = open(path, "rb").read()
    problems = []
    out = {"size": len(data), "counts": {}, "brushes": [], "pens": [], "texts": [], "problems": problems}
    if len(data) < 108:
        problems.append("shorter than a header")
        return out
    rtype, rsize = struct.unpack_from("<II", data, 0)
    if rtype != 1:
        problems.append("first record is not a header")
        return out
    bounds = struct.unpack_from("<4i", data, 8)
    frame = struct.unpack_from("<4i", data, 24)
    sig, version, nbytes, nrecords, nhandles, _res, ndesc, offdesc, _npal = struct.unpack_from(
        "<IIIIHHIII", data, 40)
    device = struct.unpack_from("<2i", data, 72)
    mm = struct.unpack_from("<2i", data, 80)
    out.update(bounds=list(bounds), frame=list(frame), version=version, bytes=nbytes,
               records=nrecords, handles=nhandles, device=list(device), millimeters=list(mm))
    if sig != 0x464D4520:
        problems.append("signature is not ' EMF'")
    if nbytes != len(data):
        problems.append("header says %d bytes, file has %d" % (nbytes, len(data)))
    if ndesc:
        text = utf16(data[offdesc:offdesc + 2 * ndesc])
        out["description"] = [p for p in text.split("\0") if p]
        if not text.endswith("\0\0"):
            problems.append("description does not end with two zeros")

    pos, count, last = 0, 0, None
    drawn = []  # every point drawing records name
    pen_styles = {}  # handle -> style of the pens the file made
    null_pen = False  # GDI draws a rectangle one pixel smaller without a pen

    def points(at, n):
        return [struct.unpack_from("<2i", data, at + 8 * i) for i in range(n)]

    while pos < len(data):
        if pos + 8 > len(data):
            problems.append("record header cut short at %d" % pos)
            break
        rtype, rsize = struct.unpack_from("<II", data, pos)
        if rsize < 8 or rsize % 4 or pos + rsize > len(data):
            problems.append("bad record size %d at %d" % (rsize, pos))
            break
        name = NAMES.get(rtype, str(rtype))
        out["counts"][name] = out["counts"].get(name, 0) + 1
        body = pos + 8
        if rtype in (27, 54, 15):
            drawn.append(struct.unpack_from("<2i", data, body))
        elif rtype in (42, 43):
            l, t, r, b = struct.unpack_from("<4i", data, body)
            shrink = 2 if null_pen else 1
            drawn += [(l, t), (r - shrink, b - shrink)]
        elif rtype == 37:
            ih = struct.unpack_from("<I", data, body)[0]
            if ih == 0x80000008:
                null_pen = True
            elif ih in pen_styles:
                null_pen = pen_styles[ih] == 5
            elif ih & 0x80000000 and (ih & 0xFF) in (6, 7):
                null_pen = False
        elif rtype in (2, 3, 4):
            n = struct.unpack_from("<I", data, body + 16)[0]
            if 8 + 20 + 8 * n != rsize:
                problems.append("%s of %d points has size %d" % (name, n, rsize))
            else:
                drawn += points(body + 20, n)
        elif rtype == 38:
            ih, style, width, _y, color = struct.unpack_from("<IIiiI", data, body)
            pen_styles[ih] = style
            out["pens"].append({"style": style, "width": width, "color": color})
        elif rtype == 39:
            ih, style, color, _hatch = struct.unpack_from("<IIII", data, body)
            out["brushes"].append({"style": style, "color": color})
        elif rtype == 84:
            l, t, r, b = struct.unpack_from("<4i", data, body)
            nchars, offstr = struct.unpack_from("<II", data, body + 36)
            out["texts"].append(utf16(data[pos + offstr:pos + offstr + 2 * nchars]))
            drawn += [(l, t), (r, b)]
        last = rtype
        count += 1
        pos += rsize
    if count != nrecords:
        problems.append("header says %d records, file has %d" % (nrecords, count))
    if last != 14:
        problems.append("last record is not the end record")
    if drawn:
        xs = [p[0] for p in drawn]
        ys = [p[1] for p in drawn]
        out["extent"] = [min(xs), min(ys), max(xs), max(ys)]
        if min(xs) < bounds[0] or min(ys) < bounds[1] or max(xs) > bounds[2] or max(ys) > bounds[3]:
            problems.append("drawing %s leaves the header bounds %s" % (out["extent"], list(bounds)))
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    print(json.dumps(read(sys.argv[2]), sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
