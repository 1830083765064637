#!/usr/bin/python3
"""Byte layout of the contour record of old item files (112 bytes, packed,
little-endian): writes kontur_rec_old.hex; run with /usr/bin/python3."""
import os
import struct

rec = struct.pack('<iii', 7, 3, 2)                      # Nr, Side, Korrekt
rec += struct.pack('<id', 0, 10.5) + struct.pack('<id', 2, 20.25) + struct.pack('<id', 1, -3.0)  # start point
rec += struct.pack('<d', 8.0)                           # diameter
rec += struct.pack('<iii', 5, 101, 1)                   # feed (old form), tool type, Option
rec += struct.pack('<idB', 2, 15.0, 1)                  # lead-in kind, length, flying
rec += struct.pack('<idB', 1, 7.5, 0)                   # lead-out kind, length, flying
rec += struct.pack('<iBB', 1, 1, 0)                     # ZOverride, Stop0, Stop1
rec += struct.pack('<di', -2.5, 4)                      # DeltaDepth, DeltaCount
assert len(rec) == 112
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'kontur_rec_old.hex'), 'w') as f:
    f.write('# TKonturRecOld: Nr 7, Side 3, Korrekt 2, start (0:10.5, 2:20.25, 1:-3), diameter 8, feed 5,\n')
    f.write('# tool type 101, Option 1, lead-in 2/15/flying, lead-out 1/7.5, ZOverride 1, Stop0, DeltaDepth -2.5, DeltaCount 4\n')
    for i in range(0, len(rec), 16):
        f.write(' '.join('%02x' % b for b in rec[i:i + 16]) + '\n')
