#!/usr/bin/env bash
# Scale figures of catalog analysis: a generated catalog (three folders of
# 180 stereo WAV files of 20-60 s by default, kept in the build folder for
# later runs) scanned with 1, 2, 4 and 8 workers, against audio-metrics -j N
# on the same files.
# Usage: scripts/bench-catalog.sh [--files N] [--workers 1,2,4,8] [--rounds N] [--unhashed]
# Not part of ./test.sh: timings are measurements, not tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh host tool python catalog
build="${BUILD:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target audio-metrics audio_metrics_lite_python
/usr/bin/python3 benchmarks/catalog_bench.py --build "$build" "$@"
