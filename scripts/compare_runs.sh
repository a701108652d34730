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

T=0x804254  # the settings' tags: ${T}A8 is the particle count, ..
runs=()
for shape in 0 1 2 3 4 5 6 7 9; do
  for fill in 0 1 2 3; do
    runs+=("120x90 40 ${T}AF=$shape ${T}AB=$fill ${T}B0=$((fill % 2)) ${T}A9=1")
  done
done
for size in 0 1 2 3 4 5; do runs+=("200x150 30 ${T}B1=$size ${T}AF=7 ${T}B0=1"); done
for scheme in 0 1 2 3 4 5 6 7 9 -1; do runs+=("160x120 30 ${T}B2=$scheme ${T}A9=1 ${T}AA=0"); done
for fade in 0 1 2 3 4 5 6 7 8 9 10 11 -3 12; do runs+=("96x64 40 ${T}AD=$fade ${T}AC=$((fade % 6))"); done
for rate in 0 1 2 3 4 5 8; do runs+=("96x64 30 ${T}AC=$rate ${T}AD=2"); done
for speed in 0 1 2 3 4 5 6; do runs+=("96x64 30 ${T}B3=$speed ${T}A8=300"); done
for colour in 0 1 2 17 34; do runs+=("64x48 20 ${T}AA=$colour ${T}A9=1 ${T}AD=5"); done
runs+=("1x1 20 ${T}A8=5" "3x200 30 ${T}AF=5" "640x480 10 ${T}AF=7 ${T}AB=3 ${T}B1=5"
       "1920x1080 4 ${T}A8=300 ${T}AF=7 ${T}AD=4" "800x600 10 ${T}B1=4 ${T}AF=5 ${T}B3=6")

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
