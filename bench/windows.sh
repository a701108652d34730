#!/usr/bin/env bash
# The Windows saver's processor time against the Linux window's, at 1920x1080 on a
# virtual X server: Lumitrail.scr /s under wine and `lumitrail run --fullscreen`, by
# turns, with the default settings. Each run is measured over SECONDS after it has had
# two seconds to start; per turn it reports the program's share of one core, the X
# server's, and under wine the wine server's (which carries wine's messages and
# window calls). Medians follow the turns.
#   bench/windows.sh [SECONDS [TURNS]]   (default 10 and 3; scripts/windows.sh builds
#                                         build-windows/Lumitrail.scr, LUMITRAIL=path
#                                         picks the Linux program)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
turns=${2:-3}
linux=${LUMITRAIL:-build/lumitrail}
scr=build-windows/Lumitrail.scr
size=1920x1080
ticks=$(getconf CLK_TCK)
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; wine_stop; rm -rf "$dir"' EXIT
source tests/windows/wine.sh

# Processor ticks (user and system) of a process so far.
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() { echo "$1 $ticks $seconds" | awk '{printf "%.1f", 100 * $1 / $2 / $3}'; }

trap : USR1
(trap '' USR1; exec Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log") &
server=$!
wait "$server" || true
[ -s "$dir/display" ] || { echo "Xvfb did not start: $(tail -n 1 "$dir/log")" >&2; exit 1; }
export DISPLAY=:$(cat "$dir/display")
wine_session
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; wine_stop; rm -rf "$dir"' EXIT
# This prefix's wine server, among others': the one whose folder is named after the
# prefix's device and inode.
ours=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
wineserver=
for pid in $(pgrep -x wineserver64); do [[ $(readlink "/proc/$pid/cwd") != */"$ours" ]] || wineserver=$pid; done
[[ -n $wineserver ]] || { echo "no wine server works in $ours" >&2; exit 1; }

# measure NAME PID STOP...: the program's, the X server's and the wine server's shares
# of a core over $seconds, then STOP ends it.
measure() {
  local name=$1 pid=$2 p0 x0 w0
  shift 2
  sleep 2
  p0=$(ticks_of "$pid") x0=$(ticks_of "$server") w0=$(ticks_of "$wineserver")
  sleep "$seconds"
  echo "$name $(share $(($(ticks_of "$pid") - p0))) $(share $(($(ticks_of "$server") - x0))) \
$(share $(($(ticks_of "$wineserver") - w0)))" >>"$dir/results"
  "$@"
  wait "$pid" 2>/dev/null || true
}

printf '%-6s %-8s %9s %7s %11s\n' turn program process Xvfb wineserver
for turn in $(seq "$turns"); do
  "$linux" run --fullscreen --no-quit-on-input >/dev/null 2>&1 &
  measure linux $! kill -TERM $!
  wine "$scr" /s </dev/null >/dev/null 2>&1 &
  measure windows $! xdotool key space
  tail -n 2 "$dir/results" | while read -r name process x w; do
    printf '%-6s %-8s %8s%% %6s%% %10s%%\n' "$turn" "$name" "$process" "$x" "$w"
  done
done
# The middle value of a column of the results for one program.
median() { awk -v name="$1" -v column="$2" '$1 == name {print $column}' "$dir/results" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for name in linux windows; do
  printf 'median %-8s %8s%% %6s%% %10s%%\n' "$name" "$(median "$name" 2)" "$(median "$name" 3)" "$(median "$name" 4)"
done
