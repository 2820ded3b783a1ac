#!/usr/bin/env bash
# Whether a change to the translator moves its output. Translates the same
# ROM sets with the translators of two Release builds and compares the
# generated sources file by file; prints one line a set with both
# translation times, and the differing files. The sets are read from the
# first build, so both translators see the same input.
#
# usage: bench/recompiler/diff_translations.sh BEFORE_BUILD AFTER_BUILD [SET...]
#   SET: testcart, exerciser, large (the ~1 MB generated image), or a
#        cartridge of bench/discovery (calc_o2 ... spindle); default: all
# WORK=DIR keeps the generated sources in DIR (default: a temporary
# directory). JOBS (default 6) sets the build parallelism.
# Exit status 0 when every set is identical, 1 otherwise.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[[ $# -ge 2 ]] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD [SET...]" >&2; exit 2; }
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
shift 2
discovery=(calc_o2 calc_o3 calc_o1 calc_os calc_pic gotos vtables_o2 vtables_os ledger_o2 ledger_os
  cxx_o0 cxx_o2 cxx_o3 cxx_os zapper tinker switchyard weaver spindle)
sets=("$@")
[[ ${#sets[@]} -gt 0 ]] || sets=(testcart exerciser large "${discovery[@]}")
jobs=${JOBS:-6}
. "$root/bench/recompiler/bench_steps.sh"

if [[ -n ${WORK:-} ]]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

inputs=()
for set in "${sets[@]}"; do
  case $set in
  testcart) inputs+=(testcart_roms) ;;
  exerciser) inputs+=(exerciser_roms) ;;
  large) inputs+=(recompiler_bench_translate bench/recompiler/start.S.o bench/recompiler/arith.S.o) ;;
  *) inputs+=("${set}_roms") ;;
  esac
done
cmake --build "$before" -j "$jobs" --target quillon_translate "${inputs[@]}" >&2
cmake --build "$after" -j "$jobs" --target quillon_translate recompiler_bench_translate >&2

if [[ " ${sets[*]} " == *" large "* ]]; then
  mkdir -p "$work/large_image"
  make_large_image "$work/large_image" "$before/bench/recompiler"
fi

# translate BUILD OUT SET: one set with BUILD's translator; prints seconds
translate() {
  local build=$1 out=$2 set=$3 start
  rm -rf "$out"
  mkdir -p "$out"
  start=$(date +%s%N)
  case $set in
  testcart)
    "$build/quillon_translate" --rom-path "$before/roms" --out "$out" \
      --misses "$root/recompiled/misses/testcart.txt" ;;
  exerciser)
    "$build/quillon_translate" --rom-path "$before/exerciser_roms" --out "$out" \
      --misses "$before/tests/exerciser/exerciser_misses.txt" --units 32 ;;
  large)
    "$build/bench/recompiler/recompiler_bench_translate" "$work/large_image/large.bin" "$out" ;;
  *)
    "$build/quillon_translate" --rom-path "$before/discovery/$set" --out "$out" \
      --misses "$root/recompiled/misses/varnock.txt" ;;
  esac 2>"$out.log" || { cat "$out.log" >&2; echo "diff_translations: $set failed with $build" >&2; exit 1; }
  awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }'
}

status=0
for set in "${sets[@]}"; do
  t_before=$(translate "$before" "$work/before/$set" "$set")
  t_after=$(translate "$after" "$work/after/$set" "$set")
  if differing=$(diff -rq "$work/before/$set" "$work/after/$set"); then
    verdict=identical
  else
    verdict="DIFFERENT: $(echo "$differing" | wc -l) files"
    status=1
  fi
  printf '%-11s %s; translation %s s -> %s s\n' "$set" "$verdict" "$t_before" "$t_after"
  [[ $verdict == identical ]] || echo "$differing" | sed 's/^/    /'
done
exit $status
