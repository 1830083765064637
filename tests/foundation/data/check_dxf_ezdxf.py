#!/usr/bin/python3
"""Reads a DXF file we wrote with ezdxf, audits it and prints each block and
entity with its layer and colour (run by hand with /usr/bin/python3 to check
the writer against an independent reader: check_dxf_ezdxf.py file.dxf)."""
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("audit errors:", len(auditor.errors), "fixes:", len(auditor.fixes))
for f in auditor.fixes:
    print("  fix:", f.message)


def show(e):
    d = e.dxf
    extra = ""
    if e.dxftype() == "INSERT":
        extra = " %s" % d.name
    if e.dxftype() == "POLYLINE":
        extra = " %d vertices closed=%s" % (len(e.vertices), e.is_closed)
    print("  %s layer=%s color=%s%s" % (e.dxftype(), d.layer, d.color, extra))


for b in doc.blocks:
    if b.name.startswith("*"):
        continue
    print("BLOCK", b.name)
    for e in b:
        show(e)
print("ENTITIES")
for e in doc.modelspace():
    show(e)
