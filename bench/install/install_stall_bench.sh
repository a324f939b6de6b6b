#!/bin/sh
# The window's longest stall during an install from nothing (not a test): the game folder of the
# install benchmark (300 files, 512 MiB unless given) is released and stored in a download folder,
# and bench_update_stall installs it through the real window, offscreen, into a folder that does
# not exist yet, timing the gaps between turns of the window's event loop (goal: at most 16 ms).
#
# usage: bench/install/install_stall_bench.sh <build folder> [runs] [size in MiB]
#        the build folder needs the targets ruz-tool and bench_update_stall (-DRUZ_BUILD_BENCH=ON)
set -eu
. "$(dirname "$0")/../lib.sh"
build=${1:?build folder}
runs=${2:-1}
mib=${3:-512}
tool="$build/tools/ruz-tool/ruz-tool"
bench="$build/bench/app/bench_update_stall"
[ -x "$tool" ] || { echo "build the target ruz-tool first" >&2; exit 2; }
[ -x "$bench" ] || { echo "build the target bench_update_stall first" >&2; exit 2; }

work=$(mktemp -d /tmp/ruz-install-stall.XXXXXX)
out=
trap 'rm -rf "$work" "$out"' EXIT INT TERM
out=$(memory_folder ruz-install-stall "$work")

stored_game_folder "$work" "$mib" "$tool"
"$bench" --folder "$out" --runs "$runs" --install "$work/download"
