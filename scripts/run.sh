#!/usr/bin/env bash
# Builds the launcher and starts it. Extra arguments go to the launcher (the first one replaces
# the built-in download base URL).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target RUZivoduv
exec build/release/src/app/RUZivoduv "$@"
