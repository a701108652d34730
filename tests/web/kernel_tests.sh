#!/usr/bin/env bash
# softgl's kernel tests in WebAssembly under node, for a native build's ctest: builds them
# with emscripten into FOLDER, as the page is built (scripts/web.sh), and runs them.
#   kernel_tests.sh SOURCE FOLDER [WARNINGS_AS_ERRORS]
set -euo pipefail
source=$1 folder=$2
# Debian's emscripten runs its tools with the node on PATH, which may not look in
# Debian's own module folder.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { emcmake cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_COMPILE_WARNING_AS_ERROR="${3:-OFF}" -Wno-dev &&
       cmake --build "$folder" -j 2 --target softgl_web_tests; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
exec node "$folder/softgl_web_tests.js" --gtest_brief=1
