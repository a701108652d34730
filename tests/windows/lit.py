#!/usr/bin/env python3
"""The share of a screenshot that is not black, per mille, in the least lit quarter of
a rectangle of it (default: all of it), counting every fourth pixel across and down:
one picture covers the rectangle with trains all over it when every quarter has some.
    lit.py SHOT.xwd [X Y WIDTH HEIGHT]
The screenshot is xwd's, of 32 bits a pixel."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
head = struct.unpack(">25I", data[:100])
size, width, height, bpp, stride, colours = head[0], head[4], head[5], head[11], head[12], head[19]
assert bpp == 32, bpp
left, top, w, h = map(int, sys.argv[2:6]) if len(sys.argv) > 2 else (0, 0, width, height)
pixels = data[size + 12 * colours:]
quarters = [0, 0, 0, 0]
for y in range(0, h, 4):
    for x in range(0, w, 4):
        if struct.unpack_from("<I", pixels, (top + y) * stride + (left + x) * 4)[0] & 0xFFFFFF:
            quarters[(y * 2 // h) * 2 + x * 2 // w] += 1
print(min(quarters) * 4000 // (((h + 3) // 4) * ((w + 3) // 4)))
