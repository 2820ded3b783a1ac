#!/bin/sh
# Grows a miss file, the entry points that the translator did not find in the
# ROMs by itself: builds the program, runs the ROM set with --dump-misses,
# rebuilds (which translates again with the grown miss file) and repeats
# until a run finds no new entry.
#
# usage: tools/update_misses.sh [--rom-path DIR [--bios-path DIR] [--bios FILE]] [--keep]
#                               [BUILD_DIR] [-- QUILLON_OPTIONS...]
#   --rom-path DIR  a ROM set of the game: grows recompiled/misses/varnock.txt,
#                   keeping what it holds, in the build tree that
#                   ./run.sh --rom-path uses (default: build-rom-set)
#   --bios-path DIR, --bios FILE
#                   the set's system files, as quillon takes them: translated
#                   and run with the set
#   (without it)    the test cartridge: rewrites recompiled/misses/testcart.txt
#                   in build-misses
#   --keep          the test cartridge: add to the present file instead of
#                   starting from an empty one
#   BUILD_DIR       build tree to use instead
#   options after -- go to every run (for example --input FILE)
# FRAMES (default 3000) sets the length of each run.
set -eu

# Paths as they stand: no CDPATH search, and a leading dash is no option.
root=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
usage="usage: $0 [--rom-path DIR [--bios-path DIR] [--bios FILE]] [--keep] [BUILD_DIR] [-- QUILLON_OPTIONS...]"
build=
roms=
bios_dir=
bios=
keep=0
# The absolute path of the directory $1 into dir, or the end of the script.
enter_dir() {
    [ -d "$1" ] || { echo "update_misses: $1 is not a directory" >&2; exit 1; }
    dir=$(CDPATH='' cd -- "$1" 2>/dev/null && pwd) || {
        echo "update_misses: cannot enter the directory $1 (is it searchable?)" >&2; exit 1; }
}
while [ $# -gt 0 ]; do
    case $1 in
    --rom-path)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        enter_dir "$2"; roms=$dir
        shift 2 ;;
    --bios-path)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        enter_dir "$2"; bios_dir=$dir
        shift 2 ;;
    --bios)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        bios=$2
        shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
frames=${FRAMES:-3000}
max_passes=20
if [ -z "$roms" ] && [ -n "$bios_dir$bios" ]; then
    echo "update_misses: --bios-path and --bios go with --rom-path" >&2
    exit 2
fi

if [ -n "$roms" ]; then
    # A user's set: its miss file may hold entries found by playing; keep them.
    misses=$root/recompiled/misses/varnock.txt
    build=${build:-$root/build-rom-set}
    keep=1
else
    misses=$root/recompiled/misses/testcart.txt
    build=${build:-$root/build-misses}
fi

# Configured every time, so that the tree translates the set asked for (the
# test cartridge's tree reads no system-file options).
if [ -n "$roms" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_ROM_DIR:PATH="$roms" \
        -DQUILLON_BIOS_DIR:PATH="$bios_dir" -DQUILLON_BIOS:STRING="$bios" >&2
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_ROM_DIR:PATH= >&2
fi
[ -n "$roms" ] || roms=$build/roms
# Every run reads the system ROM that the build translated.
[ -z "$bios" ] || set -- --bios "$bios" "$@"
[ -z "$bios_dir" ] || set -- --bios-path "$bios_dir" "$@"
if [ "$keep" -eq 0 ]; then
    # Until a pass finds nothing new the file holds only part of the list: a
    # script that stops before that (a failure, Ctrl-C) puts the old one back.
    saved=$build/update_misses.before
    if [ -f "$misses" ]; then cp "$misses" "$saved"; else : > "$saved"; fi
    trap 'cp "$saved" "$misses"; rm -f "$saved"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    : > "$misses"
fi

count() { if [ -f "$1" ]; then wc -l < "$1" | tr -d ' '; else echo 0; fi; }

pass=1
while :; do
    cmake --build "$build" --target quillon >&2
    before=$(count "$misses")
    "$build/quillon" --rom-path "$roms" --headless --frames "$frames" \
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
if [ "$keep" -eq 0 ]; then
    trap - EXIT
    rm -f "$saved"
fi
