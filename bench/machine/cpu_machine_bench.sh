#!/bin/sh
# Whole-machine speed of CPU-bound compiled C (quillon_machine_bench on the
# ROM set machine_bench_roms), run frame by frame, headless:
#   1. frames per second natively and with --interp (best of RUNS runs of
#      FRAMES frames, wall clock);
#   2. host instructions per 68000 instruction of each (callgrind over the
#      whole program, CG_FRAMES frames, less the same machine idling in STOP:
#      button A held at start makes the program wait there), and their ratio.
# The 68000 instruction count is the native run's (routines plus interpreted
# instructions, from its [exec] line); an --interp run of the same frames
# runs the same instructions.
#
# misses.txt is brought up to date first, so nothing is measured partly
# interpreted.
#
# usage: bench/machine/cpu_machine_bench.sh [BUILD_DIR]   (default:
# build-bench, configured as a Release build when new). FPS=0 leaves out
# step 1.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
here=$root/bench/machine
frames=${FRAMES:-3000}
cg_frames=${CG_FRAMES:-600}
runs=${RUNS:-3}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
program=$build/quillon_machine_bench
roms=$build/machine_bench_roms
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "0-2147483647 a" > "$scratch/idle.txt"

. "$root/bench/miss_rounds.sh"
miss_rounds "$build" quillon_machine_bench "$here/misses.txt" \
    "$program" --rom-path "$roms" --headless --frames "$frames" --dump-misses "$here/misses.txt"

run() { "$program" --rom-path "$roms" --headless "$@"; }

# Prints the best wall-clock seconds of $runs runs.
best_seconds() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        run "$@" 2> /dev/null
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
        i=$((i + 1))
    done
    echo "$best"
}

# 68000 instructions of a native run (routines and interpreter).
instructions() {
    run "$@" 2>&1 | sed -n 's/^\[exec\] native blocks [0-9]*, native instructions \([0-9]*\), interpreted instructions \([0-9]*\).*/\1 \2/p' |
        awk '{ print $1 + $2 }'
}

if [ "${FPS:-1}" != 0 ]; then
    echo "== whole machine, CPU-bound compiled C, headless"
    run --frames "$frames" 2>&1 | grep '^\[exec\]'
    native_s=$(best_seconds --frames "$frames")
    interp_s=$(best_seconds --frames "$frames" --interp)
    awk -v f="$frames" -v n="$native_s" -v i="$interp_s" -v r="$runs" 'BEGIN {
        printf "frames per second (%d frames, best of %d): native %.0f, --interp %.0f\n", f, r, f / n, f / i
    }'
fi

if ! command -v valgrind > /dev/null; then
    echo "== valgrind not installed: no host instruction counts"
    exit 0
fi
ir() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --rom-path "$roms" --headless \
        --frames "$cg_frames" "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
busy=$(instructions --frames "$cg_frames")
idle=$(instructions --frames "$cg_frames" --input "$scratch/idle.txt")
native_busy=$(ir)
native_idle=$(ir --input "$scratch/idle.txt")
interp_busy=$(ir --interp)
interp_idle=$(ir --interp --input "$scratch/idle.txt")
awk -v f="$cg_frames" -v b="$busy" -v i="$idle" -v nb="$native_busy" -v ni="$native_idle" \
    -v ib="$interp_busy" -v ii="$interp_idle" 'BEGIN {
    m = b - i
    n = (nb - ni) / m
    t = (ib - ii) / m
    printf "== host instructions per 68000 instruction (callgrind, %d frames, idle subtracted)\n", f
    printf "68000 instructions: %d busy, %d idle\n", b, i
    printf "host instructions: native %d busy, %d idle; --interp %d busy, %d idle\n", nb, ni, ib, ii
    printf "native:      %.2f\n", n
    printf "interpreter: %.2f\n", t
    printf "ratio:       %.2fx\n", t / n
}'
