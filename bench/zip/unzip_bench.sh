#!/usr/bin/env bash
# Extraction benchmark (not a test): ruz-tool unzip against unzip -o -q and bsdtar -xf on the
# same ~170 MiB archive (~320 MiB unpacked), made under /tmp at run time: one large compressible
# patch file, a few incompressible files and hundreds of small ones. Reports the best wall time of
# several runs with the processor time (user + system) of that run, the ratio to each reference
# and the peak memory (maximum resident set size). On a busy machine the processor times show the
# work better than the wall times.
#
# usage: bench/zip/unzip_bench.sh [RUZ_TOOL] [RUNS]
#   RUZ_TOOL defaults to build/release/tools/ruz-tool/ruz-tool (scripts/test.sh builds it).
# Goal: at most 0.55 times bsdtar's time, peak memory under 16 MiB whatever the entries' sizes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${1:-$root/build/release/tools/ruz-tool/ruz-tool}"
runs="${2:-3}"
[ -x "$tool" ] || { echo "ruz-tool not found at $tool (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 1; }

work="$(mktemp -d /tmp/ruz-unzip-bench.XXXXXX)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/maps" "$src/small"

echo "== making the archive in $work"
python3 - "$src" <<'PY'
import os, random, sys
src = sys.argv[1]
random.seed(1)
# One large, compressible patch file (about 224 MiB).
with open(os.path.join(src, "patch_big.pat"), "wb") as f:
    block = b"".join(b"tile %05d %05d %08x\r\n" % (i % 4096, (i * 7) % 4096, random.getrandbits(16))
                     for i in range(65536))
    for n in range(224 * 1024 * 1024 // len(block)):
        f.write(block[n % 97:] + block[:n % 97])
# A few incompressible files (6 x 16 MiB).
for i in range(6):
    with open(os.path.join(src, "maps", "art%d.mul" % i), "wb") as f:
        f.write(os.urandom(16 * 1024 * 1024))
# Hundreds of small files.
for i in range(600):
    with open(os.path.join(src, "small", "file%03d.def" % i), "wb") as f:
        f.write((b"entry %d\r\n" % i) * random.randint(10, 2000))
PY
archive="$work/bench.zip"
(cd "$src" && zip -q -r "$archive" .)
echo "archive: $(du -h "$archive" | cut -f1), content: $(du -sh "$src" | cut -f1)"

# measure NAME COMMAND...: best wall seconds, the peak RSS (KiB) and the processor seconds of that
# run.
measure() {
    local name=$1; shift
    local best="" best_rss="" best_cpu=""
    for _ in $(seq "$runs"); do
        rm -rf "$work/out"; mkdir -p "$work/out"
        sync
        /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null
        read -r secs rss user sys <"$work/time.txt"
        if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then
            best=$secs; best_rss=$rss; best_cpu=$(awk "BEGIN{print $user + $sys}")
        fi
    done
    echo "$name $best $best_rss $best_cpu"
}

echo "== extracting ($runs runs each, best time)"
results="$(
    measure ruz-tool "$tool" unzip "$archive" "$work/out"
    measure unzip unzip -o -q "$archive" -d "$work/out"
    measure bsdtar bsdtar -xf "$archive" -C "$work/out"
)"
echo "$results" | awk '
    { t[$1] = $2; m[$1] = $3; c[$1] = $4; order[NR] = $1 }
    END {
        printf "%-10s %9s %9s %10s %10s %10s %12s\n", "tool", "seconds", "cpu s", "peak MiB", "vs unzip", "vs bsdtar", "cpu vs bsdtar"
        for (i = 1; i <= NR; i++) {
            n = order[i]
            printf "%-10s %9.2f %9.2f %10.1f %9.2fx %9.2fx %12.2fx\n", n, t[n], c[n], m[n] / 1024, t[n] / t["unzip"], t[n] / t["bsdtar"], c[n] / c["bsdtar"]
        }
        printf "goal: ruz-tool at most 0.55x bsdtar, peak under 16 MiB\n"
    }'
