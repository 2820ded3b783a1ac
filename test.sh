#!/usr/bin/env bash
# Builds everything and runs every test: a release build in build/, then the
# address/undefined-behaviour sanitizer build in build-sanitize/.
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
  # A test that hangs fails after 15 minutes instead of using up the run.
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 900 -j "$jobs"
done
echo "== all tests passed (Release and Sanitize)" >&2
