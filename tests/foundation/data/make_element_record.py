#!/usr/bin/python3
"""Byte layout of an arc's stream record: the 166-byte element base followed
by the 70-byte arc part, all integers little-endian, reals 80-bit x87.
Writes tests/foundation/data/bogen_record.hex; run with /usr/bin/python3."""
import math, struct, sys

def ext(v):
    # x87 extended from an exactly representable double: sign+exponent word, explicit-bit mantissa
    if v == 0:
        return bytes(10)
    m, e = math.frexp(abs(v))            # v = m * 2**e, 0.5 <= m < 1
    mant = int(m * (1 << 64))            # explicit integer bit set
    exp = e - 1 + 16383
    return struct.pack("<QH", mant, exp | (0x8000 if v < 0 else 0))

def vek(x, y, z):
    return ext(x) + ext(y) + ext(z)

rec = b""
rec += struct.pack("<i", 3)              # Side
rec += struct.pack("<i", 0)              # Tag
rec += vek(1.5, -2.25, 4)                # P0
rec += vek(-3, 0.5, 4)                   # P1
rec += vek(1, 2, 3)                      # OrgP0
rec += vek(-1, -2, -3)                   # OrgP1
rec += ext(7.75)                         # Laenge
rec += struct.pack("<i", -1)             # Feed
rec += ext(0.5)                          # Width
rec += ext(-1.25)                        # RotationC
rec += struct.pack("<i", 2)              # Korrektur
assert len(rec) == 166
rec += vek(0.25, 0.125, 4)               # PM
rec += ext(2.5)                          # Radius
rec += ext(0.75)                         # Phi0
rec += ext(-0.25)                        # Phi1
rec += ext(-1)                           # Phi
assert len(rec) == 236

out = ["# arc record: Side 3, Tag 0, P0 (1.5,-2.25,4), P1 (-3,0.5,4), OrgP0 (1,2,3), OrgP1 (-1,-2,-3),",
       "# Laenge 7.75, Feed -1, Width 0.5, RotationC -1.25, Korrektur 2 | PM (0.25,0.125,4), Radius 2.5,",
       "# Phi0 0.75, Phi1 -0.25, Phi -1"]
for i in range(0, len(rec), 16):
    out.append(" ".join("%02x" % b for b in rec[i:i + 16]))
open(sys.argv[1] if len(sys.argv) > 1 else "bogen_record.hex", "w").write("\n".join(out) + "\n")
