#!/usr/bin/env bash
# The first command on a fresh machine: sets up and builds, then shows the animation in
# a window where there is a display. Without one it renders a 10-second video and a
# picture into the current folder and says where they are.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && scripts/setup.sh program)
lumitrail="$root/build/lumitrail"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Showing the animation; Escape or q ends it."
  if "$lumitrail" run; then exit 0; fi
  echo "No window after all; rendering to files instead."
fi

cd "$here"
"$lumitrail" render --seconds 10 --out lumitrail.mp4 --out lumitrail.png
echo "There is no display here, so the animation went into files:"
echo "  $here/lumitrail.mp4   10 seconds of video"
echo "  $here/lumitrail.png   its last picture"
