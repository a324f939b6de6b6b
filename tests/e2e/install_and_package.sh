#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a player's and a staff member's machine
# get; the installed ruz-tool must find the installed demo programs; then makes the Debian package
# and checks its contents and dependencies.
#   install_and_package.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
files=(bin/RUZivoduv bin/ruz-tool bin/ruz-tool-full bin/ruzivoduv lib/ruzivoduv/demo-patcher
    lib/ruzivoduv/demo-client lib/ruzivoduv/ruz-serve
    share/applications/ruzivoduv.desktop share/icons/hicolor/256x256/apps/ruzivoduv.png
    share/icons/hicolor/scalable/apps/ruzivoduv.svg)
for f in "${files[@]}"; do
    [ -e "$tmp/usr/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# Nor does any installed program carry a library search path into a folder players write to.
"$(dirname "$0")/../../scripts/check_search_paths.sh" "$tmp/usr/bin/RUZivoduv" "$tmp/usr/bin/ruz-tool" \
    "$tmp/usr/bin/ruz-tool-full" "$tmp/usr/lib/ruzivoduv" >/dev/null
# The launcher loads libcurl and libcrypto only after its first frame, from the network module
# inside it: neither is among the libraries the loader brings in at its start.
if readelf -d "$tmp/usr/bin/RUZivoduv" | grep -E 'NEEDED.*(libcurl|libcrypto)' >&2; then
    echo "the installed launcher links libcurl or libcrypto" >&2
    exit 1
fi
desktop="$tmp/usr/share/applications/ruzivoduv.desktop"
grep -qx 'Exec=ruzivoduv %u' "$desktop"
grep -qx 'Icon=ruzivoduv' "$desktop"
grep -qx 'Type=Application' "$desktop"

"$tmp/usr/bin/ruz-tool" demo "$tmp/shard" >/dev/null
[ -x "$tmp/shard/launcher/RUZivoduv" ]
cmp -s "$tmp/shard/game/client.exe" "$tmp/usr/lib/ruzivoduv/demo-client"

# The installed ruz-tool serves a folder through the installed ruz-serve.
"$tmp/usr/bin/ruz-tool" serve "$tmp/shard/download" >"$tmp/serve.url" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$tmp/serve.url" ] && break
    sleep 0.1
done
served=$(curl -sf "$(head -n 1 "$tmp/serve.url")RUZivoduvServer.txt" || true)
kill "$server"
wait "$server" 2>/dev/null || true
cmp -s <(printf '%s' "$served") <(printf '%s' "$(cat "$tmp/shard/download/RUZivoduvServer.txt")") ||
    { echo "the installed ruz-tool serve did not serve the folder" >&2; exit 1; }

# The start script runs the player's own copy of the launcher from a folder the player can write.
mkdir -p "$tmp/fake"
printf '#!/bin/sh\necho "$0 $*"\n' >"$tmp/fake/RUZivoduv"
chmod +x "$tmp/fake/RUZivoduv"
cp "$tmp/usr/bin/ruzivoduv" "$tmp/fake/ruzivoduv"
out=$(XDG_DATA_HOME="$tmp/data" "$tmp/fake/ruzivoduv" http://127.0.0.1:1/)
[ "$out" = "$tmp/data/ruzivoduv/RUZivoduv http://127.0.0.1:1/" ] || { echo "start script ran: $out" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
deb=$(ls "$tmp"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in "${files[@]}"; do
    grep -q "\./usr/$f\$" <<<"$contents" || { echo "not in the package: $f" >&2; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6
[ "$(dpkg-deb -f "$deb" Package)" = ruzivoduv ]
echo "ok: $(basename "$deb")"
