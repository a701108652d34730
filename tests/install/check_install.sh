#!/usr/bin/env bash
# The program as users and packagers get it. A Release build of the program alone
# (tests off, GoogleTest and Google Benchmark not even looked for) is installed into a
# scratch DESTDIR for the prefix /usr; with the build tree moved out of reach the
# installed copy must run (info, prefs, render), sit where XScreenSaver looks (the hack
# a link to the one program) and hold no path of the build or the sources. Then the
# Debian package is made, extracted with dpkg-deb -x and run from there, and checked
# with lintian where it is installed (its findings are printed, not failed on), and
# mate-screensaver runs the hack from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
fail() { echo "check_install: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "build without tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_COMPILE_WARNING_AS_ERROR=ON --no-warn-unused-cli >/dev/null
cmake --build "$build" -j "${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}" >/dev/null

step "XScreenSaver folders given relative stay under the prefix"
(cd "$work" && cmake -S "$root" -B "$work/relative" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$work/prefix" \
      -DLUMITRAIL_XSCREENSAVER_HACKDIR=libexec/xscreensaver -DLUMITRAIL_XSCREENSAVER_CONFIGDIR=share/xscreensaver/config \
      >/dev/null)
grep -qx 'LUMITRAIL_XSCREENSAVER_HACKDIR:STRING=libexec/xscreensaver' "$work/relative/CMakeCache.txt" ||
  fail "a relative hack folder was made absolute: $(grep HACKDIR "$work/relative/CMakeCache.txt")"
rm -rf "$work/relative"

step "install into DESTDIR"
dest=$work/root
DESTDIR=$dest cmake --install "$build" --strip >/dev/null
mv "$build" "$work/moved"

# An installed tree: runs from where it is, with nothing of the build or the sources.
check_tree() {
  local tree=$1 usr=$1/usr
  local program=$usr/bin/lumitrail hack=$usr/libexec/xscreensaver/lumitrail
  # The module goes to the library folder, which is multiarch on Debian.
  local module
  module=$(find "$usr/lib" -path '*/lumitrail/Lumitrail.btd')
  [ -n "$module" ] || fail "no module under $usr/lib"
  for path in share/lumitrail/catalogs/deutsch/Lumitrail_btd.catalog \
              share/xscreensaver/config/lumitrail.xml share/applications/screensavers/lumitrail.desktop \
              share/applications/org.lumitrail.Lumitrail.desktop share/metainfo/org.lumitrail.Lumitrail.metainfo.xml \
              share/man/man6/lumitrail.6.gz share/bash-completion/completions/lumitrail share/doc/lumitrail/copyright; do
    [ -e "$usr/$path" ] || fail "$usr/$path is missing"
  done
  [ -L "$hack" ] || fail "$hack is not a link"
  [ "$(readlink -f "$hack")" = "$(readlink -f "$program")" ] || fail "$hack does not lead to $program"
  [ "$(find "$tree" -type f -name lumitrail -perm -u+x | wc -l)" = 1 ] || fail "more than one copy of the program"
  if grep -rlF -e "$build" -e "$work/moved" -e "$root" "$tree"; then fail "installed files name the build or source folder"; fi
  if file "$program" | grep "not stripped"; then fail "$program is not stripped"; fi
  local out
  out=$(env -u LC_ALL -u LANGUAGE LANG=C "$hack" info) || fail "info failed"
  grep -qxF "file:        $module" <<<"$out" || fail "info took another module: $out"
  out=$(env -u LC_ALL -u LANGUAGE LANG=de_DE.UTF-8 "$program" prefs) || fail "prefs failed"
  grep -q "Anzahl der Partikel" <<<"$out" || fail "prefs is not German with LANG=de_DE"
  (cd "$work" && "$program" render --calls 30 --size 160x90 --out "$work/x.png") || fail "render failed"
  file "$work/x.png" | grep -q "PNG image data, 160 x 90" || fail "render wrote no picture"
  grep -q "^Exec=/usr/bin/lumitrail" "$usr/share/applications/org.lumitrail.Lumitrail.desktop" || fail "launcher Exec"
  # mate-screensaver and xfce4-screensaver run programs of their own and XScreenSaver's folders only.
  local saver=$usr/share/applications/screensavers/lumitrail.desktop
  grep -qx "Exec=/usr/libexec/xscreensaver/lumitrail --root" "$saver" && grep -qx "TryExec=/usr/libexec/xscreensaver/lumitrail" "$saver" ||
    fail "screen-saver entry: $(grep Exec "$saver")"
  desktop-file-validate "$usr"/share/applications/*.desktop "$usr"/share/applications/screensavers/*.desktop
  appstreamcli validate --no-net "$usr/share/metainfo/org.lumitrail.Lumitrail.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man6/lumitrail.6.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page: $warnings"
  zcat "$usr/share/man/man6/lumitrail.6.gz" | groff -man -ww -z || fail "groff warnings"
  check_completion "$usr"
}

# The installed completion, asking the installed program.
check_completion() {
  local got
  got=$(PATH=$1/bin:$PATH bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0/share/bash-completion/completions/lumitrail"
    complete_words() {
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=(); _lumitrail 2>/dev/null; echo "${COMPREPLY[*]}"
    }
    complete_words lumitrail re
    complete_words lumitrail render --cl
    complete_words lumitrail run --set sh
    complete_words lumitrail run --set shape=random' "$1")
  [ "$got" = $'render replay\n--clear --clock\nshape=\nrandom-per-clear random-per-train' ] ||
    fail "bash completion gave: $got"
}
check_tree "$dest"
step "installed copy runs without the build tree"

step "uninstall"
mv "$work/moved" "$build"
DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null
left=$(find "$dest" -not -type d -o -path '*lumitrail*')
[ -z "$left" ] || fail "uninstall left: $left"

step "Debian package"
deb=$(cd "$work" && "$root/scripts/package.sh" "$build" | tail -1)
case $(basename "$deb") in lumitrail_*_*.deb) ;; *) fail "package name $deb" ;; esac
dpkg-deb -I "$deb" | grep "Depends: .*libsdl2" || fail "no dependencies from dpkg-shlibdeps"
extracted=$work/deb
dpkg-deb -x "$deb" "$extracted"
mv "$build" "$work/moved"
check_tree "$extracted"
"$root/tests/install/check_mate_screensaver.sh" "$extracted"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$'
if command -v lintian >/dev/null; then
  step "lintian"
  lintian --tag-display-limit 0 "$deb" || true
fi
step "$(basename "$deb") is good"
