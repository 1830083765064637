#!/usr/bin/python3
"""Checks the DXF files we write against outside readers.

dxftool export-demo writes the demo panel programs and the demo panel files
of demo/ldf (with and without blocks); dxftool write-kinds writes every entity
kind of the document's writer and of the picture writer, with and without
blocks; dxftool resave writes an AutoCAD 2000 drawing read by the document's
reader again. Every file must open in ezdxf (readfile, then an audit with no
errors and no fixes), in dxflib (as many entities as our reader lists) and in
LibreCAD (dxf2pdf prints it). The exported panels must besides list the same
layers and entities in ezdxf's recover mode, dxflib and our reader (dxftool
list), with the same layers, colours, line types, extrusions and numbers, and
every layer and line type an entity names must be in the file's tables.

    check_export.py DXFTOOL OUTDIR     (exit 77: ezdxf is not installed)
"""
import math
import os
import shutil
import subprocess
import sys

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    print("ezdxf not installed")
    sys.exit(77)

TOL = 1e-9


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def parse_listing(text):
    layers, entities = {}, []
    for line in text.splitlines():
        f = line.split("\t")
        if f[0] == "LAYER":
            layers[f[1].upper()] = (int(f[2]), f[3].upper())
        elif f[0] == "E":
            entities.append({
                "block": f[1], "type": f[2], "layer": f[3], "color": int(f[4]), "linetype": f[5].upper(),
                "extrusion": tuple(float(v) for v in f[6:9]), "name": f[9],
                "values": [float(v) for v in f[10:]],
            })
    return layers, entities


def ezdxf_entity(block, e):
    t = e.dxftype()
    d = e.dxf
    values, name = [], ""
    if t == "LINE":
        values = [*d.start, *d.end]
    elif t == "ARC":
        values = [*d.center, d.radius, d.start_angle, d.end_angle]
    elif t == "CIRCLE":
        values = [*d.center, d.radius]
    elif t == "POLYLINE":
        values = [1.0 if e.is_closed else 0.0]
        for v in e.vertices:
            values += [*v.dxf.location, v.dxf.bulge]
    elif t == "INSERT":
        values = [*d.insert, d.xscale, d.yscale, d.zscale, d.rotation]
        name = d.name
    return {
        "block": block, "type": t, "layer": d.layer, "color": d.color, "linetype": d.linetype.upper(),
        "extrusion": tuple(d.extrusion) if d.hasattr("extrusion") else (0.0, 0.0, 1.0), "name": name,
        "values": [float(v) for v in values],
    }


def ezdxf_listing(path):
    doc, auditor = recover.readfile(path)
    problems = [str(x.message) for x in auditor.errors] + [str(x.message) for x in auditor.fixes]
    # ezdxf adds its own DEFPOINTS layer to every drawing it loads
    layers = {l.dxf.name.upper(): (l.dxf.color, l.dxf.linetype.upper()) for l in doc.layers
              if l.dxf.name.upper() != "DEFPOINTS"}
    linetypes = {lt.dxf.name.upper() for lt in doc.linetypes}
    entities = []
    for block in doc.blocks:
        if block.name.upper() in ("*MODEL_SPACE", "*PAPER_SPACE") or block.name.startswith("*"):
            continue
        entities += [ezdxf_entity(block.name, e) for e in block]
    entities += [ezdxf_entity("", e) for e in doc.modelspace()]
    return problems, layers, linetypes, entities


def same_entity(a, b):
    for key in ("block", "type", "layer", "color", "linetype", "name"):
        if a[key] != b[key]:
            return "%s: %r != %r" % (key, a[key], b[key])
    if any(abs(x - y) > TOL for x, y in zip(a["extrusion"], b["extrusion"])):
        return "extrusion %r != %r" % (a["extrusion"], b["extrusion"])
    if len(a["values"]) != len(b["values"]):
        return "values %r != %r" % (a["values"], b["values"])
    for x, y in zip(a["values"], b["values"]):
        if abs(x - y) > TOL * max(1.0, abs(x)):
            return "values %r != %r" % (a["values"], b["values"])
    return None


def compare(what, ours, theirs, path):
    failures = []
    if len(ours) != len(theirs):
        failures.append("%s: %s lists %d entities, ours %d" % (path, what, len(theirs), len(ours)))
    for i, (a, b) in enumerate(zip(ours, theirs)):
        diff = same_entity(a, b)
        if diff:
            failures.append("%s: entity %d (%s) differs in %s: %s" % (path, i, a["type"], what, diff))
    return failures


# ezdxf 0.18 loses the owner of the SEQEND of a POLYLINE inside a BLOCK of a
# file without handles, its own R12 files included, and its audit then deletes
# that SEQEND; the polyline and its vertices stay. No other fix is accepted.
def ezdxf_quirk(message):
    return message.startswith("Deleted SEQEND") and "invalid owner handle #None" in message


