#!/usr/bin/env bash
# The screen saver under wine on an X server of its own (tests/host/with_xvfb.sh runs
# this): /s covers the screen with trains and ends on a key; /c and /p end at once,
# as they do nothing yet. A screenshot of /s is left in build-windows/test-output/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output
scr=build-windows/Lumitrail.scr
mkdir -p "$work"
# The server keeps the X display it started with, so this one has a server of its own.
wine_stop
wine_session

# Waits up to 10 s for a process to end; false when it is still running.
ended() {
  for _ in $(seq 1000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
  return 1
}

wine "$scr" /s </dev/null >"$work/saver.out" 2>"$work/saver.err" &
saver=$!
sleep 2
xwd -root -silent >"$work/saver.xwd"
# The share of the screen that is not black, per mille, in its least lit quarter: one
# picture covers the whole screen, with trains all over it.
lit=$(python3 - "$work/saver.xwd" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
head = struct.unpack(">25I", data[:100])
size, width, height, bpp, stride, colours = head[0], head[4], head[5], head[11], head[12], head[19]
assert bpp == 32, bpp
pixels = data[size + 12 * colours:]
quarters = [0, 0, 0, 0]
for y in range(0, height, 4):
    for x in range(0, width, 4):
        if struct.unpack_from("<I", pixels, y * stride + x * 4)[0] & 0xFFFFFF:
            quarters[(y * 2 // height) * 2 + x * 2 // width] += 1
print(min(quarters) * 4000 // ((height // 4) * (width // 4)))
PY
)
[[ $lit -ge 1 ]] || fail "/s drew too little to see: $lit per mille of a quarter of the screen is lit"
xdotool key space
if ! ended "$saver"; then
  fail "/s did not end on a key"
  kill "$saver" 2>/dev/null || true
fi
status=0
wait "$saver" || status=$?
[[ $status == 0 ]] || fail "/s ended with status $status"

for argument in /c /c:1234 "" /p /a; do
  status=0
  timeout 20 wine "$scr" $argument </dev/null >"$work/saver.out" 2>"$work/saver.err" || status=$?
  [[ $status == 0 ]] || fail "'$argument' ended with status $status"
done

[[ $failed == 0 ]] || exit 1
echo "the screen saver: /s drew ($lit per mille of its least lit quarter) and ended on a key; /c, /p and /a ended quietly"
