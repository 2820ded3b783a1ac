#!/usr/bin/env bash
# Builds everything and runs every test: a release build in build/, then the
# address/undefined-behaviour sanitizer build in build-sanitize/.
# `./test.sh release` or `./test.sh sanitize` runs only that one.
# QUILLON_WERROR=ON in the environment makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")"

case "$#:${1:-}" in
  0:) configs=(Release:build Sanitize:build-sanitize) ;;
  1:release) configs=(Release:build) ;;
  1:sanitize) configs=(Sanitize:build-sanitize) ;;
  *) echo "usage: $0 [release|sanitize]" >&2; exit 2 ;;
esac

tools/ensure_deps.sh

jobs=$(nproc)
for config in "${configs[@]}"; do
  type=${config%%:*}
  dir=${config##*:}
  echo "== $type build in $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQUILLON_WERROR="${QUILLON_WERROR:-OFF}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A test that hangs fails after 15 minutes instead of using up the run.
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 900 -j "$jobs"
done
types="${configs[*]%%:*}"
echo "== all tests passed (${types// / and })" >&2
