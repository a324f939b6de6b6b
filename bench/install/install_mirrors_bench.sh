#!/bin/sh
# Install from nothing from several servers (not a test): the game folder of install_bench.sh
# (64 MiB unless given) is released and stored in a download folder that four nginx of our own
# serve on 127.0.0.1, each held to the same rate per connection (limit_rate): the download folder
# and three mirrors named in its mirror list. In turn, `ruz-tool install` installs it into an
# empty folder from the download folder alone (no mirror list) and from all four. Prints each
# run's seconds, the medians and the speed-up (goal: at least 2.7). Every installed file is
# compared with the game folder.
#
# usage: bench/install/install_mirrors_bench.sh <build folder> [runs] [size in MiB] [rate]
#        the build folder needs the target ruz-tool; rate: nginx's limit_rate (default 4m)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
runs=${2:-3}
mib=${3:-64}
rate=${4:-4m}
tool="$build/tools/ruz-tool/ruz-tool"
[ -x "$tool" ] || { echo "build the target ruz-tool first" >&2; exit 2; }

work=$(mktemp -d /tmp/ruz-install-mirrors-bench.XXXXXX)
pids=
out=
trap 'stop_all; rm -rf "$work" "$out"' EXIT INT TERM
out=$(memory_folder ruz-install-mirrors-bench "$work")
stored_game_folder "$work" "$mib" "$tool"

# Four servers of the same folder: the first is the download folder, the others its mirrors.
urls=
for k in 1 2 3 4; do
    port=$(free_port)
    start_nginx "$work/nginx$k" "$work/download" "$port" "    access_log off;
    sendfile on;
    sendfile_max_chunk 16k;
    limit_rate $rate;"
    pids="$pids $nginx_pid"
    urls="$urls http://127.0.0.1:$port/"
done
set -- $urls
url=$1
mirrors="$2\r\n$3\r\n$4\r\n"

install() { # prints the seconds of one install into an empty folder
    rm -rf "$out/launcher" "$out/game" && mkdir -p "$out/launcher"
    start=$(date +%s.%N)
    "$tool" install "$out/launcher" "$out/game" "$url" >"$out/install.log" 2>&1 ||
        { cat "$out/install.log" >&2; exit 1; }
    end=$(date +%s.%N)
    (cd "$work/game" && find . -type f) | while read -r f; do
        cmp -s "$work/game/$f" "$out/game/$f" || { echo "installed $f differs" >&2; exit 1; }
    done
    python3 -c "print(round($end - $start, 3))"
}

results=
for i in $(seq "$runs"); do
    rm -f "$work/download/RUZivoduvSpiegel.txt"
    a=$(install)
    printf "$mirrors" >"$work/download/RUZivoduvSpiegel.txt"
    chmod a+r "$work/download/RUZivoduvSpiegel.txt"
    b=$(install)
    echo "run $i: download folder alone $a s, with three mirrors $b s"
    results="$results $a:$b"
done
python3 - $results <<'PY'
import statistics, sys
runs = [tuple(float(x) for x in r.split(":")) for r in sys.argv[1:]]
alone = statistics.median(r[0] for r in runs)
mirrored = statistics.median(r[1] for r in runs)
print("median: download folder alone %.2f s, with three mirrors %.2f s" % (alone, mirrored))
print("speed-up: %.2fx (goal: at least 2.7)" % (alone / mirrored))
PY
