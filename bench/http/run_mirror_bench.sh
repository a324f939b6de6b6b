#!/bin/sh
# The download folder and two mirrors at once: a 32 MiB file is served by three nginx of our own on
# 127.0.0.1, each held to the same rate per connection (limit_rate), and fetched by
# bench_mirror_download from one of them alone, then from all three; then from all three again
# with one of them stopped halfway. Prints the times, the speed-up (goal: at least 2.5), the time
# from all three against the limit, the file's size over the three servers' rates together (goal:
# at most 1.1 times the limit) and, for
# the cut, the bytes the servers sent beyond the file's size in pieces of 256 KiB (goal: at most
# two pieces fetched twice); the copy must be whole each time.
#
# usage: bench/http/run_mirror_bench.sh <build folder configured with -DRUZ_BUILD_BENCH=ON> [rate]
#        rate: nginx's limit_rate per server (default 2m)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
rate=${2:-2m}
program="$build/bench/http/bench_mirror_download"
[ -x "$program" ] || { echo "build the target bench_mirror_download first" >&2; exit 2; }

size=$((32 * 1024 * 1024))
work=$(mktemp -d /tmp/ruz-mirror-bench.XXXXXX)
pids=
out=
trap 'stop_all; rm -rf "$work" "$out"' EXIT INT TERM
mkdir -p "$work/www"
out=$(memory_folder ruz-mirror-bench "$work")
head -c "$size" /dev/urandom > "$work/www/big.bin"
chmod a+rx "$work" "$work/www"
chmod a+r "$work/www/big.bin"

# Three servers of the same folder, each logging the body bytes it sent.
urls=
for k in 1 2 3; do
    port=$(free_port)
    start_nginx "$work/nginx$k" "$work/www" "$port" "    log_format sent '\$request_method \$status \$body_bytes_sent';
    access_log $work/nginx$k/access.log sent;
    sendfile on;
    sendfile_max_chunk 16k;
    limit_rate $rate;"
    pids="$pids $nginx_pid"
    eval "pid$k=$nginx_pid"
    urls="$urls http://127.0.0.1:$port/"
done
set -- $urls
one=$1 all="$1 $2 $3"

fetch() { # usage: fetch URL... ; prints the seconds
    rm -rf "$out/launcher" "$out/big.bin"
    mkdir -p "$out/launcher"
    base=$1
    shift
    "$program" "$base" big.bin "$out/big.bin" "$out/launcher/" "$@"
    cmp -s "$out/big.bin" "$work/www/big.bin" || { echo "the copy differs" >&2; exit 1; }
}
sent() { # the GET body bytes of all three servers' logs
    cat "$work"/nginx?/access.log | awk '$1 == "GET" { s += $3 } END { print s + 0 }'
}
clear_logs() { for k in 1 2 3; do : > "$work/nginx$k/access.log"; done; }

single=$(fetch $one)
echo "one server:            $single s"
clear_logs
three=$(fetch $all)
echo "three servers:         $three s"

# The third server is stopped halfway through (by the time three servers take).
clear_logs
( sleep "$(python3 -c "print($three / 2)")"; kill "$pid3" ) &
cutter=$!
cut=$(fetch $all 2>"$out/log")
wait "$cutter" || true
sleep 0.3 # nginx logs a request once it has noticed its end
echo "one cut off halfway:   $cut s"
sed 's/^/  log book: /' "$out/log"
python3 - "$single" "$three" "$(sent)" "$size" "$rate" <<'PY'
import sys
single, three, sent, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
# nginx's sizes: k and m are 1024 and 1024 * 1024
rate = sys.argv[5].lower()
rate = int(rate[:-1]) * {"k": 1024, "m": 1024 * 1024}[rate[-1]] if rate[-1] in "km" else int(rate)
limit = size / (3 * rate)
speedup = single / three
twice = (sent - size) / 262144
print("speed-up three/one:    %.2f  (goal >= 2.5)" % speedup)
print("three against limit:   %.2fx  (%.3f s for %.3f s at the three rates together; goal <= 1.1)"
      % (three / limit, three, limit))
print("with one cut off:      %d bytes sent for %d, %.2f pieces fetched twice  (goal <= 2)"
      % (sent, size, twice))
sys.exit(0 if speedup >= 2.5 and twice <= 2 else 1)
PY
