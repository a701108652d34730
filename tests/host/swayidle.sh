#!/usr/bin/env bash
# The recipe for Wayland desktops without a saver framework, as the README gives it,
# with a timeout of a second: `swayidle -w timeout 1 'lumitrail run --fullscreen'` in
# a headless sway of its own (software renderer, no input devices). Once idle the saver
# comes up full screen; while it runs no second one starts (-w: swayidle waits for it);
# a key (wtype's virtual keyboard) ends it and nothing is left running. sway refuses
# to run as root, so as root the compositor and its clients run as the user 65534.
# Exits 77 (skipped) where sway, swayidle or wtype is not installed.
#   swayidle.sh LUMITRAIL
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "swayidle: $*" >&2; exit 1; }
for tool in sway swayidle swaymsg wtype; do
  command -v "$tool" >/dev/null || { echo "swayidle: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
chmod 700 "$dir"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$dir"
  as_user=(setpriv --reuid 65534 --regid 65534 --clear-groups)
fi
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
# A client of the compositor in place of the (sub)shell that calls it.
client() { exec "${as_user[@]}" env -u DISPLAY HOME="$dir" XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=wayland-1 "$@"; }
await() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}

printf '%s\n' "output HEADLESS-1 mode 1280x720" "xwayland disable" >"$dir/config"
"${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir" XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$dir/config" >"$dir/log" 2>&1 &
pids+=($!)
sway_ready() { [ -S "$dir/wayland-1" ] && compgen -G "$dir/sway-ipc.*.sock" >/dev/null; }
await 100 sway_ready || fail "sway did not start: $(grep -m 3 ERROR "$dir/log")"
SWAYSOCK=$(echo "$dir"/sway-ipc.*.sock)
export SWAYSOCK

client swayidle -w timeout 1 "$program run --fullscreen" >"$dir/idle.log" 2>&1 &
idle=$!
pids+=("$idle")
# The savers swayidle started (through a shell, or in its place).
savers() {
  local p
  for p in $(pgrep -P "$idle"); do
    if [ "$(cat "/proc/$p/comm")" = lumitrail ]; then echo "$p"; else pgrep -P "$p" -x lumitrail || true; fi
  done
}
saver_up() { [ -n "$(savers)" ]; }
full_screen() { (client swaymsg -t get_tree) | grep -q '"fullscreen_mode": 1'; }
saver_gone() { ! kill -0 "$saver" 2>/dev/null; }
await 100 saver_up || fail "no saver once idle: $(cat "$dir/idle.log")"
saver=$(savers)
await 40 full_screen || fail "the saver is not full screen"
# Idle for longer than the timeout again: still the one saver.
sleep 1.5
[ "$(savers)" = "$saver" ] || fail "savers running: $(savers | tr '\n' ' ')"
# wtype's keyboard is there only while it types: it waits for the saver to take it.
(client wtype -s 300 a)
await 20 saver_gone || fail "a key did not end the saver"
[ -z "$(savers)" ] || fail "a saver was left running"
echo "swayidle: the saver came up once idle, full screen, and a key ended it"
