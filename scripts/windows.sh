#!/usr/bin/env bash
# Cross-builds the Windows programs into build-windows/ with Debian's mingw-w64
# (cmake/mingw-w64.cmake), installing the packages it needs first:
#   scripts/windows.sh           the build, and the saver's zip and installer
#   scripts/windows.sh test      the build, then its tests under wine (tests/windows/run.sh)
# The catalog compiler runs on the build machine, so a native build of it alone comes
# first, in build-windows/native/ (and of the Linux program, when the tests need one
# and build/ has none).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-build}
scripts/setup.sh windows
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=${WARNINGS_AS_ERRORS:-OFF}
testing=-DBUILD_TESTING=$([ "$mode" = test ] && echo ON || echo OFF)

cmake -S . -B build-windows/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$werror" >/dev/null
cmake --build build-windows/native -j "$jobs" --target lumicat
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DLUMITRAIL_LUMICAT="$PWD/build-windows/native/catalogs/lumicat" "$testing" "$werror" >/dev/null
cmake --build build-windows -j "$jobs"
[ "$mode" = test ] || exit 0
# The renders are compared with the Linux program's: build/'s, else the native build's.
if [[ -z ${LUMITRAIL_LINUX:-} && ! -x build/lumitrail ]]; then
  cmake --build build-windows/native -j "$jobs" --target lumitrail
  export LUMITRAIL_LINUX=build-windows/native/lumitrail
fi
tests/windows/run.sh
