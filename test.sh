#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the host
# build, then every further stage (other platforms, sanitizers, fuzzing).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

for stage in scripts/test-arm.sh scripts/test-sanitizers.sh scripts/test-fuzz.sh; do
  if [ -x "$stage" ]; then
    echo "== $stage"
    "$stage"
  fi
done
