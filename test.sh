#!/usr/bin/env bash
# Builds everything and runs every test: a release build, then the
# address/undefined-behaviour sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh

jobs=$(nproc)
for config in Release:build Sanitize:build-sanitize; do
  type=${config%%:*}
  dir=${config##*:}
  echo "== $type build in $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
