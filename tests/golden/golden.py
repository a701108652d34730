#!/usr/bin/env python3
"""The golden runs: reproducible `lumitrail render` runs and the SHA-256 of each one's
trace and last picture, kept in runs.txt beside this script.

  golden.py --lumitrail build/lumitrail             check every run, one line each
  golden.py --lumitrail build/lumitrail --update    write the digests of this build
  golden.py --program "wine build-windows/lumitrail_render.exe" --jobs 2
                                                    check another program's renders

A picture's digest is that of its pixels (the RGB rows, top to bottom), not of the PNG
file, so that the page, whose canvas holds the same pixels, is checked against the same
table (tests/web/browser_test.py), and a new zlib cannot move a digest. A --program
(a command line, split as a shell would) takes the render's options and writes its
pictures as binary PPMs, whose pixel bytes are those same rows.
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import zlib

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs.txt")
CLOCK = "5000:700:1234"


class Run:
    """A row of the table: a name, the two digests and the render arguments."""

    def __init__(self, line):
        fields = line.split()
        self.name, self.trace, self.picture = fields[:3]
        self.arguments = fields[3:]

    def line(self):
        return " ".join([self.name, self.trace, self.picture] + self.arguments)


def read_table(path=TABLE):
    """The table's lines, each a Run or a comment (kept as text)."""
    with open(path, encoding="utf-8") as f:
        return [Run(line) if line.strip() and not line.startswith("#") else line.rstrip("\n") for line in f]


def runs(lines):
    return [line for line in lines if isinstance(line, Run)]


def unfiltered_up(line, previous):
    """Bytewise (line + previous) mod 256, the whole row as one number: the low seven
    bits of each byte added, the top bits added without carry."""
    low = int.from_bytes(b"\x7f" * len(line), "little")
    x, y = int.from_bytes(line, "little"), int.from_bytes(previous, "little")
    return (((x & low) + (y & low)) ^ ((x ^ y) & ~low & ((1 << 8 * len(line)) - 1))).to_bytes(len(line), "little")


def picture_digest(png):
    """SHA-256 of the pixels of an 8-bit RGB PNG as the program writes it: not
    interlaced, every row filtered with None or Up."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat = 8, []
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace:
                raise ValueError("not an 8-bit RGB PNG without interlace")
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    raw, stride = zlib.decompress(b"".join(idat)), width * 3
    digest, previous = hashlib.sha256(), bytes(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 2:
            line = unfiltered_up(line, previous)
        elif kind != 0:
            raise ValueError("row %d: filter %d not handled" % (y, kind))
        digest.update(line)
        previous = line
    return digest.hexdigest()


def ppm_digest(ppm):
    """SHA-256 of the pixels of a binary PPM of 8-bit samples, no comments in its header."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if not header:
        raise ValueError("not a binary PPM of 8-bit samples")
    width, height = int(header.group(1)), int(header.group(2))
    pixels = ppm[header.end():]
    if len(pixels) != width * height * 3:
        raise ValueError("a PPM of %dx%d with %d bytes of pixels" % (width, height, len(pixels)))
    return hashlib.sha256(pixels).hexdigest()


def render(program, run, folder):
    """(trace digest, picture digest) of one run, or an error text. `program` is the
    command before the options and the picture's kind: ([lumitrail, "render"], "png")."""
    command, kind = program
    trace, picture = (os.path.join(folder, run.name + suffix) for suffix in (".trace", "." + kind))
    errors = os.path.join(folder, run.name + ".err")
    command = command + ["--clock", CLOCK] + run.arguments + ["--trace", trace, "--out", picture]
    # Standard error into a file, not a pipe: wine's helper processes keep a pipe open.
    with open(errors, "wb") as err:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    with open(errors, "rb") as err:
        said = err.read().decode(errors="replace").strip()
    if done.returncode != 0:
        return "exit %d: %s" % (done.returncode, said)
    try:
        with open(trace, "rb") as f:
            trace_digest = hashlib.sha256(f.read()).hexdigest()
        with open(picture, "rb") as f:
            picture_digest_ = (picture_digest if kind == "png" else ppm_digest)(f.read())
    except (OSError, ValueError) as e:
        return "%s (exit 0: %s)" % (e, said)
    for path in (trace, picture, errors):
        os.remove(path)
    return trace_digest, picture_digest_


def main():
    parser = argparse.ArgumentParser()
    program = parser.add_mutually_exclusive_group(required=True)
    program.add_argument("--lumitrail", help="the Linux program, run as LUMITRAIL render")
    program.add_argument("--program", help="a command line that renders as `lumitrail render` does, into PPMs")
    parser.add_argument("--table", default=TABLE)
    parser.add_argument("--update", action="store_true", help="write this build's digests into the table")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--folder", help="write the runs' files here (default: a temporary folder)")
    options = parser.parse_args()
    lines = read_table(options.table)
    failed = 0
    program = ([options.lumitrail, "render"], "png") if options.lumitrail else (shlex.split(options.program), "ppm")
    with tempfile.TemporaryDirectory(prefix="lumitrail-golden-") as temporary:
        folder = options.folder or temporary
        os.makedirs(folder, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
            results = list(pool.map(lambda run: render(program, run, folder), runs(lines)))
    for run, result in zip(runs(lines), results):
        if isinstance(result, str):
            print("FAIL %s: %s" % (run.name, result))
            failed += 1
            continue
        problems = ["%s %s, the table says %s" % (kind, got, wanted)
                    for kind, got, wanted in (("trace", result[0], run.trace), ("picture", result[1], run.picture))
                    if got != wanted]
        if options.update:
            run.trace, run.picture = result
        if problems and not options.update:
            print("FAIL %s: %s" % (run.name, "; ".join(problems)))
            failed += 1
        else:
            print("%s %s" % ("updated" if problems else "ok  ", run.name))
    if options.update and not failed:
        with open(options.table, "w", encoding="utf-8") as f:
            f.write("".join((line.line() if isinstance(line, Run) else line) + "\n" for line in lines))
    print("%d runs, %d failed" % (len(runs(lines)), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
