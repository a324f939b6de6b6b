#!/usr/bin/env bash
# Builds the ZIP reader's fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) into build/fuzz
# and runs it for the given number of seconds on the seed corpus and the earlier findings.
# New inputs go to build/fuzz/corpus; a crash is saved in build/fuzz/artifacts and ends the run
# with a non-zero status: add it to tests/data/zip/fuzz/ as a regression fixture. With 0 seconds
# it only builds the fuzzer.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g" \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target zip_fuzzer
[ "$seconds" -gt 0 ] || exit 0
mkdir -p build/fuzz/corpus build/fuzz/artifacts
# The scratch folder lives in memory where it can: the fuzzer writes files for every input.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build/fuzz/zip_fuzzer build/fuzz/corpus fuzz/corpus tests/data/zip/fuzz \
    -max_total_time="$seconds" -timeout=20 -max_len=65536 \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1
