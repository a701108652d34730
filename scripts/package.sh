#!/usr/bin/env bash
# Makes the Debian package lumitrail_<version>_<arch>.deb in the current folder: a
# Release build of the program alone (in build-package/, or the folder given), for
# the prefix /usr, packed by CPack with its dependencies from dpkg-shlibdeps.
#   scripts/package.sh [BUILD_FOLDER] [CMAKE_OPTIONS...]
set -euo pipefail
out=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
shift || true
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing: install dpkg-dev" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb=$(ls "$build"/package/lumitrail_*.deb)
mv "$deb" "$out/"
echo "$out/$(basename "$deb")"
