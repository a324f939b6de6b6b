#!/bin/sh
# The cost of an interrupted download: a 64 MiB file is fetched with HTTPDownloadFile from an
# nginx of our own on 127.0.0.1 (generated configuration under /tmp, a free port, stopped at the
# end), the program is killed (SIGKILL) at a random moment and started again until the file is
# complete. The bytes nginx sent for the file in all, divided by its size, is the ratio of the
# round; 20 rounds. The goal is at most 1 + 262144 / size (one piece fetched twice).
#
# usage: bench/http/run_resume_bench.sh <build folder configured with -DRUZ_BUILD_BENCH=ON> [rounds]
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
rounds=${2:-20}
program="$build/bench/http/bench_http_download"
[ -x "$program" ] || { echo "build the target bench_http_download first" >&2; exit 2; }

size=$((64 * 1024 * 1024))
work=$(mktemp -d /tmp/ruz-resume-bench.XXXXXX)
out=
trap 'stop_nginx; rm -rf "$work" "$out"' EXIT INT TERM
port=$(free_port)
mkdir -p "$work/www" "$work/logs"
out=$(memory_folder ruz-resume-bench "$work")
head -c "$size" /dev/urandom > "$work/www/big.bin"
chmod a+rx "$work" "$work/www"
chmod a+r "$work/www/big.bin"
start_nginx "$work" "$work/www" "$port" "    log_format sent '\$request_method \$body_bytes_sent';
    access_log $work/logs/access.log sent;
    sendfile on;"
base="http://127.0.0.1:$port/"

# Each round: the program starts on an empty launcher folder and is killed (SIGKILL) once its
# partial copy has reached a random size, then runs again to the end; nginx's log tells the bytes
# it sent for the file (a killed request's line included, written when nginx sees it end).
python3 - "$program" "$base" "$out" "$work/logs/access.log" "$work/www/big.bin" "$rounds" "$size" <<'PY'
import filecmp, os, random, shutil, signal, subprocess, sys, time
program, base, out, log, original, rounds, size = sys.argv[1:8]
rounds, size = int(rounds), int(size)
goal = 1 + 262144 / size
ratios = []
for round in range(1, rounds + 1):
    launcher = os.path.join(out, "launcher") + "/"
    shutil.rmtree(launcher, ignore_errors=True)
    os.makedirs(launcher)
    open(log, "w").close()
    target = launcher + "big.bin"
    partial = launcher + "Teildownloads/big.bin.teil"
    kill_at = random.randrange(1, size)
    first = subprocess.Popen([program, base, "big.bin", target, "1", launcher],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while first.poll() is None and time.monotonic() < deadline:
        try:
            if os.stat(partial).st_size >= kill_at:
                break
        except FileNotFoundError:
            pass
    if first.poll() is not None:
        sys.exit("round %d: the download ended before the kill" % round)
    first.send_signal(signal.SIGKILL)
    first.wait()
    kept = os.stat(partial).st_size if os.path.exists(partial) else 0
    subprocess.run([program, base, "big.bin", target, "1", launcher], check=True,
                   stdout=subprocess.DEVNULL)
    if not filecmp.cmp(original, target, shallow=False):
        sys.exit("round %d: the copy differs" % round)
    time.sleep(0.3)  # nginx logs the killed request once it has noticed
    sent = sum(int(line.split()[1]) for line in open(log) if line.startswith("GET "))
    ratios.append(sent / size)
    print("round %2d: killed with %9d bytes kept, %d bytes sent, ratio %.5f"
          % (round, kept, sent, sent / size))
print("resume ratio (bytes sent / size) over %d interruptions: mean %.5f  max %.5f  (goal <= %.5f)"
      % (len(ratios), sum(ratios) / len(ratios), max(ratios), goal))
sys.exit(0 if max(ratios) <= goal else 1)
PY
