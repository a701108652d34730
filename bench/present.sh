#!/usr/bin/env bash
# The window's cost per shown picture, beside the screen savers a Linux user would pick
# instead: each program in turn on a virtual X server (Xvfb) of the same size, for the
# same time.
#
# First table, at 1920x1080 and 3840x2160: `lumitrail run --fullscreen` (run) and
# `lumitrail --root` (the hack drawing into the root window, as under XScreenSaver),
# with the default settings and with 300 Huge trains, then the XScreenSaver hacks that
# are installed, with their own defaults. From Lumitrail's --stats line: the pictures
# shown, the processor time per picture, one copy of a whole picture timed in the same
# run (with both pictures out of the caches, as a run's pictures are) and the ratio of
# the two; for every program: its share of one core and the X server's (from its first
# picture on), its wake-ups a second (its threads' voluntary context switches), and its
# resident memory halfway through.
#
# Second table, at 1920x1080: the first picture (milliseconds from the exec to the
# first pixel on the screen that is not black, as the X server reports the drawing) and
# the resident memory (peak, and steady after a second) of run, --root and the hacks:
# medians of several starts taken by turns, and run against --root.
#
# Both watch the programs from outside with build/screen_watch (bench/screen_watch.cpp,
# built with -DLUMITRAIL_BENCH=ON where libxdamage-dev is installed). Without it only
# Lumitrail's rows of the first table are measured, from its --stats line.
#   bench/present.sh [SECONDS]          (default 10: each program's time in the first table)
#   PEERS= STARTS=0 bench/present.sh    (Lumitrail's rows alone)
# Environment: LUMITRAIL=path picks the program (the watcher stays this tree's, or
# SCREEN_WATCH=path); ROUNDS=N repeats the first table's turns and gives medians
# (default 1); STARTS=N starts of each program for the second table (default 5, 0 leaves
# it out); PEERS="flurry galaxy" picks the hacks (default flurry glmatrix hextrail galaxy
# attraction, from Debian's xscreensaver-data, xscreensaver-gl, xscreensaver-gl-extra and
# xscreensaver-data-extra; PEERS= none), HACKS=folder where they are (default
# /usr/libexec/xscreensaver).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
program=${LUMITRAIL:-build/lumitrail}
watcher=${SCREEN_WATCH:-build/screen_watch}
rounds=${ROUNDS:-1}
starts=${STARTS:-5}
hacks=${HACKS:-/usr/libexec/xscreensaver}
ticks=$(getconf CLK_TCK)
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
# No saved settings of the user's: "default" means the module's defaults.
export XDG_CONFIG_HOME=$dir/config

[ -x "$watcher" ] || {
  echo "no $watcher (configure with -DLUMITRAIL_BENCH=ON, with libxdamage-dev installed):" \
       "Lumitrail's own figures only, no hacks, no first picture" >&2
  watcher=
}
peers=()
if [ -n "$watcher" ]; then
  for peer in ${PEERS-flurry glmatrix hextrail galaxy attraction}; do
    if [ -x "$hacks/$peer" ]; then peers+=("$peer"); else echo "not installed: $hacks/$peer" >&2; fi
  done
fi

# Processor ticks (user and system) of a process so far.
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_server() {
  trap : USR1
  (trap '' USR1; exec Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log") &
  server=$!
  wait "$server" || true
  [ -s "$dir/display" ] || { echo "Xvfb did not start: $(tail -n 1 "$dir/log")" >&2; exit 1; }
  DISPLAY=:$(cat "$dir/display")
  export DISPLAY
}

stop_server() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
  : >"$dir/display"
}

# The command line of a row's program (run, --root or a hack) into `command`.
command_of() {
  case $1 in
    run) command=("$program" run --fullscreen --no-quit-on-input) ;;
    --root) command=("$program" --root) ;;
    *) command=("$hacks/$1" -root) ;;
  esac
}

# One row of the first table for LABEL (size, trains, label, then the figures, by tabs):
# Lumitrail's figures from its stats line, the others from the watcher's line.
measure() {
  local size=$1 trains=$2 label=$3 lines before after
  local -a command settings=()
  command_of "$label"
  [ "$trains" = "300 huge" ] && settings=(--set particles=300 --set size=huge)
  if [ "$label" = run ] || [ "$label" = --root ]; then
    if [ -n "$watcher" ]; then
      # The watcher stops looking half a second before the program ends, so that it is there to be read.
      lines=$("$watcher" --seconds "$(awk -v s="$seconds" 'BEGIN { print (s > 1 ? s - 0.5 : s / 2) }')" \
              --server "$server" --ends -- "${command[@]}" "${settings[@]}" --seconds "$seconds" --stats)
    else
      before=$(ticks_of "$server")
      lines=$("${command[@]}" "${settings[@]}" --seconds "$seconds" --stats)
      after=$(ticks_of "$server")
      lines+=$'\n'"watch: server $(awk -v x=$((after - before)) -v hz="$ticks" 'BEGIN { print x / hz }')"
    fi
  else
    lines=$("$watcher" --seconds "$seconds" --server "$server" -- "${command[@]}") || echo "$label failed" >&2
  fi
  echo "$lines" | awk -v size="$size" -v trains="$trains" -v label="$label" '
    $1 == "stats:" { for (i = 2; i < NF; i += 2) s[$i] = $(i + 1) }
    $1 == "watch:" { for (i = 2; i < NF; i += 2) w[$i] = $(i + 1) }
    END {
      span = ("seconds" in w) ? w["seconds"] : s["seconds"]
      if ("pictures" in s) {
        per = s["cpu"] / s["pictures"]
        row = s["pictures"] "\t" 1000 * per "\t" 1000 * s["copy"] "\t" per / s["copy"] "\t" 100 * s["cpu"] / s["seconds"]
      } else {
        row = "-\t-\t-\t-\t" (w["cpu"] == "-" ? "-" : 100 * w["cpu"] / span)
      }
      row = row "\t" (("server" in w) && w["server"] != "-" ? 100 * w["server"] / span : "-")
      row = row "\t" (("wakeups" in w) && w["wakeups"] != "-" ? w["wakeups"] / span : "-")
      row = row "\t" (("steady" in w) && w["steady"] != "-" ? w["steady"] / 1024 : "-")
      printf "%s\t%s\t%s\t%s\n", size, trains, label, row
    }'
}

