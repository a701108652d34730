#!/bin/sh
# On a display at twice the density (run by with_weston.sh --size 800x600 --scale=2:
# an output of 800x600 points, 1600x1200 pixels) the picture is made at the display's
# pixels: full screen 1600x1200, and a window of 300x200 points 600x400.
#   wayland_scale.sh LUMITRAIL
set -eu
status=0
for case in "--fullscreen 1600x1200" "--size=300x200 600x400"; do
  # shellcheck disable=SC2086 # the option's words
  size=$("$1" run ${case% *} --no-quit-on-input --calls 30 --stats | grep -o 'size [0-9x]*' | cut -d' ' -f2)
  [ "$size" = "${case#* }" ] || { echo "wayland_scale: run ${case% *} drew ${size:-nothing}, not ${case#* }" >&2; status=1; }
done
exit "$status"
