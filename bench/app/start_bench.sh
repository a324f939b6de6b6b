#!/usr/bin/env bash
# Start-up benchmark (not a test): the launcher's start to its first painted window against a
# bare Qt window of the same size, started alternately on a private Xvfb (black root, no window
# manager). The launcher runs on an up-to-date demo shard (made by ruz-tool demo, served by
# ruz-tool serve and brought up to date by ruz-tool update), as a player starts it with the
# download folder's address. Prints each run's milliseconds to the first frame (wall clock) and the
# CPU milliseconds the program had used by then, the medians and their ratios.
#
# usage: bench/app/start_bench.sh [BUILD] [RUNS]
#   BUILD is a build folder configured with -DRUZ_BUILD_BENCH=ON (default build/bench), with the
#   targets RUZivoduv ruz-tool demo-patcher demo-client first_frame bare_window built.
# Goal: the launcher at most 1.3 times the bare window's time (the CPU figure is the steadier one
# on a busy machine).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"
runs="${2:-10}"
tool="$build/tools/ruz-tool/ruz-tool"
probe="$build/bench/app/first_frame"
bare="$build/bench/app/bare_window"
for f in "$tool" "$probe" "$bare" "$build/src/app/RUZivoduv"; do
    [ -x "$f" ] || { echo "$f not found (build it first)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb missing (Debian package: xvfb)" >&2; exit 1; }

work="$(mktemp -d /tmp/ruz-start-bench.XXXXXX)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$tool" demo "$work/shard" --launcher "$build/src/app/RUZivoduv" \
    --patcher "$(find "$build" -name demo-patcher -type f -perm -u+x | head -n 1)" \
    --client "$(find "$build" -name demo-client -type f -perm -u+x | head -n 1)" >/dev/null
"$tool" serve "$work/shard/download" >"$work/serve.url" 2>"$work/serve.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/serve.url" ] && break; sleep 0.1; done
url=$(head -n 1 "$work/serve.url")
"$tool" update "$work/shard/launcher" "$url" >/dev/null

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -br -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

launcher_ms=()
launcher_cpu=()
bare_ms=()
bare_cpu=()
# One warm-up of each, then the two in turn.
"$probe" "$work/shard/launcher/RUZivoduv" "$url" >/dev/null
"$probe" "$bare" 604 456 >/dev/null
for i in $(seq "$runs"); do
    read -r wall cpu < <("$probe" "$work/shard/launcher/RUZivoduv" "$url")
    launcher_ms+=("$wall")
    launcher_cpu+=("$cpu")
    read -r wall cpu < <("$probe" "$bare" 604 456)
    bare_ms+=("$wall")
    bare_cpu+=("$cpu")
    echo "run $i: launcher ${launcher_ms[-1]} ms (CPU ${launcher_cpu[-1]} ms)," \
        "bare window ${bare_ms[-1]} ms (CPU ${bare_cpu[-1]} ms)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
report() {
    awk -v what="$1" -v l="$2" -v b="$3" 'BEGIN {
        printf "median %s: launcher %.1f ms, bare window %.1f ms, ratio %.2fx (goal: at most 1.3x)\n",
            what, l, b, l / b }'
}
report "to the first frame" "$(median "${launcher_ms[@]}")" "$(median "${bare_ms[@]}")"
report "CPU time" "$(median "${launcher_cpu[@]}")" "$(median "${bare_cpu[@]}")"
