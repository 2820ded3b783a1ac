#!/bin/sh
# Builds the exerciser of every valid opcode word (quillon_exerciser_full)
# and runs it as the tests run the sampled one: under verify replay, in the
# interpreter, and natively against the interpreter's timing figures.
# Prints each run's verdict and the build's wall and CPU time.
# bench/recompiler/compile_cost.sh BUILD_DIR exerciser_full prints what its
# generated code costs to compile.
#
# usage: bench/exerciser/run_full.sh [BUILD_DIR]   (default: build-bench,
# configured as a Release build when new). BUILD_JOBS sets the job count.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
build=$(cd "$build" && pwd)
times=$(mktemp)
trap 'rm -f "$times"' EXIT
/usr/bin/time -f "build: %e s wall, %U s user, %S s system" -o "$times" \
    cmake --build "$build" -j "${BUILD_JOBS:-6}" --target quillon_exerciser_full >&2
cat "$times"
status=0
for mode in verify interp timing; do
    python3 "$root/tests/exerciser/run_exerciser.py" --quillon "$build/quillon_exerciser_full" \
        --roms "$build/exerciser_full_roms" --work "$build/bench/exerciser" "$mode" || status=1
done
exit $status
