#!/usr/bin/env python3
"""Writes an 8-bit RGB PNG's pixels as a binary PPM, the form the Windows render program
writes its pictures in, so the two can be compared byte for byte:
    png_to_ppm.py IN.png OUT.ppm"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def main(source, target):
    data = open(source, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{source}: not a PNG")
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
    if (depth, colour, interlace) != (8, 2, 0):
        sys.exit(f"{source}: not 8-bit RGB without interlacing")
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride, previous, rows = width * 3, bytearray(width * 3), []
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - 3] if x >= 3 else 0
            up, corner = previous[x], previous[x - 3] if x >= 3 else 0
            row[x] = (row[x] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        rows.append(bytes(row))
        previous = row
    with open(target, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows))


main(*sys.argv[1:])
