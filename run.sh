#!/usr/bin/env bash
# Builds quillon, the program alone (./test.sh builds the tests), and runs
# it, in a window when a display is set, otherwise (or with --headless)
# headless for 600 frames (or --frames), leaving screenshots of the frames
# it reaches and a WAV file in out/ of the repository (one headless run at
# a time).
# Arguments go to quillon; paths in them mean what they mean where run.sh was
# called from. Without --rom-path it runs the project's own test cartridge,
# built in build/; with --rom-path DIR it first builds, in build-rom-set/, the
# program with routines translated from that set (with the system ROM that
# --bios-path and --bios name, as quillon reads it), and every run records the
# entry points that the interpreter ran in recompiled/misses/varnock.txt, so
# that the next build translates them too (QUILLON_RECORD_MISSES=0 in the
# environment turns that off).
set -euo pipefail
root=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
"$root/tools/ensure_deps.sh"

# The command line as quillon reads it: a value option takes the next
# argument, whatever it holds, and a later value wins.
roms=
bios_path=
bios_path_given=0
bios=
frames=600
help=0
headless=0
user_shots=0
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
        --bios-path)
          bios_path=${args[i + 1]}
          bios_path_given=1
          ;;
        --bios) bios=${args[i + 1]} ;;
        --frames) frames=${args[i + 1]} ;;
        --screenshot) ((++user_shots)) ;;
      esac
      ((++i))
      ;;
    --help | -h)
      help=1
      break
      ;;
    --headless) headless=1 ;;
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

# A window where a display is set, unless --headless asks for none.
windowed=0
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && ((headless == 0)); then
  windowed=1
fi

out=$root/out
if ((windowed == 0 && help == 0)); then
  # A headless run's outputs in out/ are its own until it ends.
  mkdir -p "$out"
  exec {out_lock}>"$out/.run.sh-lock"
  if ! flock -n "$out_lock"; then
    echo "run.sh: another headless run is writing in $out/; wait for it to end" >&2
    exit 1
  fi
fi

