#!/usr/bin/env bash
# The screen saver under wine on an X server of its own (tests/host/with_xvfb.sh runs
# this): /s covers the screen with trains, is not ended by a hand resting on the mouse
# and ends within 200 ms of a key, a click or a real move; it follows the screen to a
# new size and ends quietly with no display; /p's lifecycle in a preview host
# (tests/windows/preview_host.cpp); /a ends at once, as it does nothing (the settings
# dialog of /c has tests/windows/dialog.sh).
# Screenshots of /s are left in build-windows/test-output/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output
scr=build-windows/Lumitrail.scr
mkdir -p "$work"
wine_session

# A screenshot, and how lit its least lit quarter is (tests/windows/xwd.py).
lit() {
  xwd -root -silent >"$1"
  tests/windows/xwd.py lit "$1"
}

saver=
start_saver() {
  xdotool mousemove 300 300
  wine "$scr" /s </dev/null >"$work/saver.out" 2>"$work/saver.err" &
  saver=$!
}

# stop_saver WHAT COMMAND...: the input the command gives must end the saver, with 0,
# within 200 ms.
exits=()
stop_saver() {
  local what=$1 status=0 before after
  shift
  before=$(ms)
  "$@"
  if ! ended "$saver"; then
    fail "/s did not end on $what"
    kill "$saver" 2>/dev/null || true
  fi
  after=$(ms)
  wait "$saver" || status=$?
  [[ $status == 0 ]] || fail "/s ended on $what with status $status"
  [[ $((after - before)) -le 200 ]] || fail "/s took $((after - before)) ms to end on $what"
  exits+=("$what $((after - before)) ms")
}

start_saver
sleep 2
lit=$(lit "$work/saver.xwd")
[[ $lit -ge 1 ]] || fail "/s drew too little to see: $lit per mille of a quarter of the screen is lit"
xdotool mousemove_relative 2 2
sleep 0.3
kill -0 "$saver" 2>/dev/null || fail "/s ended on a move of 2 pixels"
stop_saver "a key" xdotool key space

start_saver
sleep 1
stop_saver "a click" xdotool click 1

start_saver
sleep 1
stop_saver "a move" xdotool mousemove 600 500

# A new screen size (as when a monitor goes): the picture is made anew and covers it.
start_saver
sleep 1
xrandr --newmode lumitrail-small 0 640 0 0 0 480 0 0 0 && xrandr --addmode screen lumitrail-small &&
  xrandr --output screen --mode lumitrail-small || fail "xrandr could not change the screen's size"
sleep 1
geometry=$(saver_size)
[[ $geometry == "WIDTH=640 HEIGHT=480 " ]] || fail "/s did not follow the screen to 640x480: $geometry"
resized=$(lit "$work/saver-resized.xwd")
[[ $resized -ge 1 ]] || fail "/s drew too little on the resized screen: $resized per mille"
stop_saver "a key after the screen changed" xdotool key space
xrandr --output screen --mode 1024x768

# No display at all: nothing to draw on, and no one to tell.
status=0
env -u DISPLAY timeout 20 wine "$scr" /s </dev/null >"$work/saver.out" 2>"$work/saver.err" || status=$?
[[ $status == 1 ]] || fail "/s with no display ended with status $status, not 1"

wine_run "$work/preview.out" "$work/preview.err" build-windows/preview_host.exe "$scr" ||
  fail "the preview's lifecycle: $(tr -d '\r' <"$work/preview.out")"
grep -q "^preview host: every case passed" "$work/preview.out" || fail "the preview host did not finish"

status=0
timeout 20 wine "$scr" /a </dev/null >"$work/saver.out" 2>"$work/saver.err" || status=$?
[[ $status == 0 ]] || fail "'/a' ended with status $status"

[[ $failed == 0 ]] || exit 1
printf -v list '%s, ' "${exits[@]}"
echo "the screen saver: /s drew ($lit per mille of its least lit quarter; $resized after the screen shrank)," \
  "ended on ${list%, }; /p's lifecycle and /a right"