def ezdxf_strict(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception as e:  # ezdxf refuses the file
        return ["readfile: %s: %s" % (type(e).__name__, e)]
    auditor = doc.audit()
    return ["audit: %s" % x.message for x in auditor.errors] + \
           ["audit: %s" % x.message for x in auditor.fixes if not ezdxf_quirk(str(x.message))]


def count_entities(listing):
    return sum(1 for line in listing.splitlines() if line.startswith("E\t"))


def librecad_prints(out, names):
    """LibreCAD's console printing (Qt off screen): each file must become a PDF with ink on it."""
    if not shutil.which("librecad") or not shutil.which("pdftoppm"):
        return ["librecad or pdftoppm is not installed (tools/install-deps.sh)"]
    for name in names:
        pdf = os.path.join(out, name[:-4] + ".pdf")
        if os.path.exists(pdf):
            os.remove(pdf)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    failures = []
    try:
        # A file LibreCAD cannot read stops it at a message box: the time-out tells.
        subprocess.run(["librecad", "dxf2pdf", "-a"] + names, cwd=out, env=env, check=True,
                       capture_output=True, timeout=240)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        failures.append("librecad dxf2pdf: %s" % e)
    for name in names:
        pdf = os.path.join(out, name[:-4] + ".pdf")
        if not os.path.exists(pdf):
            failures.append("%s: LibreCAD printed no PDF" % name)
            continue
        pgm = subprocess.run(["pdftoppm", "-r", "20", "-gray", pdf], capture_output=True, check=True).stdout
        # P5 header: magic, width, height, maxval, then the pixels
        parts = pgm.split(maxsplit=4)
        pixels = parts[4] if len(parts) == 5 else b""
        if sum(1 for p in pixels if p < 200) == 0:
            failures.append("%s: LibreCAD's print is blank" % name)
    return failures


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool, out = sys.argv[1], sys.argv[2]
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out, exist_ok=True)
    ldf = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "ldf")
    panels = sorted(os.path.join(ldf, f) for f in os.listdir(ldf) if f.upper().endswith(".LDF")) \
        if os.path.isdir(ldf) else []
    run(tool, "export-demo", out, *panels)
    exported = sorted(f for f in os.listdir(out) if f.lower().endswith(".dxf"))
    run(tool, "write-kinds", out)
    source = os.path.join(out, "source")
    os.makedirs(source, exist_ok=True)
    run(tool, "gen", os.path.join(source, "r2000.dxf"), "0.3", "20240611")
    run(tool, "resave", os.path.join(source, "r2000.dxf"), os.path.join(out, "r2000_resaved.dxf"))
    failures = []
    files = sorted(f for f in os.listdir(out) if f.lower().endswith(".dxf"))
    if not exported:
        failures.append("no files exported")
    for name in files:
        path = os.path.join(out, name)
        failures += ["%s: ezdxf: %s" % (name, p) for p in ezdxf_strict(path)]
        ours = count_entities(run(tool, "list", path))
        try:
            theirs = count_entities(run(tool, "list-dxflib", path))
            if theirs != ours:
                failures.append("%s: dxflib lists %d entities, ours %d" % (name, theirs, ours))
        except subprocess.CalledProcessError as e:
            failures.append("%s: dxflib: %s" % (name, e))
        if ours == 0:
            failures.append("%s: no entities" % name)
    failures += librecad_prints(out, files)
    for name in exported:
        path = os.path.join(out, name)
        problems, ez_layers, ez_linetypes, ez_entities = ezdxf_listing(path)
        failures += ["%s: ezdxf: %s" % (name, p) for p in problems]
        our_layers, ours = parse_listing(run(tool, "list", path))
        lib_layers, lib = parse_listing(run(tool, "list-dxflib", path))
        for what, layers in (("ezdxf", ez_layers), ("dxflib", lib_layers)):
            if set(layers) != set(our_layers):
                failures.append("%s: %s layers %s, ours %s" % (name, what, sorted(layers), sorted(our_layers)))
        failures += compare("ezdxf", ours, ez_entities, name)
        failures += compare("dxflib", ours, lib, name)
        for e in ours:
            if e["layer"].upper() not in our_layers:
                failures.append("%s: layer %s of a %s is not in the table" % (name, e["layer"], e["type"]))
            if e["linetype"] not in ez_linetypes and e["linetype"] not in ("BYLAYER", "BYBLOCK"):
                failures.append("%s: line type %s is not in the table" % (name, e["linetype"]))
        print("%s: %d entities, %d layers" % (name, len(ours), len(our_layers)))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
