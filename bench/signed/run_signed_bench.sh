#!/bin/bash
# A whole update of the demo shard whose first patch archive carries 256 MiB more (stored, so the
# launcher fetches, checks, unpacks and CRC-checks all of it), signed against unsigned: the same
# shard, once with its release list and the key beside the launcher, once without the key. The
# runs alternate (signed, unsigned, ...) on one server; each starts from the same launcher and
# game folders; nginx serves the download folder. Prints the median wall time of each and the signed run's extra share; the goal is
# at most 5 %.
#
# usage: bench/signed/run_signed_bench.sh <build folder> [runs] [MiB of filler, 256 unless given]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
runs=${2:-3}
mib=${3:-256}
tool="$build/tools/ruz-tool/ruz-tool"
[ -x "$tool" ] && [ -x "$build/src/app/RUZivoduv" ] || {
    echo "build ruz-tool, RUZivoduv, demo-patcher and demo-client first" >&2
    exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ruz-signed-bench.XXXXXX")
trap 'stop_nginx; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM
"$tool" demo "$work/shard" --tempo 0 >/dev/null
shard="$work/shard"

# 256 MiB of incompressible filler inside the first patch archive, then signed afresh.
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/Filler.bin"
mv "$shard/download/patch-2.3" "$work/patch.zip"
(cd "$work" && zip -q -0 patch.zip Filler.bin)
mv "$work/patch.zip" "$shard/download/patch-2.3"
rm "$work/Filler.bin"
"$tool" sign "$shard/signing.key" "$shard/download" >/dev/null

cp -a "$shard/game" "$work/game.pristine"
cp -a "$shard/launcher" "$work/launcher.pristine"
mv "$work/launcher.pristine/RUZivoduvSchluessel.pub" "$work/key.pub"

# nginx of our own on a free port of 127.0.0.1 (its worker may run as another user when started
# by root, hence the modes).
port=$(free_port)
chmod -R a+rX "$work"
start_nginx "$work/nginx" "$shard/download" "$port" "    access_log off;
    sendfile on;
    keepalive_requests 100000;"
url="http://127.0.0.1:$port/"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# One update from the base version to the ready state, then start (which closes the launcher).
update() {
    rm -rf "$shard/game" "$shard/launcher"
    local pictures="$work/pictures/$1.$(date +%s%N)"
    cp -a "$work/game.pristine" "$shard/game"
    cp -a "$work/launcher.pristine" "$shard/launcher"
    [ "$1" = signed ] && cp "$work/key.pub" "$shard/launcher/RUZivoduvSchluessel.pub"
    local start end
    start=$(date +%s.%N)
    RUZ_DEMO_RECORD="$pictures" RUZ_DEMO_START=Bauserver QT_QPA_PLATFORM=offscreen \
        timeout 600 "$shard/launcher/RUZivoduv" "$url" >/dev/null 2>&1
    end=$(date +%s.%N)
    # The game client runs detached and saves its picture last; let it finish before the next run.
    for _ in $(seq 100); do
        compgen -G "$pictures/*-spielclient.png" >/dev/null && break
        sleep 0.1
    done
    if [ "$1" = signed ] && [ ! -f "$shard/launcher/RUZivoduvFreigabe.dat" ]; then
        echo "the signed run did not check the release list" >&2
        exit 1
    fi
    grep -q '^2.5|' "$shard/game/RUZivoduvLokal.txt" || { echo "the $1 update did not finish" >&2; exit 1; }
    awk -v a="$end" -v b="$start" 'BEGIN { printf "%.3f", a - b }'
}

signed=()
unsigned=()
for _ in $(seq "$runs"); do
    signed+=("$(update signed)")
    unsigned+=("$(update unsigned)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
s=$(median "${signed[@]}")
u=$(median "${unsigned[@]}")
printf "whole update, %d MiB more in the archive, %d runs each (median)\n" "$mib" "$runs"
printf '  unsigned  %6.2f s   (%s)\n' "$u" "${unsigned[*]}"
printf '  signed    %6.2f s   (%s)\n' "$s" "${signed[*]}"
printf '  signed costs %+.1f %% (goal: at most +5 %%)\n' "$(awk -v s="$s" -v u="$u" 'BEGIN { print (s - u) * 100 / u }')"
