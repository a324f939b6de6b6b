#!/bin/sh
# Install from nothing (not a test): a game folder of 300 files (512 MiB unless given; a few large
# files, the rest small, half of them compressible) is released and stored in a download folder
# that one nginx of our own serves on 127.0.0.1. Then, in turn, `ruz-tool install` installs it into
# an empty folder, and one curl fetches the same stored files one after another to disk (the anchor:
# the bytes on the wire with nothing inflated, checked or placed). Prints each run's seconds, the
# medians, their ratio (goal: at most 1.25) and the install's peak memory (goal: at most 64 MiB).
# Every installed file is compared with the game folder.
#
# usage: bench/install/install_bench.sh <build folder> [runs] [size in MiB]
#        the build folder needs the target ruz-tool (any build: the release build will do)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
runs=${2:-3}
mib=${3:-512}
tool="$build/tools/ruz-tool/ruz-tool"
[ -x "$tool" ] || { echo "build the target ruz-tool first" >&2; exit 2; }

work=$(mktemp -d /tmp/ruz-install-bench.XXXXXX)
out=
trap 'stop_nginx; rm -rf "$work" "$out"' EXIT INT TERM
out=$(memory_folder ruz-install-bench "$work")

# The game folder: three large files (a quarter of the size each, one compressible), 297 small
# ones sharing the rest, every other one compressible; and the two client programs.
stored_game_folder "$work" "$mib" "$tool"

port=$(free_port)
start_nginx "$work/nginx" "$work/download" "$port" "    access_log off;
    sendfile on;"
url="http://127.0.0.1:$port/"
stored=$(cd "$work/download" && find RUZivoduvSpeicher -type f | sort)

# One curl for all stored files, one after another on one kept-alive connection.
curl_arguments=
for f in $stored; do
    curl_arguments="$curl_arguments -o $out/curl/$(basename "$f") $url$f"
done
anchor() { # prints the seconds curl takes for every stored file
    rm -rf "$out/curl" && mkdir -p "$out/curl"
    start=$(date +%s.%N)
    # shellcheck disable=SC2086 # the paths hold no blanks
    curl -sf $curl_arguments
    end=$(date +%s.%N)
    python3 -c "print(round($end - $start, 3))"
}
install() { # prints the seconds and the peak memory (KiB) of one install into an empty folder
    rm -rf "$out/launcher" "$out/game" && mkdir -p "$out/launcher"
    /usr/bin/time -f "%e %M" -o "$out/time" "$tool" install "$out/launcher" "$out/game" "$url" \
        >"$out/install.log" 2>&1 || { cat "$out/install.log" >&2; exit 1; }
    (cd "$work/game" && find . -type f) | while read -r f; do
        cmp -s "$work/game/$f" "$out/game/$f" || { echo "installed $f differs" >&2; exit 1; }
    done
    cat "$out/time"
}

results=
for i in $(seq "$runs"); do
    a=$(anchor)
    set -- $(install)
    echo "run $i: curl $a s, install $1 s, peak $(($2 / 1024)) MiB"
    results="$results $a:$1:$2"
done
python3 - $results <<'PY'
import statistics, sys
runs = [tuple(float(x) for x in r.split(":")) for r in sys.argv[1:]]
curl = statistics.median(r[0] for r in runs)
install = statistics.median(r[1] for r in runs)
peak = max(r[2] for r in runs) / 1024
print("median: curl %.2f s, install %.2f s" % (curl, install))
print("install against curl: %.2fx (goal: at most 1.25)" % (install / curl))
print("peak memory of the install: %.1f MiB (goal: at most 64)" % peak)
PY
