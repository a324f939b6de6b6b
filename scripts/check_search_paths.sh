#!/usr/bin/env bash
# Fails when a program carries a library search path (RPATH or RUNPATH) with an empty, relative or
# $ORIGIN-based entry: the loader would read it as a folder beside the program or the current
# folder, where players and patch archives write.
#   check_search_paths.sh PROGRAM-OR-FOLDER...   (a folder: every ELF executable below it)
set -euo pipefail
programs=()
for arg in "$@"; do
    if [ -d "$arg" ]; then
        while IFS= read -r -d '' f; do
            [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && programs+=("$f")
        done < <(find "$arg" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print0)
    else
        programs+=("$arg")
    fi
done
[ "${#programs[@]}" -gt 0 ] || { echo "no program to check" >&2; exit 1; }
bad=0
for program in "${programs[@]}"; do
    paths=$(readelf -d "$program" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
    while IFS= read -r value; do
        [ -n "$value" ] || continue
        IFS=: read -r -a entries <<<"$value:"
        # A trailing ':' was added so that a value ending in ':' keeps its empty last entry.
        for ((i = 0; i < ${#entries[@]}; i++)); do
            entry=${entries[$i]}
            if [ -z "$entry" ] || [ "${entry:0:1}" != / ]; then
                echo "$program: library search path [$value] has the entry '${entry}'" >&2
                bad=1
                break
            fi
        done
    done <<<"$paths"
done
[ "$bad" -eq 0 ] && echo "ok: ${#programs[@]} programs without a search path into a writable folder"
exit "$bad"
