#!/usr/bin/env bash
# The Windows package (tests/host/with_xvfb.sh runs this): the saver's resources (its
# name for the settings panel, its version, icon and manifest), the zip's files by
# their names, and the installer under wine, silently: it installs the saver and makes
# it the screen saver, the saver runs from where the setting points, and the uninstaller
# takes all of it back.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output
mkdir -p "$work"
version=$(sed -nE 's/^project\(Lumitrail VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
package=build-windows/Lumitrail-$version-windows-x64
wine_session

x86_64-w64-mingw32-windres -i build-windows/Lumitrail.scr -O rc >"$work/resources.rc"
for want in '^  1, "Lumitrail"$' "^ FILEVERSION ${version%%.*}, ${version#*.}, 0, 0$" \
  "VALUE \"ProductVersion\", \"$version\"" '^1 24 /\* RT_MANIFEST \*/$' '^1 14 /\* RT_GROUP_ICON \*/$'; do
  grep -qE "$want" "$work/resources.rc" || fail "the saver's resources have no line like: $want"
done
# The manifest is kept as bytes in the dump: look for it in the program itself.
for want in 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2'; do
  grep -qF "$want" build-windows/Lumitrail.scr || fail "the manifest does not hold: $want"
done

python3 - "$package.zip" <<'PY' || fail "the zip does not hold the saver and its catalogs (by their names)"
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
want = {"Lumitrail/Lumitrail.scr", "Lumitrail/LICENSE.txt"} | {
    f"Lumitrail/catalogs/{language}/Lumitrail_btd.catalog"
    for language in ("english", "deutsch", "français", "español", "italiano", "nederlands", "polski")}
sys.exit(0 if want <= names else f"missing: {sorted(want - names)}")
PY

desktop='HKCU\Control Panel\Desktop'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumitrail'
# The saver's setting, as a Windows path, or nothing.
saver_setting() {
  wine reg query "$desktop" /v SCRNSAVE.EXE </dev/null >"$work/reg.out" 2>/dev/null || true
  tr -d '\r' <"$work/reg.out" | sed -nE 's/^ *SCRNSAVE\.EXE +REG_SZ +//p'
}
wine reg delete "$desktop" /v SCRNSAVE.EXE /f </dev/null >/dev/null 2>&1 || true

wine_run "$work/setup.out" "$work/setup.err" "$package-setup.exe" /S || fail "the installer failed"
folder=$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Lumitrail' | head -n 1)
if [[ -z $folder ]]; then
  fail "the installer made no folder in AppData\\Local\\Programs"
else
  for file in Lumitrail.scr Uninstall.exe catalogs/français/Lumitrail_btd.catalog; do
    [[ -f $folder/$file ]] || fail "the installer did not install $file"
  done
  cmp -s "$folder/Lumitrail.scr" build-windows/Lumitrail.scr || fail "the installed saver is not the one built"
fi
setting=$(saver_setting)
[[ -n $setting ]] || fail "the installer did not make Lumitrail the screen saver"
# The saver, started as Windows starts it, by the setting, with a preview handle that is
# no window: it ends at once, and with 0 only when it ran.
[[ -z $setting ]] || wine_run "$work/installed.out" "$work/installed.err" "$setting" /p 1001 ||
  fail "the saver did not run from its setting: $setting"
wine reg query "$uninstall" /v UninstallString </dev/null >/dev/null 2>&1 || fail "no uninstall entry"

# The uninstaller runs a copy of itself and returns at once: wait for the folder to go.
if [[ -n $folder ]]; then
  wine_run "$work/uninstall.out" "$work/uninstall.err" "$folder/Uninstall.exe" /S || fail "the uninstaller failed"
  for _ in $(seq 100); do
    [[ -d $folder ]] || break
    sleep 0.1
  done
  [[ ! -d $folder ]] || fail "the uninstaller left: $(find "$folder" | tr '\n' ' ')"
fi
[[ -z $(saver_setting) ]] || fail "the uninstaller left Lumitrail the screen saver"
! wine reg query "$uninstall" </dev/null >/dev/null 2>&1 || fail "the uninstaller left its entry"

[[ $failed == 0 ]] || exit 1
echo "the package: resources, zip, installer (setting: $setting) and uninstaller right"
