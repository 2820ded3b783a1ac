#!/usr/bin/env bash
# Builds quillon, the program alone (./test.sh builds the tests), and runs
# it, in a window when a display is available, otherwise headless for 600
# frames (or --frames), leaving screenshots of the frames it reaches and a
# WAV file in out/ of the repository.
# Arguments go to quillon; paths in them mean what they mean where run.sh was
# called from. Without --rom-path it runs the project's own test cartridge,
# built in build/; with --rom-path DIR it first builds, in build-rom-set/, the
# program with routines translated from that set, and every run records the
# entry points that the interpreter ran in recompiled/misses/varnock.txt, so
# that the next build translates them too (QUILLON_RECORD_MISSES=0 in the
# environment turns that off).
set -euo pipefail
root=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
"$root/tools/ensure_deps.sh"

# The command line as quillon reads it: a value option takes the next
# argument, whatever it holds, and a later value wins.
roms=
frames=600
help=0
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
      case ${args[i]} in
        --rom-path) roms=${args[i + 1]} ;;
        --frames) frames=${args[i + 1]} ;;
      esac
      ((++i))
      ;;
    --help | -h)
      help=1
      break
      ;;
  esac
done

# The frame count as quillon reads it (strtol): blanks, a sign, digits; no
# digits is 0 and a negative count has no limit.
limit=0
if [[ $frames =~ ^[[:space:]]*([-+]?)0*([0-9]*) ]]; then
  digits=${BASH_REMATCH[2]:-0}
  if [[ ${BASH_REMATCH[1]} == - && -n ${BASH_REMATCH[2]} ]]; then
    limit=-1
  elif ((${#digits} > 18)); then
    limit=999999999999999999
  else
    limit=$((10#$digits))
  fi
fi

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
  # The entry points the interpreter ran go into the set's miss file, which
  # the next build translates (a --dump-misses of the caller's wins).
  if [[ ${QUILLON_RECORD_MISSES:-1} != 0 ]]; then
    args=(--dump-misses "$root/recompiled/misses/varnock.txt" "${args[@]}")
  fi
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
# Screenshots only of frames the run reaches; what an earlier run left in
# out/ goes first, so that the closing line names only what this run wrote.
shots=()
for frame in 60 300 599; do
  rm -f "$out/frame$frame.png"
  if ((limit < 0 || frame < limit)); then
    shots+=(--screenshot "$frame:$out/frame$frame.png")
  fi
done
rm -f "$out/run.wav"
"$build/quillon" --headless --frames 600 "${shots[@]}" --wav "$out/run.wav" "${args[@]}"
((help == 0)) || exit 0

written=()
for name in frame60.png frame300.png frame599.png run.wav; do
  if [[ -f $out/$name ]]; then
    written+=("$name")
  fi
done
if ((limit < 0)); then
  ran="ran headless until stopped"
else
  ran="ran $limit frames headless"
fi
if ((${#written[@]} == 0)); then
  echo "no display: $ran; it wrote nothing in $out/" >&2
else
  list=${written[*]}
  echo "no display: $ran; it wrote ${list// /, } in $out/" >&2
fi
