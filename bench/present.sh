#!/usr/bin/env bash
# The window's cost per shown picture: `lumitrail run --fullscreen` under a virtual X
# server at 1920x1080 and 3840x2160, with the default settings and with 300 Huge
# trains, for a fixed time each. Per configuration it reports the process's processor
# time per shown picture, the same as a share of one core, the X server's share, and
# the time of one copy of a whole picture measured in the same run, so that the ratio
# of the two can be compared across machines.
#   bench/present.sh [SECONDS]          (default 10; LUMITRAIL=path picks the program)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
program=${LUMITRAIL:-build/lumitrail}
ticks=$(getconf CLK_TCK)
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT

# Processor ticks (user and system) of a process so far.
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

printf '%-10s %-8s %9s %10s %9s %9s %10s %8s\n' size trains pictures "cpu/pic" "copy" "ratio" "process" "Xvfb"
for size in 1920x1080 3840x2160; do
  trap : USR1
  (trap '' USR1; exec Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log") &
  server=$!
  wait "$server" || true
  [ -s "$dir/display" ] || { echo "Xvfb did not start: $(tail -n 1 "$dir/log")" >&2; exit 1; }
  for trains in default "300 huge"; do
    settings=()
    [ "$trains" = default ] || settings=(--set particles=300 --set size=huge)
    before=$(ticks_of "$server")
    line=$(DISPLAY=:$(cat "$dir/display") "$program" run --fullscreen --no-quit-on-input --seconds "$seconds" --stats "${settings[@]}")
    after=$(ticks_of "$server")
    echo "$line" | awk -v size="$size" -v trains="$trains" -v x=$((after - before)) -v hz="$ticks" '{
      for (i = 2; i < NF; i += 2) v[$i] = $(i + 1)
      per = v["cpu"] / v["pictures"]
      printf "%-10s %-8s %9d %8.2fms %7.2fms %9.2f %9.1f%% %7.1f%%\n", size, trains, v["pictures"], 1000 * per,
             1000 * v["copy"], per / v["copy"], 100 * v["cpu"] / v["seconds"], 100 * x / hz / v["seconds"]
    }'
  done
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
  : >"$dir/display"
done
