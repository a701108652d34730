#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing, with sudo and
# apt-get; waits while another apt, such as a desktop's updates, holds the lock), then
# configures and builds.
#   scripts/setup.sh program     the program alone (module, catalogs, XScreenSaver file) in build/
#   scripts/setup.sh             everything in build/: the program, tests, benchmarks, Mesa comparisons
#                                (and the packages of the page: emscripten, Chromium, ChromeDriver)
#   scripts/setup.sh sanitize    that and the ASan+UBSan build in build-asan/
#   scripts/setup.sh windows     only the packages of the Windows build and its tests under wine
#                                (scripts/windows.sh builds it)
# WARNINGS_AS_ERRORS=ON makes every warning an error (the test script sets it); JOBS=N
# builds on N processes instead of one per core (as does CMAKE_BUILD_PARALLEL_LEVEL).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}

program_packages=(build-essential cmake ninja-build pkg-config libpng-dev libsdl2-dev libx11-dev libxext-dev ffmpeg)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxdamage-dev libosmesa6-dev clang libclang-rt-14-dev clang-19 clang-format-14
               python3 xvfb xscreensaver x11-apps libxml2-utils weston desktop-file-utils appstream lintian groff man-db bash-completion
               mate-screensaver dbus-x11 imagemagick xdotool x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy
               sway swayidle wtype
               emscripten chromium chromium-driver)
windows_packages=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 nsis xvfb xdotool x11-apps x11-xserver-utils
                  xserver-xorg-core xserver-xorg-video-dummy python3)
packages=("${program_packages[@]}")
case $mode in
  program) ;;
  windows) packages+=("${windows_packages[@]}") ;;
  *) packages+=("${test_packages[@]}") ;;
esac
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}" >/dev/null
fi

[ "$mode" = windows ] && exit 0

jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}  # JOBS=N (or CMAKE_BUILD_PARALLEL_LEVEL) asks for fewer
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=${WARNINGS_AS_ERRORS:-OFF}
if [ "$mode" = program ]; then
  # Tests stay configured where their packages are there already.
  testing=(); installed libgtest-dev || testing=(-DBUILD_TESTING=OFF)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" "$werror" >/dev/null
  cmake --build build -j "$jobs" --target lumitrail lumitrail_xscreensaver_xml
  exit 0
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DLUMITRAIL_BENCH=ON \
      -DLUMITRAIL_MESA=ON "$werror" >/dev/null
cmake --build build -j "$jobs"
if [ "$mode" = sanitize ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMITRAIL_SANITIZE=ON \
        -DLUMITRAIL_BENCH=OFF -DLUMITRAIL_MESA=ON "$werror" >/dev/null
  cmake --build build-asan -j "$jobs"
fi
