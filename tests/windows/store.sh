#!/usr/bin/env bash
# The screen saver and the user's settings under wine, on an X server of its own
# (tests/host/with_xvfb.sh runs this): /s draws with the settings in
# %APPDATA%\Lumitrail\settings, and with the defaults when the file is garbage or its
# folders are missing. wine sets APPDATA itself, so the prefix's own folder is used and
# emptied again.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output
scr=build-windows/Lumitrail.scr
mkdir -p "$work"
wine_session
roaming=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming
store=$roaming/Lumitrail
trap 'rm -rf "$store"; [[ ! -d $roaming.away ]] || mv "$roaming.away" "$roaming"; wine_stop' EXIT

# brightness NAME: /s for two seconds, then a key; the screen's mean brightness (0-255)
# on standard output, false when /s did not end well.
brightness() {
  wine "$scr" /s </dev/null >"$work/store-$1.out" 2>"$work/store-$1.err" &
  local saver=$! status=0
  sleep 2
  xwd -root -silent >"$work/store-$1.xwd"
  xdotool key space
  wait "$saver" || status=$?
  tests/windows/xwd.py brightness "$work/store-$1.xwd"
  [[ $status == 0 ]]
}

# A white background and many trains: the screen is mostly white.
mkdir -p "$store"
printf 'background = White\nparticles = 300\n' >"$store/settings"
white=$(brightness white) || fail "/s with a stored white background did not end well"
[[ $white -ge 160 ]] || fail "/s did not take the stored white background (brightness $white)"
# Garbage, a line too long, no folders: the default black background.
printf '\0\377\376 garbage \033[31m\nbackground = nonsense\n' >"$store/settings"
garbage=$(brightness garbage) || fail "/s with a garbage store did not end well"
head -c 5000 /dev/zero | tr '\0' x >"$store/settings"
long=$(brightness long-line) || fail "/s with a line too long did not end well"
rm -rf "$store"
mv "$roaming" "$roaming.away"
missing=$(brightness missing) || fail "/s without an application data folder did not end well"
mv "$roaming.away" "$roaming"
for case in "garbage $garbage" "long-line $long" "missing $missing"; do
  read -r name value <<<"$case"
  [[ $value -le 60 ]] || fail "/s with the store $name did not draw on the default black (brightness $value)"
done

[[ $failed == 0 ]] || exit 1
echo "the saver's settings: a stored white background drawn (brightness $white); garbage, a long line and no folder gave the default black ($garbage, $long, $missing)"
