#!/usr/bin/env bash
# Builds the Python package in Release and measures it: Engine.process
# against the C++ facade on the same samples (goal: within 5 %), and four
# engines on four threads against one.
# Usage: scripts/bench-python.sh [--seconds S] [--repetitions N]
# Not part of ./test.sh: timings are measurements, not tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh host java tool python
build=build-bench-python
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target audio_metrics_lite_python aml_python_facade_baseline

PYTHONPATH="$build/python" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 \
  benchmarks/python/bench_engine.py --baseline "$build/python/facade_baseline" "$@"
