#!/bin/sh
# What translating a set and compiling its generated code costs, and how fast
# the code runs:
#   translation time, routines, instructions, bytes of C++;
#   compiler CPU (user + sys) per translated 68000 instruction and in all;
#   peak RSS of each compiler process (largest and summed) and the wall time
#   of compiling every unit at the build's default job count;
#   run speed: host instructions per 68000 instruction of the CPU-bound
#   machine benchmark, natively (callgrind, bench/machine).
# Each unit is compiled alone, with the flags the build gives generated units,
# under /usr/bin/time. CPU seconds stay meaningful on a loaded machine;
# the wall time does not.
#
# usage: bench/recompiler/compile_cost.sh [BUILD_DIR] SET
#   SET: testcart   the test cartridge (BUILD_DIR/roms)
#        large      a generated program image of about 1 MB (gen_large.py)
#        exerciser  the instruction exerciser's ROM set, as the tests run it
#        exerciser_full  the exerciser of every valid opcode word
#        DIR        a ROM set directory (misses from MISSES, ;-separated)
# BUILD_DIR (default build-bench) is a Release build. JOBS overrides the job
# count; RUN_SPEED=0 leaves out the callgrind run; KEEP=DIR keeps the
# generated sources (and reuses them when DIR already holds them: then the
# translation is not run, to compare compilers or flags on fixed code).
# TRANSLATOR=PROGRAM translates a ROM set with another build's translator.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 2 ]; then
    build=$(cd "$1" && pwd)
    shift
else
    build=$root/build-bench
fi
set_name=${1:?usage: compile_cost.sh [BUILD_DIR] SET}
here=$root/bench/recompiler
. "$here/bench_steps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=${KEEP:-$scratch/units}
mkdir -p "$out"
build_targets() { nice cmake --build "$build" -j "${BUILD_JOBS:-6}" --target "$@" >&2; }

# ---- the set's translation
translator=${TRANSLATOR:-$build/quillon_translate}
translate=
case $set_name in
testcart)
    build_targets quillon_translate testcart_roms
    translate="$translator --rom-path $build/roms --out $out
        --misses $root/recompiled/misses/testcart.txt"
    ;;
large)
    build_targets recompiler_bench_translate recompiler_cpu_bench
    large=$out/image
    mkdir -p "$large"
    make_large_image "$large" "$build/bench/recompiler"
    translate="$build/bench/recompiler/recompiler_bench_translate $large/large.bin $out"
    ;;
exerciser)
    build_targets quillon_translate exerciser_roms
    translate="$translator --rom-path $build/exerciser_roms --out $out
        --misses $build/tests/exerciser/exerciser_misses.txt --units 32"
    ;;
exerciser_full)
    build_targets quillon_translate exerciser_full_roms
    translate="$translator --rom-path $build/exerciser_full_roms --out $out
        --misses $build/bench/exerciser/exerciser_misses.txt --units 32"
    ;;
*)
    [ -d "$set_name" ] || { echo "compile_cost.sh: no set $set_name" >&2; exit 2; }
    build_targets quillon_translate
    misses=
    old_ifs=$IFS
    IFS=';'
    for f in ${MISSES:-}; do misses="$misses --misses $f"; done
    IFS=$old_ifs
    translate="$translator --rom-path $set_name --out $out $misses"
    ;;
esac

echo "== set: $set_name"
if [ -n "${KEEP:-}" ] && ls "$out"/unit_*.cpp > /dev/null 2>&1 && [ -f "$out/translate.log" ]; then
    echo "(sources kept in $out: not translated again)"
else
    rm -f "$out"/*.cpp "$out"/*.o
    start=$(date +%s.%N)
    $translate 2> "$out/translate.log"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }' > "$out/translate.seconds"
fi
sed -n 's/^\[translate\] \([0-9]*\) routines.* \([0-9]*\) instructions.*/\1 \2/p' "$out/translate.log" \
    | head -1 > "$scratch/counts"
read -r routines instructions < "$scratch/counts"
bytes=$(cat "$out"/*.cpp | wc -c)
echo "translation: $(cat "$out/translate.seconds") s, $routines routines, $instructions instructions, $bytes bytes of C++ in $(ls "$out"/*.cpp | wc -l) files"

# ---- compiling: the flags the build gives a generated unit
compile=$(unit_compile_command "$build")
[ -n "$compile" ] || { echo "compile_cost.sh: no generated unit in $build/compile_commands.json" >&2; exit 1; }
pool=$(sed -n '/^pool translated_units/,/depth/s/.*depth = \([0-9]*\).*/\1/p' "$build/CMakeFiles/rules.ninja" | head -1)
cores=$(nproc)
jobs=${JOBS:-$(( ${pool:-$cores} < cores ? ${pool:-$cores} : cores ))}
echo "compile: $compile"
start=$(date +%s.%N)
ls "$out"/*.cpp | xargs -P "$jobs" -I{} /usr/bin/time -f "%U %S %M" -o {}.time \
    $compile -c {} -o {}.o
end=$(date +%s.%N)
cat "$out"/*.cpp.time | awk -v n="$instructions" -v w="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    -v j="$jobs" 'NF == 3 {
        cpu += $1 + $2; rss += $3; if ($3 > peak) peak = $3; files++
    } END {
        printf "compiler CPU: %.1f s in %d processes, %.3f ms per 68000 instruction\n", cpu, files, n ? 1000 * cpu / n : 0
        printf "peak RSS per compiler: %.0f MB largest, %.0f MB summed\n", peak / 1024, rss / 1024
        printf "wall time at %d jobs: %.1f s\n", j, w
    }'
rm -f "$out"/*.o "$out"/*.cpp.time

# ---- run speed
if [ "${RUN_SPEED:-1}" != 0 ]; then
    FPS=0 sh "$root/bench/machine/cpu_machine_bench.sh" "$build" > "$scratch/machine" 2>&1 ||
        { cat "$scratch/machine" >&2; exit 1; }
    sed -n 's/^native: *\(.*\)/run speed: \1 host instructions per 68000 instruction (machine benchmark, native)/p' "$scratch/machine"
fi
