#!/usr/bin/env bash
# The screen saver over two monitors side by side (tests/host/with_monitors.sh runs
# this: 1024x768 at 0,0 and 800x600 at 1024,0, which wine finds as two monitors): /s is
# one window over the whole desktop, 1824x768, with trains on both monitors; when the
# second monitor goes, the window shrinks to the first and goes on, then ends on a key.
# Screenshots are left in build-windows/test-output/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output
mkdir -p "$work"
wine_session

xdotool mousemove 300 300
wine build-windows/Lumitrail.scr /s </dev/null >"$work/monitors.out" 2>"$work/monitors.err" &
saver=$!
sleep 2
size=$(saver_size)
[[ $size == "WIDTH=1824 HEIGHT=768 " ]] || fail "/s is not one window over both monitors: $size"
xwd -root -silent >"$work/monitors.xwd"
first=$(tests/windows/xwd.py lit "$work/monitors.xwd" 0 0 1024 768)
second=$(tests/windows/xwd.py lit "$work/monitors.xwd" 1024 0 800 600)
[[ $first -ge 1 && $second -ge 1 ]] || fail "/s drew too little on a monitor: $first and $second per mille"

xrandr --output DUMMY1 --off
sleep 1
size=$(saver_size)
[[ $size == "WIDTH=1024 HEIGHT=768 " ]] || fail "/s did not shrink to the monitor left: $size"
kill -0 "$saver" 2>/dev/null || fail "/s ended when a monitor went"
xdotool key space
ended "$saver" || { fail "/s did not end on a key"; kill "$saver" 2>/dev/null || true; }
status=0
wait "$saver" || status=$?
[[ $status == 0 ]] || fail "/s ended with status $status"

[[ $failed == 0 ]] || exit 1
echo "two monitors: one picture over both ($first and $second per mille lit), and over the one left when the other went"
