#!/usr/bin/env bash
# Sets up, checks the layout of the C++ files (.clang-format), builds, and runs every
# test, with every warning an error: the normal build (GCC, RelWithDebInfo), then the
# sanitizer stage: the ASan+UBSan build, the task test, softgl's thread test and the
# video tests under ThreadSanitizer, and the fuzzers (clang) for a bounded time each
# from their corpora; a Release build with clang 19; the program as installed and
# packaged (a Release build with GCC and no tests, tests/install/check_install.sh);
# then the page in headless Chromium (scripts/web-test.sh), and last the Windows build
# with its tests under wine (scripts/windows.sh test). The TSan and fuzz builds
# make only what they run.
set -euo pipefail
cd "$(dirname "$0")/.."
export WARNINGS_AS_ERRORS=ON

# Every include between folders must follow the graph in scripts/layers.txt, which the
# layer targets hold in the build; the build cannot refuse an include relative to the
# including file, which this refuses; and docs/architecture.md draws the same graph.
layers=$(grep -oE '^[a-z_/]+:' scripts/layers.txt | tr -d : | tr '\n' ' ')
against=$(while IFS=: read -r folder allowed; do
  [[ $folder == \#* || -z $folder ]] && continue
  { grep -rnoE '#include "[a-z_]+/[^"]+"' "$folder" || true; } |
    while IFS= read -r line; do
      path=${line#*#include \"} && used=${path%%/*} && room=${path#*/} && room=$used/${room%%/*}
      [[ " $layers " == *" $room "* ]] && used=$room
      [[ $used == "$folder" || " $allowed " == *" $used "* ]] || echo "$line"
    done
  grep -rnE '#include ["<][^">]*\.\./' "$folder" || true
done <scripts/layers.txt)
[[ -z $against ]] || { echo "includes against scripts/layers.txt:"$'\n'"$against"; exit 1; }
drawn=$(sed -nE 's/^    ([a-z_/]+) +-> (.*)$/\1: \2/p; s/^    ([a-z]+) +([a-z]+) +the ground.*$/\1:\n\2:/p' docs/architecture.md)
listed=$(grep -E '^[a-z_/]+:' scripts/layers.txt | sed 's/ *$//')
[[ $drawn == "$listed" ]] || { echo "docs/architecture.md draws another graph than scripts/layers.txt:"; diff <(echo "$drawn") <(echo "$listed"); exit 1; }

scripts/setup.sh sanitize
# Every C++ file in the layout of .clang-format, as Debian 12's clang-format 14 lays it out.
command -v clang-format-14 >/dev/null || { echo "the layout check needs clang-format-14 (scripts/setup.sh installs it)"; exit 1; }
unformatted=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run 2>&1 |
  grep -oE '^[^ :]+:[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u || true)
[[ -z $unformatted ]] || {
  echo "not in .clang-format's layout (git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i):"$'\n'"$unformatted"
  exit 1
}

jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}  # JOBS=N (or CMAKE_BUILD_PARALLEL_LEVEL) asks for fewer
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITRAIL_TSAN=ON \
      -DLUMITRAIL_BENCH=OFF "$werror" >/dev/null
cmake --build build-tsan -j "$jobs" --target reliability_tasks softgl_threads_tests \
      lumitrail host_tests host_process_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/reliability_tasks
TSAN_OPTIONS=halt_on_error=1 build-tsan/softgl_threads_tests
# A video's writer thread beside the drawing, through stops, full disks and failing encoders.
TSAN_OPTIONS=halt_on_error=1 build-tsan/host_tests --gtest_filter='Render.*'
TSAN_OPTIONS=halt_on_error=1 build-tsan/host_process_tests --gtest_filter='StopSignals.*:FullDisk.*:ClosedStreams.*'

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITRAIL_FUZZ=ON \
      -DLUMITRAIL_BENCH=OFF "$werror" >/dev/null
cmake --build build-fuzz -j "$jobs" --target catalog_fuzz tags_fuzz host_settings_fuzz replay_fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -R '_fuzz$'

# The newest clang Debian 12 offers, for the warnings the older one does not give.
CC=clang-19 CXX=clang++-19 cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMITRAIL_BENCH=ON \
      -DLUMITRAIL_MESA=ON "$werror" >/dev/null
cmake --build build-clang -j "$jobs"
# The golden runs of clang's program: the same traces and pictures as GCC's.
ctest --test-dir build-clang --output-on-failure -R '^golden_runs$'

tests/install/check_install.sh

scripts/web-test.sh

# ---- Windows: the cross build with mingw-w64 and its tests under wine, the renders
# compared with build/lumitrail's (scripts/windows.sh, tests/windows/run.sh).
scripts/windows.sh test
