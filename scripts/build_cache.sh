# Sourced by run.sh and test.sh from the clone's root: sets $cache to the CMake arguments that
# compile through ccache, when it is installed. ccache keeps the objects of earlier builds (of
# this or any other clone): in its usual cache when that can be written, else in build/ccache.
# Paths are hashed relative to the clone, and the line tables of the sanitizer builds do not tie
# an object to the folder it was built in, so a fresh clone finds the objects another clone
# compiled.
cache=()
if command -v ccache >/dev/null; then
    cache_dir=$(ccache --get-config cache_dir 2>/dev/null || true)
    if [ -z "$cache_dir" ] || ! { mkdir -p "$cache_dir" && [ -w "$cache_dir" ]; } 2>/dev/null; then
        export CCACHE_DIR="$PWD/build/ccache"
    fi
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
    cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
