#!/usr/bin/env bash
# Builds quillon and runs it: on the project's own test cartridge unless a
# --rom-path is given, in a window when a display is available, otherwise
# headless for 600 frames, leaving screenshots and a WAV file in out/.
# Arguments go to quillon.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

own_roms=0
for arg in "$@"; do
  [[ $arg == --rom-path ]] && own_roms=1
done

roms=build/roms
if [[ $own_roms -eq 0 && ! -f $roms/417-p1.p1 ]]; then
  echo "the test cartridge was not built; the ROM set is expected in $roms (see docs/running.md)" >&2
  exit 1
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/quillon --rom-path "$roms" "$@"
fi

mkdir -p out
build/quillon --rom-path "$roms" --headless --frames 600 \
  --screenshot 60:out/frame60.png --screenshot 300:out/frame300.png \
  --screenshot 599:out/frame599.png --wav out/run.wav "$@"
echo "no display: ran 600 frames headless; screenshots and sound are in out/ (frame60.png, frame300.png, frame599.png, run.wav)" >&2
