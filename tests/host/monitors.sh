#!/usr/bin/env bash
# Two monitors (run by with_monitors.sh: 1024x768 at 0,0 and 800x600 at 1024,0), seen
# on the screen itself: a monitor's part of it changes while an animation runs there.
# - `run --display 1 --fullscreen` covers monitor 1 whole, and leaves monitor 0 alone;
# - `run --all-displays` draws one picture over both (the box around them);
# - a monitor switched off under `run --display 1 --fullscreen`: it runs on, and ends
#   as asked;
# - the XScreenSaver daemon runs one hack per monitor, each drawing its own; with
#   monitor 1 switched off it ends that one and the other draws on; after
#   -deactivate none is left.
#   monitors.sh LUMITRAIL
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "monitors: $*" >&2; exit 1; }
work=$(mktemp -d)
chmod 755 "$work"
daemon=
trap 'if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
left=1024x768+0+0 right=800x600+1024+0

# Whether the part of the screen at geometry $1 changes within a fifth of a second.
changes() {
  xwd -root -silent >"$work/a.xwd" 2>/dev/null && sleep 0.2 && xwd -root -silent >"$work/b.xwd" 2>/dev/null &&
    convert "$work/a.xwd" -crop "$1" +repage -depth 8 "rgb:$work/a.rgb" &&
    convert "$work/b.xwd" -crop "$1" +repage -depth 8 "rgb:$work/b.rgb" &&
    ! cmp -s "$work/a.rgb" "$work/b.rgb"
}
# Waits up to $1 tries for the command after it.
await() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}
stats_size() { grep -o 'size [0-9x]*' "$1" | cut -d' ' -f2; }

"$program" run --display 1 --fullscreen --seconds 2 --stats >"$work/out" &
pid=$!
await 40 changes "$right" || fail "--display 1: nothing drawn on monitor 1"
changes "$left" && fail "--display 1: monitor 0 changes too"
wait "$pid" || fail "--display 1 failed"
[ "$(stats_size "$work/out")" = 800x600 ] || fail "--display 1 drew $(stats_size "$work/out")"

"$program" run --all-displays --seconds 2 --stats >"$work/out" &
pid=$!
await 40 changes "$left" || fail "--all-displays: nothing drawn on monitor 0"
changes "$right" || fail "--all-displays: nothing drawn on monitor 1"
wait "$pid" || fail "--all-displays failed"
[ "$(stats_size "$work/out")" = 1824x768 ] || fail "--all-displays drew $(stats_size "$work/out")"

"$program" run --display 1 --fullscreen --no-quit-on-input --seconds 1.5 --stats >"$work/out" &
pid=$!
await 40 changes "$right" || fail "nothing drawn on monitor 1"
xrandr --output DUMMY1 --off
wait "$pid" || fail "with its monitor switched off, run --display 1 failed"
grep -q '^stats:' "$work/out" || fail "with its monitor switched off, run --display 1 did not end as asked"
xrandr --output DUMMY1 --mode 800x600 --pos 1024x0
xrandr --query >/dev/null

# XScreenSaver runs no hack as root: a user of its own, with a home of its own.
command -v xscreensaver >/dev/null || { echo "monitors: no xscreensaver, its part skipped"; exit 0; }
as_user() { setpriv --reuid 65534 --regid 65534 --clear-groups env HOME="$work" PATH="$(dirname "$program"):$PATH" "$@"; }
printf '%s\n' "mode: one" "selected: 0" "lock: False" "fade: False" "unfade: False" "splash: False" \
  "timeout: 0:30:00" "programs: lumitrail --root" >"$work/.xscreensaver"
chown 65534:65534 "$work/.xscreensaver"
as_user xscreensaver -no-splash -verbose >"$work/xscreensaver.log" 2>&1 &
daemon=$!
await 100 as_user xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver did not start"
as_user xscreensaver-command -activate >/dev/null
hacks() { [ "$(pgrep -u 65534 -x lumitrail | wc -l)" = "$1" ]; }
await 100 hacks 2 || fail "xscreensaver runs $(pgrep -u 65534 -x lumitrail | wc -l) hacks, not one per monitor"
await 40 changes "$left" || fail "xscreensaver: nothing drawn on monitor 0"
changes "$right" || fail "xscreensaver: nothing drawn on monitor 1"
xrandr --output DUMMY1 --off
await 100 hacks 1 || fail "with monitor 1 switched off, xscreensaver runs $(pgrep -u 65534 -x lumitrail | wc -l) hacks"
await 40 changes "$left" || fail "with monitor 1 switched off, nothing drawn on monitor 0"
as_user xscreensaver-command -deactivate >/dev/null
await 100 hacks 0 || fail "hacks left after -deactivate"
echo "monitors: --display, --all-displays, a monitor switched off and XScreenSaver's hack per monitor"
