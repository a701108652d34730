#!/usr/bin/env bash
# Sets up, builds, and runs every test: the normal build, then the sanitizer stage:
# the ASan+UBSan build, the task test under ThreadSanitizer, and the fuzzers (clang)
# for a bounded time each from their corpora. The TSan and fuzz builds make only what
# they run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh sanitize
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITRAIL_TSAN=ON \
      -DLUMITRAIL_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target reliability_tasks
TSAN_OPTIONS=halt_on_error=1 build-tsan/reliability_tasks

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITRAIL_FUZZ=ON \
      -DLUMITRAIL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target catalog_fuzz tags_fuzz host_settings_fuzz replay_fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -R '_fuzz$'
