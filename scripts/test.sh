#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same tests under AddressSanitizer and
# UBSan, then a short fuzzing run of the ZIP reader. A test runs once: a failure fails the run.
# The benchmarks are not built here (configure with -DRUZ_BUILD_BENCH=ON for them, see bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

# ccache keeps the objects of earlier builds (of this or any other clone): in its usual cache
# when that can be written, else in build/ccache.
cache=()
if command -v ccache >/dev/null; then
    cache_dir=$(ccache --get-config cache_dir 2>/dev/null || true)
    if [ -z "$cache_dir" ] || ! { mkdir -p "$cache_dir" && [ -w "$cache_dir" ]; } 2>/dev/null; then
        export CCACHE_DIR="$root/build/ccache"
    fi
    cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUZ_WERROR=$werror \
    -DRUZ_BUILD_BENCH=OFF "${cache[@]}" >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer + UBSan build"
# -O1 with line tables only: the sanitizers' reports still name file and line, and the build takes
# half the time of -O2 with full debug information.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUZ_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DRUZ_WERROR=$werror -DRUZ_BUILD_BENCH=OFF \
    "${cache[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --output-on-failure -j "$jobs")

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing (short run)"
    scripts/fuzz.sh 60
fi
