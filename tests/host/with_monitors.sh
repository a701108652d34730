#!/bin/sh
# Runs a command on an X server of its own with several monitors side by side: Xorg
# with its dummy driver, whose outputs are RandR outputs as a graphics card's are (SDL
# takes its displays from them; Xvfb has one). Monitor 0 is 1024x768 at 0,0 and
# monitor 1 800x600 at 1024,0. Exits 77 (skipped) where Xorg's dummy driver is not
# installed or the server cannot be started by this user.
#   with_monitors.sh COMMAND...
set -eu
if [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] || ! command -v Xorg >/dev/null || ! command -v xrandr >/dev/null; then
  echo "no Xorg dummy driver or xrandr"
  exit 77
fi
[ "$(id -u)" = 0 ] || { echo "Xorg with a configuration of our own needs root"; exit 77; }
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
mkdir "$dir/conf.d"
cat >"$dir/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
CONF
# -ac: the tests' clients run as other users too.
Xorg -displayfd 3 -config "$dir/xorg.conf" -configdir "$dir/conf.d" -logfile "$dir/log" -noreset -nolisten tcp \
  -ac -novtswitch -sharevts 3>"$dir/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xorg did not start: $(grep -m 3 EE "$dir/log")" >&2; exit 1; }
DISPLAY=:$(cat "$dir/display")
export DISPLAY
xrandr --addmode DUMMY1 800x600
xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 800x600 --pos 1024x0
# A query that probes the outputs: until one, clients that read the current state
# without probing (SDL) find monitor 1 still disconnected.
xrandr --query >/dev/null
"$@"
