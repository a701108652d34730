#!/usr/bin/env bash
# Renders a fixed set of reproducible runs with two builds of the host and reports
# every run whose trace or picture differs. For changes that must not move a pixel:
#   scripts/compare_runs.sh OLD/lumitrail NEW/lumitrail
# The runs cover every shape choice, fill, size class, colour scheme, fade time,
# update rate and movement speed, random and named backgrounds, rotation, clears
# (a one-second interval) and picture sizes from tiny to full HD. Each old trace is
# also replayed by both builds, and the two pictures compared.
set -euo pipefail
old=$1 new=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The settings' preference ids, by name, as the new build gives them; the values are
# list positions (choices) or numbers, as the module takes them.
declare -A id
while read -r name tag; do id[$name]=$tag; done < <("$new" prefs --json |
  sed -n 's/^    {"name": "\([a-z]*\)", "option": "[a-z-]*", "id": "\(0x[0-9a-f]*\)".*/\1 \2/p')
for name in particles clear updates background fade movement colour shape size rotate fill; do
  [[ -n ${id[$name]:-} ]] || { echo "$new prefs --json names no setting '$name'" >&2; exit 2; }
done
P=${id[particles]} CLEAR=${id[clear]} U=${id[updates]} BG=${id[background]} FADE=${id[fade]}
MOVE=${id[movement]} SCHEME=${id[colour]} SHAPE=${id[shape]} SIZE=${id[size]} ROT=${id[rotate]} FILL=${id[fill]}
runs=()
for shape in 0 1 2 3 4 5 6 7 9; do
  for fill in 0 1 2 3; do
    runs+=("120x90 40 $SHAPE=$shape $FILL=$fill $ROT=$((fill % 2)) $CLEAR=1")
  done
done
for size in 0 1 2 3 4 5; do runs+=("200x150 30 $SIZE=$size $SHAPE=7 $ROT=1"); done
for scheme in 0 1 2 3 4 5 6 7 9 -1; do runs+=("160x120 30 $SCHEME=$scheme $CLEAR=1 $BG=0"); done
for fade in 0 1 2 3 4 5 6 7 8 9 10 11 -3 12; do runs+=("96x64 40 $FADE=$fade $U=$((fade % 6))"); done
for rate in 0 1 2 3 4 5 8; do runs+=("96x64 30 $U=$rate $FADE=2"); done
for speed in 0 1 2 3 4 5 6; do runs+=("96x64 30 $MOVE=$speed $P=300"); done
for colour in 0 1 2 17 34; do runs+=("64x48 20 $BG=$colour $CLEAR=1 $FADE=5"); done
runs+=("1x1 20 $P=5" "3x200 30 $SHAPE=5" "640x480 10 $SHAPE=7 $FILL=3 $SIZE=5"
       "1920x1080 4 $P=300 $SHAPE=7 $FADE=4" "800x600 10 $SIZE=4 $SHAPE=5 $MOVE=6")

render() {  # binary out-prefix size calls tags...
  local bin=$1 out=$2 size=$3 calls=$4; shift 4
  local args=()
  for tag in "$@"; do args+=(--tag "$tag"); done
  "$bin" render --clock 5000:700:1234 --calls "$calls" --size "$size" "${args[@]}" \
    --trace "$out.trace" --out "$out.png" >/dev/null 2>&1 || echo "exit $?" >"$out.failed"
}

differ=0
for i in "${!runs[@]}"; do
  read -r -a run <<<"${runs[$i]}"
  render "$old" "$work/old$i" "${run[@]}" &
  render "$new" "$work/new$i" "${run[@]}" &
  wait
  if [[ -e $work/old$i.trace ]]; then
    "$old" replay "$work/old$i.trace" --out "$work/old$i.replay.png" >/dev/null 2>&1 || true
    "$new" replay "$work/old$i.trace" --out "$work/new$i.replay.png" >/dev/null 2>&1 || true
  fi
  for kind in trace png failed replay.png; do
    if ! cmp -s "$work/old$i.$kind" "$work/new$i.$kind" 2>/dev/null; then
      if [[ -e $work/old$i.$kind || -e $work/new$i.$kind ]]; then
        echo "differs ($kind): ${runs[$i]}"
        differ=$((differ + 1))
      fi
    fi
  done
  rm -f "$work"/old$i.* "$work"/new$i.*
done
echo "${#runs[@]} runs compared, $differ differences"
[[ $differ == 0 ]]
