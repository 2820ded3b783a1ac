#!/bin/sh
# Prints the translator's benchmark figures:
#   1. 68000 instructions per second of the CPU benchmark program, natively
#      and in the interpreter, in the same build;
#   2. host instructions per 68000 instruction of each (callgrind, inside
#      execute_until);
#   3. translation time and the compile time of the generated code for a
#      program image of about 1 MB (generated C, compiled for the 68000).
#
# misses.txt is brought up to date first.
#
# usage: bench/recompiler/run_bench.sh [BUILD_DIR]   (default: build-bench,
# configured as a Release build when new). SKIP_LARGE=1 leaves out step 3.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
here=$root/bench/recompiler
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
bench=$build/bench/recompiler/recompiler_cpu_bench
work=$build/bench/recompiler
binary=$work/bench.bin

# The program's computed jumps need misses.txt.
. "$root/bench/miss_rounds.sh"
. "$here/bench_steps.sh"
miss_rounds "$build" "recompiler_cpu_bench recompiler_bench_translate" "$here/misses.txt" \
    "$bench" "$binary" --native --runs 1 --dump-misses "$here/misses.txt"

echo "== CPU benchmark program (best of 3 runs each)"
"$bench" "$binary" 2>&1

if command -v valgrind > /dev/null; then
    echo "== host instructions per 68000 instruction (callgrind, execute_until)"
    count=$("$bench" "$binary" --native --runs 1 2>&1 | sed -n 's/.*native: \([0-9]*\) instructions.*/\1/p')
    measure() {
        valgrind --tool=callgrind --toggle-collect='execute_until*' --callgrind-out-file=/dev/null \
            "$bench" "$binary" --runs 1 "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    native_ir=$(measure --native)
    both_ir=$(measure --interp)
    awk -v n="$native_ir" -v b="$both_ir" -v c="$count" 'BEGIN {
        printf "native:      %.1f host instructions per 68000 instruction\n", n / c
        printf "interpreter: %.1f host instructions per 68000 instruction\n", (b - n) / c
    }'
else
    echo "== valgrind not installed: no host instruction counts"
fi

if [ "${SKIP_LARGE:-0}" = 1 ]; then
    exit 0
fi
echo "== 1 MB program image"
large=$work/large
mkdir -p "$large/routines"
make_large_image "$large" "$work"
echo "image: $(wc -c < "$large/large.bin") bytes"
rm -f "$large"/routines/*
"$build/bench/recompiler/recompiler_bench_translate" "$large/large.bin" "$large/routines" 2>&1
echo "generated source: $(cat "$large"/routines/*.cpp | wc -c) bytes in $(ls "$large"/routines/*.cpp | wc -l) files"
jobs=$(nproc)
start=$(date +%s.%N)
ls "$large"/routines/*.cpp | xargs -P "$jobs" -I{} g++ -std=c++20 -O2 -Wall -Wextra -I"$root" -c {} -o {}.o
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v j="$jobs" 'BEGIN { printf "compile (g++ -O2, %d jobs): %.1f s\n", j, e - s }'
