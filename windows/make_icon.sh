#!/usr/bin/env bash
# Makes windows/Lumitrail.ico, the saver's icon, from a picture the Linux program
# renders: the middle of a reproducible run, at the sizes Windows shows, each kept as
# a PNG inside the icon (as Windows reads them since Vista). It needs ImageMagick,
# which the build does not, so the icon is kept in the repository and remade by hand:
#   windows/make_icon.sh [LINUX_PROGRAM]     (default build/lumitrail)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/lumitrail}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$linux" render --size 512x512 --clock 9000:640:77 --seconds 2 --shape-size Big --colour Summer \
  --out "$work/picture.png" >/dev/null
convert "$work/picture.png" -gravity center -crop 192x192+0+0 +repage -resize 256x256 "$work/middle.png"
sizes=(256 48 32 16)
for size in "${sizes[@]}"; do convert "$work/middle.png" -resize "${size}x$size" -strip "PNG32:$work/$size.png"; done
python3 - windows/Lumitrail.ico "${sizes[@]/#/$work/}" <<'PY'
import struct, sys
images = [open(name + ".png", "rb").read() for name in sys.argv[2:]]
sides = [int(name.rsplit("/", 1)[1]) for name in sys.argv[2:]]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for side, image in zip(sides, images):
    out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open(sys.argv[1], "wb").write(out + b"".join(images))
PY
