# Writes the DXF fixtures of dxfdatei_test.cpp with ezdxf (run by hand with
# /usr/bin/python3; the tests only read the files it leaves here).
import os
import ezdxf

here = os.path.dirname(os.path.abspath(__file__))


def fill(doc, lw):
    msp = doc.modelspace()
    msp.add_line((0, 0), (50, 0), dxfattribs={"layer": "3", "color": 1})
    msp.add_arc((0, 0), 10, 350, 10, dxfattribs={"layer": "ARCS", "color": 5, "linetype": "DASHED"})
    msp.add_circle((200, 200), 5, dxfattribs={"layer": "Fräs"})
    msp.add_point((7, 8))
    # closed triangle, first segment a half circle (bulge 1)
    pts = [(0, 100, 0, 0, 1), (20, 100, 0, 0, 0), (10, 120, 0, 0, 0)]
    if lw:
        msp.add_lwpolyline(pts, format="xyseb", close=True)
    else:
        p = msp.add_polyline2d([(x, y) for x, y, *_ in pts], close=True)
        p.vertices[0].dxf.bulge = 1
    blk = doc.blocks.new(name="PART", base_point=(10, 0))
    blk.add_line((20, 0), (30, 0))
    blk.add_arc((20, 0), 5, 0, 90)
    msp.add_blockref("PART", (100, 100), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 90})


for ver, name, lw in (("R12", "ezdxf_r12.dxf", False), ("R2000", "ezdxf_r2000.dxf", True)):
    doc = ezdxf.new(ver)
    fill(doc, lw)
    doc.saveas(os.path.join(here, name))