# Whether the tree must be configured: it has no build files yet, the last
# configure failed (its cache is newer than its build file), or its cache
# holds other values than this run's for the options given (-DNAME=VALUE or
# -DNAME:TYPE=VALUE). A CMake file changed since is the build's own
# business: it configures the tree again itself.
needs_configure() {
  [[ -f $build/build.ninja && -f $build/CMakeCache.txt ]] || return 0
  [[ ! $build/CMakeCache.txt -nt $build/build.ninja ]] || return 0
  # The tree's own path: a tree made under another path (a moved or linked
  # checkout) is configured again.
  local -A wanted=([CMAKE_CACHEFILE_DIR]=$build [CMAKE_GENERATOR]=Ninja
    [CMAKE_BUILD_TYPE]=Release)
  local option name line
  for option in "$@"; do
    option=${option#-D}
    name=${option%%=*}
    wanted[${name%%:*}]=${option#*=}
  done
  while IFS= read -r line; do
    [[ $line =~ ^([A-Za-z0-9_]+):[A-Z]+=(.*)$ ]] || continue
    name=${BASH_REMATCH[1]}
    if [[ -v wanted[$name] ]]; then
      [[ ${wanted[$name]} == "${BASH_REMATCH[2]}" ]] || return 0
      unset "wanted[$name]"
    fi
  done <"$build/CMakeCache.txt"
  ((${#wanted[@]} > 0))
}

# A failed build ends run.sh with a line of its own after the build's
# output, whose last lines are the build tool's, not the cause.
build_program() {
  if needs_configure "$@"; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
  local status=0
  cmake --build "$build" -j "$(nproc)" --target quillon || status=$?
  if ((status != 0)); then
    echo "run.sh: building quillon for $building failed; the error lines above say why" >&2
    exit "$status"
  fi
}

# One build at a time in a tree: a second run.sh waits for the first's build.
build_once() {
  mkdir -p "$build"
  local lock
  exec {lock}>"$build/.run.sh-lock"
  flock "$lock"
  "$@"
  exec {lock}>&-
}

# The absolute path of the directory $1 into dir, or the end of run.sh.
enter_dir() {
  if [[ ! -d $1 ]]; then
    echo "run.sh: $1 is not a directory (see docs/running.md for the files of the set)" >&2
    exit 1
  fi
  if ! dir=$(CDPATH='' cd -- "$1" 2>/dev/null && pwd); then
    echo "run.sh: cannot enter the directory $1 (is it searchable?)" >&2
    exit 1
  fi
}

if [[ -n $roms ]]; then
  enter_dir "$roms"
  rom_dir=$dir
  # The translator reads the system ROM that quillon will run.
  bios_dir=
  if ((bios_path_given)); then
    enter_dir "$bios_path"
    bios_dir=$dir
  fi
  build=$root/build-rom-set
  building=$roms
  build_once build_program -DQUILLON_ROM_DIR:PATH="$rom_dir" -DQUILLON_BIOS_DIR:PATH="$bios_dir" \
    -DQUILLON_BIOS:STRING="$bios"
  # The entry points the interpreter ran go into the set's miss file, which
  # the next build translates (a --dump-misses of the caller's wins).
  if [[ ${QUILLON_RECORD_MISSES:-1} != 0 ]]; then
    args=(--dump-misses "$root/recompiled/misses/varnock.txt" "${args[@]}")
  fi
else
  build=$root/build
  roms=$build/roms
  building="the test cartridge"
  build_once build_program
  if [[ ! -f $roms/417-p1.p1 ]]; then
    echo "the test cartridge was not built; the ROM set is expected in $roms (see docs/running.md)" >&2
    exit 1
  fi
  args=(--rom-path "$roms" "${args[@]}")
fi

# A window, or only the usage text: nothing of out/ is touched.
if ((windowed || help)); then
  exec "$build/quillon" "${args[@]}"
fi

# Screenshots only of frames the run reaches, and only while quillon's 64
# leave room beside the caller's.
shots=()
for frame in 60 300 599; do
  if (((limit < 0 || frame < limit) && user_shots + ${#shots[@]} / 2 < 64)); then
    shots+=(--screenshot "$frame:$out/frame$frame.png")
  fi
done
# What an earlier run left in out/ is set aside, so that the closing line
# names only what this run wrote; it comes back when this run fails before
# writing anything there (a mistyped option, a missing file).
outputs=(frame60.png frame300.png frame599.png run.wav)
previous=$out/.previous
rm -rf "$previous"
mkdir "$previous"
for name in "${outputs[@]}"; do
  if [[ -e $out/$name || -L $out/$name ]]; then
    mv -f "$out/$name" "$previous/"
  fi
done

# quillon runs as a child that run.sh waits for, so that a signal sent to
# run.sh alone is passed on to it; run.sh then ends as quillon ends.
pid=
pending=
caught=0
pass_on() {
  caught=1
  if [[ -n $pid ]]; then
    kill -s "$1" "$pid" 2>/dev/null || true
  else
    pending=$1
  fi
}
for signal in TERM INT HUP; do
  # shellcheck disable=SC2064 # the signal's name is fixed now
  trap "pass_on $signal" "$signal"
done
run_quillon() {
  exec "$build/quillon" --headless --frames 600 "${shots[@]}" --wav "$out/run.wav" "${args[@]}"
}
# A background command of a script reads /dev/null unless told otherwise:
# quillon keeps the standard input, where there is one.
if [[ -e /dev/stdin ]]; then
  run_quillon <&0 &
else
  run_quillon &
fi
pid=$!
[[ -z $pending ]] || kill -s "$pending" "$pid" 2>/dev/null || true
while :; do
  caught=0
  status=0
  wait "$pid" || status=$?
  # A wait that a passed-on signal cut short waits again.
  ((caught)) || break
done
trap - TERM INT HUP
wrote=0
for name in "${outputs[@]}"; do
  [[ ! -e $out/$name ]] || wrote=1
done
if ((status != 0 && !wrote)); then
  for name in "${outputs[@]}"; do
    if [[ -e $previous/$name || -L $previous/$name ]]; then
      mv -f "$previous/$name" "$out/"
    fi
  done
fi
rm -rf "$previous"
if ((status > 128)); then
  # Killed by a signal: so is run.sh, without a closing line.
  trap - $((status - 128))
  kill -s $((status - 128)) $$
  exit "$status"
fi
((status == 0)) || exit "$status"

written=()
for name in "${outputs[@]}"; do
  if [[ -f $out/$name ]]; then
    written+=("$name")
  fi
done
why="no display"
[[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] || why="headless"
if ((limit < 0)); then
  ran="ran headless until stopped"
else
  ran="ran $limit frames headless"
fi
if ((${#written[@]} == 0)); then
  echo "$why: $ran; it wrote nothing in $out/" >&2
else
  list=${written[*]}
  echo "$why: $ran; it wrote ${list// /, } in $out/" >&2
fi
