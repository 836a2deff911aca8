#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them on this machine: facade
# throughput per measurement, loudness against libebur128 and against the
# bare K-weighting filters, report cost, heap and silence after loud audio.
# Ends with a summary of the ratios and goals.
# Usage: scripts/bench.sh [Google Benchmark options, e.g. --benchmark_filter=peer]
# Not part of ./test.sh: timings are measurements, not tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh host java tool bench
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAML_BUILD_EXTRAS=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target aml_benchmarks

# Five repetitions, run in random order so that a passing load on the
# machine spreads over all benchmarks instead of skewing one ratio; the
# summary uses the medians.
"$build"/benchmarks/aml_benchmarks --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.3 "$@"
