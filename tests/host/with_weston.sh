#!/bin/sh
# Runs a command as a Wayland client only: a weston compositor of its own with its
# software (pixman) renderer, nested in a virtual X server of its own, and no
# DISPLAY for the command. Exits 77 (skipped) where weston or Xvfb is not installed.
set -eu
command -v weston >/dev/null && command -v Xvfb >/dev/null || { echo "no weston or Xvfb"; exit 77; }
dir=$(mktemp -d)
chmod 700 "$dir"
server= compositor=
trap 'for p in $compositor $server; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
trap : USR1
(trap '' USR1; exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xlog") &
server=$!
wait "$server" || true
[ -s "$dir/display" ] || { echo "Xvfb did not start: $(tail -n 1 "$dir/xlog")" >&2; exit 1; }
DISPLAY=:$(cat "$dir/display") XDG_RUNTIME_DIR="$dir" weston --backend=x11-backend.so --use-pixman \
  --width=640 --height=480 --socket=wayland-test --no-config >"$dir/wlog" 2>&1 &
compositor=$!
# The compositor is ready once its socket is there.
for _ in $(seq 200); do [ -S "$dir/wayland-test" ] && break; sleep 0.05; done
[ -S "$dir/wayland-test" ] || { echo "weston did not start: $(tail -n 3 "$dir/wlog")" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$dir" WAYLAND_DISPLAY=wayland-test "$@"
