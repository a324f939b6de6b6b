#!/usr/bin/env bash
# Cost of the game folder check that runs before RUZivoduvLokal.txt is written after patch steps
# (not a test). The check reads every file the reached version's CRC file lists, size first, then
# its CRC-32; `ruz-tool verify` on a list of that one version does exactly this work. The game
# folder is made under /tmp (MIB MiB in a few large and many small files, like a patched client),
# read once beforehand, since the patch tool has just written those files and they are in the
# page cache; then the best wall time of RUNS checks is reported with its processor time and the
# rate. With COLD=1 the page cache is not warmed (needs root to drop it; otherwise the figure is
# warm as well).
#
# usage: bench/patch/final_check_bench.sh [RUZ_TOOL] [MIB] [RUNS]
#   RUZ_TOOL defaults to build/release/tools/ruz-tool/ruz-tool.
# Goal: a warm check of a whole 1 GiB client in well under a second of the player's time.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${1:-$root/build/release/tools/ruz-tool/ruz-tool}"
mib="${2:-1024}"
runs="${3:-5}"
[ -x "$tool" ] || { echo "ruz-tool not found at $tool (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 1; }

work="$(mktemp -d /tmp/ruz-final-check-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
game="$work/game"
lists="$work/lists"
mkdir -p "$game/maps" "$lists"

echo "== making a game folder of $mib MiB in $game"
python3 - "$game" "$mib" <<'PY'
import os, random, sys
game, mib = sys.argv[1], int(sys.argv[2])
random.seed(1)
# Three quarters in eight large files (maps, art), the rest in 400 small ones.
large = mib * 3 // 4 // 8
for i in range(8):
    with open(os.path.join(game, "maps", f"map{i}.mul"), "wb") as f:
        for _ in range(large):
            f.write(random.randbytes(1 << 20))
small = (mib - 8 * large) * (1 << 20) // 400
for i in range(400):
    with open(os.path.join(game, f"gump{i:03d}.mul"), "wb") as f:
        f.write(random.randbytes(small))
PY
"$tool" mkcrc -o "$lists/v2.crc" "$game"
printf 'v2|v2.crc|1||v2|2.0|\r\n' >"$lists/CRC32liste.txt"

if [ "${COLD:-0}" = 1 ] && [ -w /proc/sys/vm/drop_caches ]; then
    warm=0
else
    warm=1
    cat "$game"/maps/* "$game"/*.mul >/dev/null
fi

best=""
for _ in $(seq "$runs"); do
    [ "$warm" = 0 ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
    out="$( { /usr/bin/time -f '%e %U %S' "$tool" verify "$lists/CRC32liste.txt" "$game" >/dev/null; } 2>&1 | tail -1)"
    wall="${out%% *}"
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
        best="$out"
    fi
done
read -r wall user sys <<<"$best"
echo "== check of $(wc -l <"$lists/v2.crc") files, $mib MiB, page cache $([ "$warm" = 1 ] && echo warm || echo cold)"
awk -v w="$wall" -v u="$user" -v s="$sys" -v m="$mib" \
    'BEGIN { printf "best wall %.2f s, processor %.2f s, %.0f MiB/s\n", w, u + s, (w > 0 ? m / w : 0) }'
