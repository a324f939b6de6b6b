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

# The threaded code's tests, run a third time under ThreadSanitizer: the console runner and the
# pump (platform), the piece fetchers of the mirror downloads (core), the CRC helper thread, the
# patch tool's run, the repair and install placing a file while the next one arrives, and the
# update from mirrors (patch, and ruz-tool's mirrors). Only their libraries and test programs are
# built, and only these tests run.
# The test files that hold them, so that only these are compiled a third time:
threaded_files='test_(dos_command|pump|mirror_downloads|tool_mirrors|crc32|patcher_run|update_mirrors|repair_stage)\.cpp'
threaded='^(DosCommandTest|RunWaiting|RunBeside|MirrorDownloadsTest|ToolMirrors|FileCrc|PatcherRunTest|UpdateMirrorsTest|RepairTest)\.'

# The next stage's build runs in the background while a stage's tests run, at the lowest
# priority: most tests wait on their servers and child processes, and the compiler takes the
# cores they leave idle and yields them whenever a test wants them. Its output follows the
# tests' output.
background=
background_log=
start_background() { # log file, command...
    background_log=$1
    shift
    # In a process group of its own, which ends as a whole.
    setsid "$@" >"$background_log" 2>&1 &
    background=$!
}
finish_background() {
    local status=0
    # Nothing runs in the foreground any more: back to the usual priority where that is allowed.
    # (ninja starts each compiler in a process group of its own, within the session.)
    renice -n 0 -p $(ps -o pid= -s "$background" 2>/dev/null) >/dev/null 2>&1 || true
    wait "$background" || status=$?
    background=
    cat "$background_log"
    [ "$status" -eq 0 ] || exit "$status"
}
# A failed stage ends the run and the background work with it.
trap '[ -z "$background" ] || kill -- "-$background" 2>/dev/null || true' EXIT

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release "${common[@]}" >/dev/null
cmake --build build/release -j "$jobs"
seed_costs build/release tests/costs/release.txt
cmake -S . -B build/asan -DRUZ_SANITIZE=ON "${sanitized[@]}" "${common[@]}" >/dev/null
start_background build/asan-build.log nice -n 19 ninja -C build/asan -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$test_jobs")

echo "== AddressSanitizer + UBSan build"
finish_background
seed_costs build/asan tests/costs/asan.txt
cmake -S . -B build/tsan -DRUZ_SANITIZE=thread -DRUZ_TEST_FILES="$threaded_files" \
    "${sanitized[@]}" "${common[@]}" >/dev/null
# The ThreadSanitizer build and then the fuzzer.
start_background build/tsan-build.log nice -n 19 sh -c \
    "ninja -C build/tsan -j $jobs platform_tests core_tests patch_tests && scripts/fuzz.sh 0"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --output-on-failure -j "$test_jobs")

echo "== ThreadSanitizer build (the threaded code's tests)"
finish_background
seed_costs build/tsan tests/costs/tsan.txt
# The fuzzing runs for its minute beside these tests.
start_background build/fuzz.log scripts/fuzz.sh 60
# die_after_fork=0: the tests start child processes (QProcess forks and execs at once) while
# their test servers' threads run.
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tests/tsan.supp" \
    ctest --output-on-failure -j "$test_jobs" -R "$threaded")

echo "== fuzzing (short run)"
finish_background
