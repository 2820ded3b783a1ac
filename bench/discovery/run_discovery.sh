#!/usr/bin/env bash
# How much of a cartridge the translator finds by itself. For the test
# cartridge and each foreign set in bench/discovery/, translates the set in a
# Release build of its own with no miss file, then runs FRAMES frames
# headless and prints one line: the native share from the "[exec]" line,
# whether the screens at a few frames equal those of an --interp run, the
# mismatches of a --verify run, and the translator's time, entry points and
# generated code size. Figures only: nothing here passes or fails.
#
# usage: bench/discovery/run_discovery.sh [--build DIR] [--work DIR] [CARTRIDGE...]
#   --build DIR   build tree whose ROM sets are measured (default: build)
#   --work DIR    where the per-cartridge build trees go (default: build-discovery)
#   CARTRIDGE     testcart, calc_o2, calc_o3, calc_o1, calc_os, calc_pic, gotos,
#                 vtables_o2, vtables_os, ledger_o2, ledger_os, cxx_o0, cxx_o2,
#                 cxx_o3, cxx_os, zapper, tinker, switchyard, weaver, spindle
#                 (default: all)
# FRAMES (default 3000) sets the length of each run, JOBS (default 6) the
# build parallelism.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
work=$root/build-discovery
carts=()
while [[ $# -gt 0 ]]; do
  case $1 in
  --build) build=$(realpath -m "$2"); shift 2 ;;
  --work) work=$(realpath -m "$2"); shift 2 ;;
  -*) echo "usage: $0 [--build DIR] [--work DIR] [CARTRIDGE...]" >&2; exit 2 ;;
  *) carts+=("$1"); shift ;;
  esac
done
[[ ${#carts[@]} -gt 0 ]] || carts=(testcart calc_o2 calc_o3 calc_o1 calc_os calc_pic gotos vtables_o2 vtables_os ledger_o2
  ledger_os cxx_o0 cxx_o2 cxx_o3 cxx_os zapper tinker switchyard weaver spindle)
frames=${FRAMES:-3000}
jobs=${JOBS:-6}
shots=(500 1000 2000 $((frames - 1)))
fixed_time="2024-03-09 13:05:07"

# A user's first build reads the game's miss file; it must be empty here.
if [[ -s $root/recompiled/misses/varnock.txt ]]; then
  echo "run_discovery: recompiled/misses/varnock.txt is not empty, so these would not be first-build figures" >&2
  exit 1
fi
for tool in cmake ninja faketime; do
  command -v $tool >/dev/null || { echo "run_discovery: $tool is needed" >&2; exit 1; }
done
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The ROM sets themselves.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >&2
fi
targets=()
for cart in "${carts[@]}"; do
  if [[ $cart == testcart ]]; then targets+=(testcart_roms); else targets+=("${cart}_roms"); fi
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >&2

run() {  # run LOG OPTIONS...: quillon on the set with the clock fixed
  local log=$1; shift
  TZ=UTC faketime -f "$fixed_time" "$dir/quillon" --rom-path "$roms" --headless --frames "$frames" "$@" 2>"$log"
}

for cart in "${carts[@]}"; do
  if [[ $cart == testcart ]]; then roms=$build/roms; else roms=$build/discovery/$cart; fi
  [[ -f $roms/417-p1.p1 ]] || { echo "run_discovery: no ROM set for $cart in $roms" >&2; exit 1; }
  dir=$work/$cart
  mkdir -p "$dir/out/recompiled"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DQUILLON_ROM_DIR="$roms" -DQUILLON_MISS_FILES= >"$dir/configure.log"
  cmake --build "$dir" -j "$jobs" --target quillon >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; echo "run_discovery: building $cart failed" >&2; exit 1; }

  # The translation once more, alone, for its time and figures.
  start=$(date +%s%N)
  "$dir/quillon_translate" --rom-path "$roms" --out "$dir/out/recompiled" \
    --misses "$root/recompiled/misses/varnock.txt" 2>"$dir/out/translate.log"
  ms=$((($(date +%s%N) - start) / 1000000))
  entries=$(sed -n 's/^\[translate\] .*, \([0-9]*\) entry points.*/\1/p' "$dir/out/translate.log")
  code_kb=$(du -ck "$dir"/out/recompiled/*.cpp | tail -1 | cut -f1)

  native_shots=() interp_shots=()
  for n in "${shots[@]}"; do
    native_shots+=(--screenshot "$n:$dir/out/native_$n.png")
    interp_shots+=(--screenshot "$n:$dir/out/interp_$n.png")
  done
  run "$dir/out/native.log" "${native_shots[@]}"
  run "$dir/out/interp.log" --interp "${interp_shots[@]}"
  run "$dir/out/verify.log" --verify

  share=$(sed -n 's/^\[exec\] .*(\([0-9.]*\)% native), \([0-9]*\) uncovered.*/\1% native, \2 uncovered entry points/p' \
    "$dir/out/native.log")
  same=0
  for n in "${shots[@]}"; do
    cmp -s "$dir/out/native_$n.png" "$dir/out/interp_$n.png" && same=$((same + 1))
  done
  verify=$(sed -n 's/^\[verify\] \([0-9]*\) blocks checked, \([0-9]*\) mismatches.*/\2 mismatches in \1 blocks/p' \
    "$dir/out/verify.log")
  printf '%-9s %s; screens %d/%d identical to --interp; verify %s; translate %d ms, %s entries, %d KB of code\n' \
    "$cart" "${share:-no [exec] line}" "$same" "${#shots[@]}" "${verify:-no [verify] line}" \
    "$ms" "${entries:-?}" "$code_kb"
done
