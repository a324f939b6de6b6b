#!/bin/sh
# Starts the player's own copy of the launcher: it keeps its settings, the game folder and its
# downloads beside its executable, which must be a folder the player can write to.
set -e
here=$(dirname "$(readlink -f "$0")")
dir="${XDG_DATA_HOME:-$HOME/.local/share}/ruzivoduv"
mkdir -p "$dir"
cmp -s "$here/RUZivoduv" "$dir/RUZivoduv" || cp -f "$here/RUZivoduv" "$dir/RUZivoduv"
exec "$dir/RUZivoduv" "$@"
