#!/bin/sh
# HTTPDownloadFile against curl -o: both fetch the same 256 MiB file from an nginx of our own on
# 127.0.0.1 (generated configuration under /tmp, a free port, stopped at the end), writing to the
# same folder (in memory under /dev/shm when there is one, so that the disk does not set the pace).
# The goal is at least 0.9 times curl's throughput.
#
# usage: bench/http/run_download_bench.sh <build folder configured with -DRUZ_BUILD_BENCH=ON> [runs]
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
runs=${2:-5}
program="$build/bench/http/bench_http_download"
[ -x "$program" ] || { echo "build the target bench_http_download first" >&2; exit 2; }

work=$(mktemp -d /tmp/ruz-http-bench.XXXXXX)
out=
trap 'stop_nginx; rm -rf "$work" "$out"' EXIT INT TERM
port=$(free_port)
mkdir -p "$work/www" "$work/logs"
out=$(memory_folder ruz-http-bench "$work")
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"
# nginx's worker may run as another user (when started by root)
chmod a+rx "$work" "$work/www"
chmod a+r "$work/www/big.bin"
start_nginx "$work" "$work/www" "$port" "    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;"

base="http://127.0.0.1:$port/"
cat "$work/www/big.bin" > /dev/null

# Runs alternate between curl -o and HTTPDownloadFile so that both see the same load.
: > "$work/curl.txt"
: > "$work/ruz.txt"
for _ in $(seq "$runs"); do
    curl -s -o "$out/curl.bin" -w '%{time_total}\n' "${base}big.bin" >> "$work/curl.txt"
    "$program" "$base" big.bin "$out/ruz.bin" 1 >> "$work/ruz.txt"
done
cmp -s "$work/www/big.bin" "$out/curl.bin" || { echo "curl copy differs" >&2; exit 1; }
cmp -s "$work/www/big.bin" "$out/ruz.bin" || { echo "HTTPDownloadFile copy differs" >&2; exit 1; }

python3 - "$work/curl.txt" "$work/ruz.txt" <<'PY'
import sys
size = 256 * 1024 * 1024
def times(path):
    return sorted(float(x) for x in open(path).read().split())
def show(label, t):
    best, median = t[0], t[len(t) // 2]
    print("%-17s best %.3f s (%4.0f MB/s)  median %.3f s (%4.0f MB/s)" % (label, best, size / best / 1e6, median, size / median / 1e6))
    return best, median
cb, cm = show("curl -o", times(sys.argv[1]))
rb, rm = show("HTTPDownloadFile", times(sys.argv[2]))
print("throughput ratio (HTTPDownloadFile / curl): best %.2f  median %.2f  (goal >= 0.90)" % (cb / rb, cm / rm))
PY
