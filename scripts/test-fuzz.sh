#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang) and runs each for FUZZ_SECONDS (default 60).
#   FUZZ_SECONDS=3600 scripts/test-fuzz.sh     # a longer run
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh host fuzz tool

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAML_FUZZ=ON -DAML_BUILD_TESTS=OFF -DAML_BUILD_JNI=OFF -DAML_BUILD_EXTRAS=OFF \
  -DAML_BUILD_READER=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzz_config fuzz_calls fuzz_reader >/dev/null

corpus="$build/corpus"
rm -rf "$corpus"
scripts/make-fuzz-corpus.sh "$corpus"

failed=0
for target in fuzz_config fuzz_calls fuzz_reader; do
  log="$build/$target.log"
  if "$build/fuzz/$target" "$corpus/$target" -max_total_time="$seconds" -timeout=60 \
       -rss_limit_mb=6144 -print_final_stats=1 >"$log" 2>&1; then
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "$target: ${execs} executions in ${seconds} s, no finding"
  else
    echo "$target: FAILED, see $log" >&2
    grep -v '^\[peltra\]\|^$' "$log" | tail -40 >&2
    failed=1
  fi
done
exit "$failed"
