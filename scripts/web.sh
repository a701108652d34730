#!/usr/bin/env bash
# Builds the page into build-web/ with Debian's emscripten (scripts/setup.sh installs
# it): index.html, its script and style, lumitrail.js, lumitrail.wasm and
# lumitrail.data (the catalogs). To look at it:
#   (cd build-web && python3 -m http.server 8000 --bind 127.0.0.1)
# and open http://127.0.0.1:8000/ in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's emscripten runs its JavaScript tools with the node on PATH, which does not
# look in Debian's own module folder (acorn) when it is not Debian's node.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=${WARNINGS_AS_ERRORS:-OFF} -Wno-dev >/dev/null
cmake --build build-web -j "${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
