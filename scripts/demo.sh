#!/usr/bin/env bash
# Runs the demo on a build folder: writes a demo shard into a fresh temporary folder, serves its
# download folder on 127.0.0.1 and starts the shard's copy of the launcher on it.
#   scripts/demo.sh BUILD-FOLDER [--fail] [--unsigned] [--mirrors N] [--install]
# With a display the player's story runs in the window. Without one the launcher runs on Qt's
# offscreen platform: it prints each status text, presses start on "Bauserver" by itself and saves a
# picture of the window at each stage; the folder of the pictures is printed at the end.
# With --mirrors N each of the demo's N mirror copies is served on the port its mirror list names.
# With --install the game folder starts empty: the launcher asks whether to install the game from
# the shard's file store and installs it (offscreen, the question is answered by itself).
set -euo pipefail
build=${1:?usage: scripts/demo.sh BUILD-FOLDER [--fail] [--unsigned] [--mirrors N] [--install]}
shift
tool="$build/tools/ruz-tool/ruz-tool"

install=0
args=()
for a in "$@"; do
    if [ "$a" = "--install" ]; then install=1; else args+=("$a"); fi
done
demo=$(mktemp -d "${TMPDIR:-/tmp}/ruz-demo.XXXXXX")
"$tool" demo "$demo/shard" ${args[@]+"${args[@]}"}
if [ "$install" -eq 1 ]; then
    find "$demo/shard/game" -mindepth 1 -delete
    echo "The game folder $demo/shard/game is empty: the launcher installs the game from the store."
fi

"$tool" serve "$demo/shard/download" >"$demo/serve.url" 2>"$demo/serve.log" &
servers=$!
trap 'kill $servers 2>/dev/null || true' EXIT
# The mirrors, in the order of their list: mirrorK is served on the port of the list's K-th URL.
list="$demo/shard/download/RUZivoduvSpiegel.txt"
if [ -f "$list" ]; then
    k=0
    while IFS= read -r line; do
        line=${line%$'\r'}
        [[ -z "$line" || "$line" == *"#"* ]] && continue
        k=$((k + 1))
        port=${line##*:}
        port=${port%/}
        "$tool" serve "$demo/shard/mirror$k" --port "$port" >/dev/null 2>"$demo/mirror$k.log" &
        servers="$servers $!"
        echo "Mirror $k served at $line"
    done <"$list"
fi
for _ in $(seq 100); do
    [ -s "$demo/serve.url" ] && break
    sleep 0.1
done
url=$(head -n 1 "$demo/serve.url")
[ -n "$url" ] || { echo "The download server did not start; see $demo/serve.log" >&2; exit 1; }
echo "Demo shard in $demo/shard, download folder served at $url"
if [ -f "$demo/shard/launcher/RUZivoduvSchluessel.pub" ]; then
    echo "The download folder is signed; the launcher checks it with RUZivoduvSchluessel.pub."
fi
launcher="$demo/shard/launcher/RUZivoduv"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "The launcher updates the demo game; choose a server and press start."
    "$launcher" "$url"
    exit 0
fi

screens="$demo/screenshots"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$demo/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
echo "No display: the demo runs offscreen and saves its pictures in $screens"
status=0
RUZ_DEMO_RECORD="$screens" RUZ_DEMO_START=Bauserver QT_QPA_PLATFORM=offscreen \
    timeout 300 "$launcher" "$url" || status=$?
if [ "$status" -eq 0 ]; then
    # The game client runs detached; it saves its own picture and ends.
    for _ in $(seq 100); do
        compgen -G "$screens/*-spielclient.png" >/dev/null && break
        sleep 0.1
    done
elif [ "$status" -ne 3 ] || [[ " $* " != *" --fail "* ]]; then
    echo "The demo ended unexpectedly (exit code $status); the log book is $demo/shard/launcher/Errorlog.dat" >&2
    exit "$status"
fi
echo
echo "Screenshots of each stage:"
ls -1 "$screens"/*.png
