#!/bin/sh
# Paired comparison of two translations of one set (say before and after a
# translator change): compiles the units of both, interleaved in one queue so
# that both see the same machine load, and prints each one's compiler CPU and
# peak RSS. The sources are compile_cost.sh's kept ones (KEEP=DIR).
#
# usage: bench/recompiler/compile_pair.sh BUILD_DIR DIR_A DIR_B   (JOBS: 8;
# UNITS=N compiles only the N largest units of A and the same-named of B;
# ROOT_A=DIR compiles A against the headers of another copy of the tree, to
# compare a change of the headers that generated code includes)
set -eu
build=$(cd "$1" && pwd)
a=$(cd "$2" && pwd)
b=$(cd "$3" && pwd)
jobs=${JOBS:-8}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/recompiler/bench_steps.sh"
export ROOT_A
compile=$(unit_compile_command "$build" no-includes)  # -I given per side
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Largest units first, A and B alternating.
for f in $(cd "$a" && ls -S *.cpp | head -n "${UNITS:-100000}"); do
    echo "$a/$f"
    [ -f "$b/$f" ] && echo "$b/$f"
done > "$scratch/queue"
[ -n "${UNITS:-}" ] ||
    for f in $(cd "$b" && ls *.cpp); do [ -f "$a/$f" ] || echo "$b/$f"; done >> "$scratch/queue"
i=0
while read -r f; do
    i=$((i + 1))
    side=A
    case $f in "$b"/*) side=B ;; esac
    echo "$f $scratch/$side.$i"
done < "$scratch/queue" | xargs -P "$jobs" -L 1 sh -c \
    'case $1 in */A.*) root=${ROOT_A:-'"$root"'} ;; *) root='"$root"' ;; esac
     /usr/bin/time -f "%U %S %M" -o "$1.time" '"$compile"' -I"$root" -c "$0" -o "$1.o"'
for side in A B; do
    dir=$a
    [ $side = B ] && dir=$b
    cat "$scratch"/$side.*.time | awk -v s="$side" -v d="$dir" -v bytes="$(cat "$dir"/*.cpp | wc -c)" 'NF == 3 {
        cpu += $1 + $2; if ($3 > peak) peak = $3; n++
    } END {
        printf "%s %s: %d units, %d bytes, compiler CPU %.1f s, peak RSS %.0f MB\n", s, d, n, bytes, cpu, peak / 1024
    }'
done
