#!/bin/sh
# Runs a command as a Wayland client only: a weston compositor of its own (its desktop
# shell, software pixman renderer, outputs of WIDTHxHEIGHT points side by side, one of
# 640x480 unless --size and --output-count say otherwise, of --scale pixels a point),
# nested in a virtual X server of its own that the outputs fill, and no
# DISPLAY for the command. WESTON_HOST_DISPLAY names that X server, whose input weston
# passes on (xdotool there types and moves the pointer in the compositor) and whose
# screen shows the compositor's output. Exits 77 (skipped) where weston or Xvfb is not
# installed.
#   with_weston.sh [--size WIDTHxHEIGHT] [--output-count=N] [--scale=S] COMMAND...
set -eu
size=640x480 outputs=1 scale=1 options=
while :; do
  case ${1:-} in
  --size) size=$2; shift 2 ;;
  --output-count=*) outputs=${1#*=}; options="$options $1"; shift ;;
  --scale=*) scale=${1#*=}; options="$options $1"; shift ;;
  *) break ;;
  esac
done
command -v weston >/dev/null && command -v Xvfb >/dev/null || { echo "no weston or Xvfb"; exit 77; }
dir=$(mktemp -d)
chmod 700 "$dir"
server= compositor=
trap 'for p in $compositor $server; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
trap : USR1
(trap '' USR1; exec Xvfb -displayfd 3 -screen 0 "$((${size%x*} * outputs * scale))x$((${size#*x} * scale))x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xlog") &
server=$!
wait "$server" || true
[ -s "$dir/display" ] || { echo "Xvfb did not start: $(tail -n 1 "$dir/xlog")" >&2; exit 1; }
host=:$(cat "$dir/display")
# shellcheck disable=SC2086 # the options' words
DISPLAY=$host XDG_RUNTIME_DIR="$dir" weston --backend=x11-backend.so --use-pixman \
  --width="${size%x*}" --height="${size#*x}" $options --socket=wayland-test --no-config >"$dir/wlog" 2>&1 &
compositor=$!
# The compositor is ready once its socket is there.
for _ in $(seq 200); do [ -S "$dir/wayland-test" ] && break; sleep 0.05; done
[ -S "$dir/wayland-test" ] || { echo "weston did not start: $(tail -n 3 "$dir/wlog")" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=wayland-test WESTON_HOST_DISPLAY="$host" "$@"
