#!/usr/bin/env bash
# Load, filter and sort times of the catalog dashboard with 20,000 files in
# headless Chromium (the page of a synthetic catalog derived from generated
# files that audio-metrics-catalog scanned).
# Usage: scripts/bench-dashboard.sh [FILES] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files="${1:-20000}"
runs="${2:-5}"
"$here/scripts/install-deps.sh" host tool python catalog browser
build="$here/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target audio_metrics_lite_python >/dev/null
out="$build/dashboard-bench"
PYTHONPATH="$build/python" /usr/bin/python3 "$here/tests/dashboard/make_catalog.py" \
  --out "$out" --large "$files"
node "$here/benchmarks/dashboard/load_and_filter.mjs" "$out/catalog-$files.html" "$runs"