# Medians of the figures of the rows of one key (the first KEYS fields), keys in the
# order first seen; "-" is not a figure.
medians() {
  awk -F '\t' -v OFS='\t' -v keys="$1" '
    {
      k = $1; for (f = 2; f <= keys; f++) k = k OFS $f
      if (!(k in seen)) { seen[k] = 1; order[++n] = k }
      for (f = keys + 1; f <= NF; f++) if ($f != "-") v[k, f, ++c[k, f]] = $f
      if (NF > fields) fields = NF
    }
    function median(k, f,   m, i, j, t, a) {
      m = c[k, f]
      if (!m) return "-"
      for (i = 1; i <= m; i++) a[i] = v[k, f, i] + 0
      for (i = 2; i <= m; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    END { for (i = 1; i <= n; i++) { line = order[i]; for (f = keys + 1; f <= fields; f++) line = line OFS median(order[i], f); print line } }'
}

echo "${seconds} s each, by turns, $rounds round(s); load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors usable"
: >"$dir/rows"
for size in 1920x1080 3840x2160; do
  start_server "$size"
  for ((round = 0; round < rounds; round++)); do
    echo "$size, round $((round + 1)) of $rounds" >&2
    for label in run --root "${peers[@]}"; do measure "$size" default "$label" >>"$dir/rows"; done
    for label in run --root; do measure "$size" "300 huge" "$label" >>"$dir/rows"; done
  done
  stop_server
done
printf '%-10s %-8s %9s %10s %9s %9s %10s %8s %8s %9s  %s\n' size trains pictures "cpu/pic" "copy" "ratio" "process" \
       "Xvfb" "wake/s" resident program
medians 3 <"$dir/rows" | awk -F '\t' '
  function show(v, format, unit) { return v == "-" ? "-" : sprintf(format, v) unit }
  { printf "%-10s %-8s %9s %10s %9s %9s %10s %8s %8s %9s  %s\n", $1, $2, show($4, "%d", ""), show($5, "%.2f", "ms"),
           show($6, "%.2f", "ms"), show($7, "%.2f", ""), show($8, "%.1f", "%"), show($9, "%.1f", "%"),
           show($10, "%.0f", ""), show($11, "%.1f", " MB"), $3 }'

[ -n "$watcher" ] && [ "$starts" -gt 0 ] || exit 0
echo
echo "start-up at 1920x1080: first picture (ms from exec to the first lit pixel on the screen) and resident memory," \
     "medians of $starts starts by turns"
start_server 1920x1080
: >"$dir/starts"
for ((round = 0; round < starts; round++)); do
  for label in run --root "${peers[@]}"; do
    command_of "$label"
    { "$watcher" --seconds 2 -- "${command[@]}" || echo "$label failed" >&2; } | awk -v label="$label" '
      $1 == "watch:" { for (i = 2; i < NF; i += 2) w[$i] = $(i + 1)
                       printf "%s\t%s\t%s\t%s\n", label, w["first"], w["peak"], w["steady"] }' >>"$dir/starts"
  done
done
stop_server
printf '%-10s %12s %10s %10s\n' program "first" peak steady
medians 1 <"$dir/starts" | tee "$dir/start-medians" | awk -F '\t' '
  function show(v, format, unit, scale) { return v == "-" ? "-" : sprintf(format, v / scale) unit }
  { printf "%-10s %12s %10s %10s\n", $1, show($2, "%.1f", " ms", 1), show($3, "%.1f", " MB", 1024),
           show($4, "%.1f", " MB", 1024) }'
awk -F '\t' '
  function more(a, b, scale,   d) {
    if (a == "-" || b == "-") return "-"
    d = sprintf("%.1f", (a - b) / scale)
    return d == "-0.0" ? "+0.0" : (d + 0 >= 0 ? "+" : "") d
  }
  { first[$1] = $2; peak[$1] = $3; steady[$1] = $4 }
  END {
    printf "run against --root: first picture %s ms, peak %s MB, steady %s MB (goals: at most +10 ms, +10 MB)\n",
           more(first["run"], first["--root"], 1), more(peak["run"], peak["--root"], 1024),
           more(steady["run"], steady["--root"], 1024)
  }' "$dir/start-medians"
