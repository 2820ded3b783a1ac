#!/usr/bin/env bash
# Builds quillon, the program alone (./test.sh builds the tests), and runs
# it, in a window when a display is available, otherwise headless for 600
# frames, leaving screenshots and a WAV file in out/ of the repository.
# Arguments go to quillon; paths in them mean what they mean where run.sh was
# called from. Without --rom-path it runs the project's own test cartridge,
# built in build/; with --rom-path DIR it first builds, in build-rom-set/, the
# program with routines translated from that set.
set -euo pipefail
root=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
"$root/tools/ensure_deps.sh"

# The command line as quillon reads it: a value option takes the next
# argument, whatever it holds, and a later value wins.
roms=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --rom-path | --bios-path | --bios | --record | --frames | --screenshot | --input | \
      --dump-misses | --scale | --wav)
      if ((i + 1 >= ${#args[@]})); then
        if [[ ${args[i]} == --rom-path ]]; then
          echo "run.sh: --rom-path needs a directory" >&2
          exit 2
        fi
        break
      fi
      if [[ ${args[i]} == --rom-path ]]; then
        roms=${args[i + 1]}
      fi
      ((++i))
      ;;
  esac
done

if [[ -n $roms ]]; then
  if [[ ! -d $roms ]]; then
    echo "run.sh: $roms is not a directory (see docs/running.md for the files of the set)" >&2
    exit 1
  fi
  if ! rom_dir=$(CDPATH='' cd -- "$roms" 2>/dev/null && pwd); then
    echo "run.sh: cannot enter the directory $roms (is it searchable?)" >&2
    exit 1
  fi
  build=$root/build-rom-set
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILLON_ROM_DIR:PATH="$rom_dir" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quillon
else
  build=$root/build
  roms=$build/roms
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quillon
  if [[ ! -f $roms/417-p1.p1 ]]; then
    echo "the test cartridge was not built; the ROM set is expected in $roms (see docs/running.md)" >&2
    exit 1
  fi
  args=(--rom-path "$roms" "${args[@]}")
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/quillon" "${args[@]}"
fi

out=$root/out
mkdir -p "$out"
"$build/quillon" --headless --frames 600 \
  --screenshot "60:$out/frame60.png" --screenshot "300:$out/frame300.png" \
  --screenshot "599:$out/frame599.png" --wav "$out/run.wav" "${args[@]}"
echo "no display: ran 600 frames headless; screenshots and sound are in out/ (frame60.png, frame300.png, frame599.png, run.wav)" >&2
