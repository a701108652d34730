#!/usr/bin/env bash
# The live page in headless Chromium against the native window at 1920x1080, by turns
# (bench/page.py says what it reports): builds the page first where build-web/ has none
# (scripts/web.sh), and uses the program of build/ (LUMITRAIL=path picks another).
#   bench/page.sh [SECONDS] [TURNS]     (default 10 3)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${LUMITRAIL:-build/lumitrail}
[ -x "$program" ] || { echo "no $program: build the program first (scripts/setup.sh)" >&2; exit 1; }
[ -f build-web/lumitrail.wasm ] || scripts/web.sh
exec python3 bench/page.py --lumitrail "$program" --page build-web --seconds "${1:-10}" --turns "${2:-3}"
