#!/usr/bin/env bash
# Builds quillon, the program alone (./test.sh builds the tests), and runs
# it, in a window when a display is available, otherwise headless for 600
# frames, leaving screenshots and a WAV file in out/. Arguments go to quillon. Without --rom-path it runs the project's own
# test cartridge, built in build/; with --rom-path DIR it first builds, in
# build-rom-set/, the program with routines translated from that set.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh

roms=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == --rom-path ]]; then
    if ((i + 1 >= ${#args[@]})); then
      echo "run.sh: --rom-path needs a directory" >&2
      exit 2
    fi
    roms=${args[i + 1]}
  fi
done

if [[ -n $roms ]]; then
  if [[ ! -d $roms ]]; then
    echo "run.sh: $roms is not a directory (see docs/running.md for the files of the set)" >&2
    exit 1
  fi
  build=build-rom-set
  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_ROM_DIR:PATH="$(cd "$roms" && pwd)" >/dev/null
  cmake --build $build -j "$(nproc)" --target quillon
else
  build=build
  roms=build/roms
  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build $build -j "$(nproc)" --target quillon
  if [[ ! -f $roms/417-p1.p1 ]]; then
    echo "the test cartridge was not built; the ROM set is expected in $roms (see docs/running.md)" >&2
    exit 1
  fi
  args=(--rom-path "$roms" "${args[@]}")
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec $build/quillon "${args[@]}"
fi

mkdir -p out
$build/quillon --headless --frames 600 \
  --screenshot 60:out/frame60.png --screenshot 300:out/frame300.png \
  --screenshot 599:out/frame599.png --wav out/run.wav "${args[@]}"
echo "no display: ran 600 frames headless; screenshots and sound are in out/ (frame60.png, frame300.png, frame599.png, run.wav)" >&2
