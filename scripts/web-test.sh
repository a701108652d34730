#!/usr/bin/env bash
# The page in a browser: builds it (scripts/web.sh), runs softgl's kernel tests in
# WebAssembly under node, and uses the native program of build/ (scripts/setup.sh),
# then drives headless Chromium through ChromeDriver
# (tests/web/browser_test.py): virtual runs compared byte for byte with `lumitrail
# render`, step times against the native program, bad input, and a screenshot of the
# live page in build-web/test-results/live.png. LUMITRAIL_CHROMIUM and
# LUMITRAIL_CHROMEDRIVER name other browsers than the ones on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh
# softgl's kernel tests in WebAssembly: the page's vector loops give the plain ones' pixels.
node build-web/softgl_web_tests.js --gtest_brief=1
if [ ! -x build/lumitrail ]; then scripts/setup.sh; fi
exec python3 tests/web/browser_test.py --lumitrail build/lumitrail --page build-web --out build-web/test-results
