#!/usr/bin/env python3
"""Screenshots of an X server (xwd -root) for the Windows tests, without ImageMagick:
  xwd.py png SHOT.xwd OUT.png        the screenshot as a PNG, for people to look at
  xwd.py has SHOT.xwd RRGGBB...      the colours (hex) of which it has no pixel, one a
                                     line; the exit status is 1 when there are any
  xwd.py common SHOT.xwd             its most common colour (hex)
  xwd.py lit SHOT.xwd [X Y W H]      the share of a rectangle (default: all of it)
                                     that is not black, per mille, in its least lit
                                     quarter: one picture covers the rectangle with
                                     trains all over it when every quarter has some
  xwd.py brightness SHOT.xwd         its mean brightness, 0-255
Both of the last count every fourth pixel across and down.
"""
import collections
import struct
import sys
import zlib


def read(path):
    """Width, height and the rows of 0xRRGGBB values of a TrueColor xwd file of 24 or 32
    bits a pixel (Xvfb gives either for a depth of 24)."""
    data = open(path, "rb").read()
    head = struct.unpack(">25I", data[:100])
    size, width, height, bpp, stride, colours = head[0], head[4], head[5], head[11], head[12], head[19]
    order = "little" if head[7] == 0 else "big"  # byte_order: LSBFirst is 0
    step = bpp // 8
    assert bpp in (24, 32) and head[13] in (4, 5), (bpp, head[13])  # TrueColor or DirectColor
    pixels = data[size + 12 * colours:]
    rows = []
    for y in range(height):
        line = pixels[y * stride:y * stride + width * step]
        rows.append([int.from_bytes(line[x:x + step], order) & 0xFFFFFF for x in range(0, len(line), step)])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", v)[1:] for v in row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def lit(rows, left, top, width, height):
    quarters = [0, 0, 0, 0]
    for y in range(0, height, 4):
        for x in range(0, width, 4):
            if rows[top + y][left + x]:
                quarters[(y * 2 // height) * 2 + x * 2 // width] += 1
    return min(quarters) * 4000 // (((height + 3) // 4) * ((width + 3) // 4))


def brightness(rows):
    sample = [v for row in rows[::4] for v in row[::4]]
    return sum((v >> 16) + (v >> 8 & 255) + (v & 255) for v in sample) // (3 * len(sample))


def main(argv):
    command, shot = argv[1], argv[2]
    width, height, rows = read(shot)
    if command == "png":
        write_png(argv[3], width, height, rows)
        return 0
    if command == "lit":
        print(lit(rows, *(map(int, argv[3:7]) if len(argv) > 3 else (0, 0, width, height))))
        return 0
    if command == "brightness":
        print(brightness(rows))
        return 0
    seen = collections.Counter(v for row in rows for v in row)
    if command == "common":
        print("%06x" % seen.most_common(1)[0][0])
        return 0
    missing = [c for c in argv[3:] if int(c, 16) not in seen]
    for colour in missing:
        print(colour)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
