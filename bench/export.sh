#!/usr/bin/env bash
# Video export against the encoder alone: `lumitrail render --seconds S --size WxH
# --out a.mp4` (and .webm) beside ffmpeg encoding the very same frames, with the very
# same arguments, from a raw file. The frames and ffmpeg's arguments are taken once
# from the program itself, through a stand-in ffmpeg on PATH; every run after that uses
# the same --clock, so both sides encode identical pictures. The two are run by turns,
# REPETITIONS times each, and the report gives every wall time, the medians and the
# ratio of the medians (1.00 means the export costs nothing beyond the encoder), and
# whether the two videos are the same bytes; it fails when they are not.
#   bench/export.sh [REPETITIONS] [SIZE] [SECONDS]    (default 5 1920x1080 10)
#   LUMITRAIL=path picks the program; FORMATS="mp4 webm" the containers. Pin it to
#   some cores (taskset -c 0-5 bench/export.sh) on a machine that does other work.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-5}
size=${2:-1920x1080}
seconds=${3:-10}
program=$(realpath "${LUMITRAIL:-build/lumitrail}")
formats=${FORMATS:-mp4 webm}
clock=17000:600:1234
differ=
command -v ffmpeg >/dev/null || { echo "bench/export.sh needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
# The raw frames (900 MiB for 10 s at 1080p) in memory where there is a tmpfs for them.
parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
dir=$(mktemp -d "$parent/lumitrail-export.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
cat >"$dir/bin/ffmpeg" <<'EOF'
#!/bin/sh
# Keeps the arguments it was given, one a line, and the frames, once.
printf '%s\n' "$@" >"$CAPTURE.args"
if [ -e "$FRAMES" ]; then exec cat >/dev/null; fi
exec cat >"$FRAMES"
EOF
chmod +x "$dir/bin/ffmpeg"

render() { "$program" render --clock "$clock" --seconds "$seconds" --size "$size" --out "$1"; }
# Wall time of a command in seconds.
timed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}
# A WebM file gets a random identifier for its track at every run, from ffmpeg alone
# too: eight bytes after the track's UID (73 C5, size 88) and after its tags' copy of it
# (63 C5), both ahead of the first cluster (1F 43 B6 75). Whether the two files are the
# same with these zeroed.
same_but_track_uid() {
  local file at clusters
  for file in "$1" "$2"; do
    cp "$file" "$file.plain"
    clusters=$(LC_ALL=C grep -obUaP '\x1f\x43\xb6\x75' "$file" | awk -F: 'NR == 1 { print $1 }' || true)
    while IFS=: read -r at _; do
      if [ "$at" -lt "${clusters:-0}" ]; then
        dd if=/dev/zero of="$file.plain" bs=1 seek=$((at + 3)) count=8 conv=notrunc status=none
      fi
    done < <(LC_ALL=C grep -obUaP '[\x63\x73]\xc5\x88' "$file")
  done
  cmp -s "$1.plain" "$2.plain"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "lumitrail render --seconds $seconds --size $size against ffmpeg alone, $repetitions runs each;" \
     "load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors usable"
printf '%-6s %-8s %s\n' format side "wall times (s)"
for format in $formats; do
  # The program reports that the stand-in wrote no video; the frames and arguments are there.
  CAPTURE="$dir/$format" FRAMES="$dir/frames.yuv" PATH="$dir/bin:$PATH" render "$dir/capture.$format" 2>/dev/null || true
  [ -s "$dir/frames.yuv" ] && [ -s "$dir/$format.args" ] || { echo "no frames captured for $format" >&2; exit 1; }
  # ffmpeg alone: the same arguments, the raw file for the pipe, a file of its own to write.
  alone=()
  while IFS= read -r arg; do
    case $arg in
      pipe:0) arg=$dir/frames.yuv ;;
      file:*) arg=file:$dir/alone.$format ;;
    esac
    alone+=("$arg")
  done <"$dir/$format.args"
  : >"$dir/alone.times"
  : >"$dir/render.times"
  for ((i = 0; i < repetitions; i++)); do
    timed ffmpeg "${alone[@]}" >>"$dir/alone.times"
    timed render "$dir/render.$format" >>"$dir/render.times"
  done
  printf '%-6s %-8s %s\n' "$format" ffmpeg "$(tr '\n' ' ' <"$dir/alone.times")"
  printf '%-6s %-8s %s\n' "$format" render "$(tr '\n' ' ' <"$dir/render.times")"
  a=$(median <"$dir/alone.times")
  r=$(median <"$dir/render.times")
  same="differ in bytes"
  if cmp -s "$dir/alone.$format" "$dir/render.$format"; then
    same="are identical"
  elif same_but_track_uid "$dir/alone.$format" "$dir/render.$format"; then
    same="are identical but for the random track identifier"
  else
    differ=1
  fi
  awk -v f="$format" -v a="$a" -v r="$r" -v same="$same" \
      'BEGIN { printf "%-6s medians: ffmpeg %.2f s, render %.2f s, ratio %.3f (the two videos %s)\n", f, a, r, r / a, same }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The export must give the encoder's own bytes.
[ -z "$differ" ] || { echo "the program's video differs from ffmpeg's own" >&2; exit 1; }
