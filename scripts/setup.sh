#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only those
# missing), then configures and builds the given build folders.
#   scripts/setup.sh                 normal build in build/
#   scripts/setup.sh sanitize        also the ASan+UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev libsdl2-dev libx11-dev libosmesa6-dev ffmpeg
          clang libclang-rt-14-dev xvfb xscreensaver x11-apps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
if [ "${1:-}" = sanitize ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMITRAIL_SANITIZE=ON \
        -DLUMITRAIL_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
fi
