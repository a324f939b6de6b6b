#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same tests under AddressSanitizer and
# UBSan, then a short fuzzing run of the ZIP reader.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUZ_WERROR=$werror -DRUZ_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"
# A test that fails is run once more before the run counts as failed; CTest reports every retry.
(cd build/release && ctest --output-on-failure -j "$jobs" --repeat until-pass:2)

echo "== AddressSanitizer + UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUZ_SANITIZE=ON -DRUZ_WERROR=$werror >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --output-on-failure -j "$jobs" --repeat until-pass:2)

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing (short run)"
    scripts/fuzz.sh 60
fi
