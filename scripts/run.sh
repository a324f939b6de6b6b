#!/usr/bin/env bash
# Builds the launcher and starts it. Extra arguments go to the launcher (the first one replaces
# the built-in download base URL).
#
# Without a URL it starts the demo: it writes a demo shard into a fresh temporary folder (download
# folder, game folder at the base version, launcher folder), serves the download folder on
# 127.0.0.1 and starts the launcher on it, which checks the version, verifies the game files, runs
# two patch steps and reaches the ready state; start then runs the demo game client, which shows
# the account, password line and login server it was given. The demo shard is signed: the launcher
# finds its key beside it and checks every downloaded file against the signed release list.
#   ./scripts/run.sh            the demo update
#   ./scripts/run.sh --fail     the demo of a patch that reports "Fataler Fehler"
#   ./scripts/run.sh --unsigned the demo update without signing (the launcher checks nothing)
#   ./scripts/run.sh --install  the demo with an empty game folder: the launcher installs the game
#   ./scripts/run.sh URL        the launcher on a real download server
# Without a display the demo runs on Qt's offscreen platform: it prints each status text, presses
# start on "Bauserver" by itself and saves a picture of the window at each stage (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
. scripts/build_cache.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUZ_UNITY_BUILD=ON "${cache[@]}" >/dev/null
cmake --build build/release -j "$(nproc)" --target RUZivoduv ruz-tool ruz-serve demo-patcher demo-client

if [ $# -gt 0 ] && [ "$1" != "--fail" ] && [ "$1" != "--unsigned" ] && [ "$1" != "--install" ]; then
    exec build/release/src/app/RUZivoduv "$@"
fi

exec scripts/demo.sh build/release "$@"
