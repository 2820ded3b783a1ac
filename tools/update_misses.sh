#!/bin/sh
# Regenerates recompiled/misses/testcart.txt, the entry points of the test
# cartridge that the ROMs themselves do not name: builds the program, runs
# the test cartridge with --dump-misses, rebuilds (which translates again with
# the grown miss file) and repeats until a run finds no new entry.
#
# usage: tools/update_misses.sh [--keep] [BUILD_DIR] [-- QUILLON_OPTIONS...]
#   --keep      add to the present file instead of starting from an empty one
#   BUILD_DIR   build tree to use (default: build-misses, configured if new)
#   options after -- go to every run (for example --input FILE)
# FRAMES (default 3000) sets the length of each run.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-misses
keep=0
while [ $# -gt 0 ]; do
    case $1 in
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--keep] [BUILD_DIR] [-- QUILLON_OPTIONS...]" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
frames=${FRAMES:-3000}
misses=$root/recompiled/misses/testcart.txt
max_passes=20

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
if [ "$keep" -eq 0 ]; then
    : > "$misses"
fi

count() { if [ -f "$1" ]; then wc -l < "$1" | tr -d ' '; else echo 0; fi; }

pass=1
while :; do
    cmake --build "$build" --target quillon >&2
    before=$(count "$misses")
    "$build/quillon" --rom-path "$build/roms" --headless --frames "$frames" \
        --dump-misses "$misses" "$@" 2> "$build/update_misses.log" || {
        cat "$build/update_misses.log" >&2
        echo "update_misses: the run failed" >&2
        exit 1
    }
    after=$(count "$misses")
    grep '^\[exec\]' "$build/update_misses.log" >&2 || true
    echo "update_misses: pass $pass: $before -> $after entry points" >&2
    if [ "$after" -eq "$before" ]; then
        break
    fi
    pass=$((pass + 1))
    if [ "$pass" -gt "$max_passes" ]; then
        echo "update_misses: still finding entries after $max_passes passes" >&2
        exit 1
    fi
done
