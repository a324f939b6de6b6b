#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same tests under AddressSanitizer and
# UBSan, then the tests of the threaded code under ThreadSanitizer, then a short fuzzing run of
# the ZIP reader. A test runs once: a failure fails the run.
# The benchmarks are not built here (configure with -DRUZ_BUILD_BENCH=ON for them, see bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)
# Most tests wait on their servers and child processes rather than compute: twice as many at once
# as there are cores keeps the cores busy.
test_jobs=$((jobs * 2))
# ctest starts the tests that took longest in the build folder's last run first; a fresh clone has
# no last run and would start them in the order they are listed, the longest (the end-to-end
# tests, listed last) at the end, while the other slots stand idle. The seconds each test took in
# a run of this kind stand in until the build folder has its own.
seed_costs() { # build folder, tests/costs/<kind>.txt
    mkdir -p "$1/Testing/Temporary"
    local record="$1/Testing/Temporary/CTestCostData.txt"
    [ -e "$record" ] || cp "$2" "$record"
}

. scripts/build_cache.sh
common=(-G Ninja -DRUZ_WERROR=$werror -DRUZ_BUILD_BENCH=OFF -DRUZ_UNITY_BUILD=ON "${cache[@]}")
# The sanitizer builds: -O1 with line tables only; the reports still name file and line, and the
# build takes half the time of -O2 with full debug information.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release "${common[@]}" >/dev/null
cmake --build build/release -j "$jobs"
seed_costs build/release tests/costs/release.txt
(cd build/release && ctest --output-on-failure -j "$test_jobs")

echo "== AddressSanitizer + UBSan build"
cmake -S . -B build/asan -DRUZ_SANITIZE=ON "${sanitized[@]}" "${common[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
seed_costs build/asan tests/costs/asan.txt
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --output-on-failure -j "$test_jobs")

echo "== ThreadSanitizer build (the threaded code's tests)"
# The code with threads of its own: the console runner and the pump (platform), the piece
# fetchers of the mirror downloads (core), the CRC helper thread, the patch tool's run, the repair
# and install placing a file while the next one arrives, and the
# update from mirrors (patch, and ruz-tool's mirrors). Only their libraries and test programs are
# built, and only these tests run.
# The test files that hold them, so that only these are compiled a third time:
threaded_files='test_(dos_command|pump|mirror_downloads|tool_mirrors|crc32|patcher_run|update_mirrors|repair_stage)\.cpp'
threaded='^(DosCommandTest|RunWaiting|MirrorDownloadsTest|ToolMirrors|FileCrc|PatcherRunTest|UpdateMirrorsTest|RepairTest)\.'
cmake -S . -B build/tsan -DRUZ_SANITIZE=thread -DRUZ_TEST_FILES="$threaded_files" \
    "${sanitized[@]}" "${common[@]}" >/dev/null
cmake --build build/tsan -j "$jobs" --target platform_tests core_tests patch_tests
seed_costs build/tsan tests/costs/tsan.txt
# die_after_fork=0: the tests start child processes (QProcess forks and execs at once) while
# their test servers' threads run.
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tests/tsan.supp" \
    ctest --output-on-failure -j "$test_jobs" -R "$threaded")

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing (short run)"
    scripts/fuzz.sh 60
fi
