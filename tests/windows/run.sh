#!/usr/bin/env bash
# The Windows build's tests under wine (scripts/windows.sh test runs this after the
# build): the portable unit tests, the golden runs (tests/golden/runs.txt), whose
# traces and pictures must be byte-identical to the Linux program's, the screen saver
# in Xvfb (tests/windows/saver.sh) and on two monitors (tests/windows/monitors.sh), its
# package (tests/windows/package.sh) and the user's settings it draws with
# (tests/windows/store.sh). A test program must also have printed its closing line,
# and a render's trace (which ends with the module's closing) must match whole: wine
# can report a crash as success.
set -euo pipefail
cd "$(dirname "$0")/../.."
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

# The golden runs (tests/golden/runs.txt), whose traces and pictures are the Linux
# program's, written into a folder whose name the ANSI code page may not hold. A
# reproducible run takes no settings of the user's: a store that would change every
# picture is there meanwhile.
store=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Lumitrail
trap 'rm -rf "$store"; wine_stop' EXIT
mkdir -p "$store"
printf 'background = White\nparticles = 300\nshape = stars\n' >"$store/settings"
start=$SECONDS
python3 tests/golden/golden.py --program "wine build-windows/lumitrail_render.exe" --folder "$work/français" \
  --jobs "${JOBS:-2}" >"$work/golden.out" 2>&1 ||
  { grep -v '^ok' "$work/golden.out" || true; fail "the golden runs under wine ($work/golden.out)"; }
rm -rf "$store"
echo "golden runs: $(tail -1 "$work/golden.out") in $((SECONDS - start)) s"

# The screen saver on an X server of its own, with a wine server of its own (each
# script's wine_session ends the one before).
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
