#!/usr/bin/env bash
# The Windows build's tests under wine (scripts/windows.sh test runs this after the
# build): the portable unit tests, a table of virtual renders whose traces and pictures
# must be byte-identical to the Linux program's ($LUMITRAIL_LINUX, default
# build/lumitrail), the screen saver in Xvfb (tests/windows/saver.sh) and on two
# monitors (tests/windows/monitors.sh), its package (tests/windows/package.sh) and the
# user's settings it draws with (tests/windows/store.sh). A test program must also have
# printed its closing line, and a render's trace (which ends with the module's closing)
# must match whole: wine can report a crash as success.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=${LUMITRAIL_LINUX:-build/lumitrail}
[[ -x $linux ]] || { echo "the render comparison needs the Linux program: $linux is missing"; exit 1; }
# A zone half an hour off the hour, so that the local clock's offset is seen.
export TZ=Asia/Kolkata
source tests/windows/wine.sh
work=build-windows/test-output
rm -rf "$work" && mkdir -p "$work/français"
wine_session

for suite in colour engine render settings module prefs softgl system host; do
  out=$work/$suite.out
  start=$SECONDS
  status=0
  # A suite takes seconds; one that hangs is ended and failed instead of holding the run.
  timeout -k 5 120 wine "build-windows/${suite}_windows_tests.exe" </dev/null >"$out" 2>"$work/$suite.err" || status=$?
  if [[ $status != 0 ]]; then
    grep -E '^\[  FAILED  \]' "$out" || true
    fail "${suite}_windows_tests (exit status $status; $out)"
  elif ! grep -qE '^\[  PASSED  \] [0-9]+ tests?\.'$'\r''?$' "$out"; then
    fail "${suite}_windows_tests did not finish ($out)"
  else
    echo "${suite}_windows_tests: $(grep -E '^\[  PASSED' "$out" | tr -d '\r') in $((SECONDS - start)) s"
  fi
done

# The same reproducible runs on both systems: size, calls, drawing threads, setting tags.
T=0x804254  # the settings' tags, as in scripts/compare_runs.sh
runs=(
  "1x1 20 1 ${T}A8=5"
  "3x200 30 2 ${T}AF=5"
  "120x90 40 1 ${T}AF=7 ${T}AB=3 ${T}B0=1 ${T}A9=1"
  "333x217 30 4 ${T}B2=3 ${T}A9=1 ${T}AA=0"
  "640x480 10 3 ${T}AF=7 ${T}AB=3 ${T}B1=5"
  "800x600 10 8 ${T}B1=4 ${T}AF=5 ${T}B3=6"
  "1280x720 8 2 ${T}AD=2 ${T}AC=3 ${T}B2=-1"
  "1920x1080 4 4 ${T}A8=300 ${T}AF=7 ${T}AD=4"
)
for i in "${!runs[@]}"; do
  read -r size calls threads tags <<<"${runs[$i]}"
  args=(--clock 5000:700:1234 --calls "$calls" --size "$size" --threads "$threads")
  for tag in $tags; do args+=(--tag "$tag"); done
  # The Windows side writes into a folder whose name the ANSI code page may not hold.
  linux_out=$work/linux$i windows_out=$work/français/windows$i
  "$linux" render "${args[@]}" --trace "$linux_out.trace" --out "$linux_out.png" >/dev/null 2>&1 ||
    { fail "the Linux render of: ${runs[$i]}"; continue; }
  tests/windows/png_to_ppm.py "$linux_out.png" "$linux_out.ppm"
  wine_run "$windows_out.out" "$windows_out.err" build-windows/lumitrail_render.exe "${args[@]}" \
    --trace "$windows_out.trace" --out "$windows_out.ppm" || { fail "the Windows render of: ${runs[$i]}"; continue; }
  same=yes
  for kind in trace ppm; do
    cmp -s "$linux_out.$kind" "$windows_out.$kind" || { fail "the ${kind}s differ: ${runs[$i]}"; same=no; }
  done
  [[ $same == yes ]] && echo "render $size x$calls on $threads threads: trace and picture the same ($(sha256sum <"$windows_out.ppm" | cut -c1-12))"
done

# The screen saver on an X server of its own, with a wine server of its own.
wine_stop
tests/host/with_xvfb.sh tests/windows/saver.sh || fail "the screen saver (tests/windows/saver.sh)"
status=0
tests/host/with_monitors.sh tests/windows/monitors.sh || status=$?
case $status in
  0) ;;
  77) echo "two monitors: skipped (tests/host/with_monitors.sh needs Xorg's dummy driver and root)" ;;
  *) fail "the screen saver on two monitors (tests/windows/monitors.sh)" ;;
esac
tests/host/with_xvfb.sh tests/windows/package.sh || fail "the package (tests/windows/package.sh)"
tests/host/with_xvfb.sh tests/windows/store.sh || fail "the saver's settings (tests/windows/store.sh)"
tests/host/with_xvfb.sh tests/windows/dialog.sh || fail "the settings dialog (tests/windows/dialog.sh)"

[[ $failed == 0 ]] || { echo "$failed Windows tests failed"; exit 1; }
echo "every Windows test passed"
