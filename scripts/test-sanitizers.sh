#!/usr/bin/env bash
# Runs the unit, facade and golden-report tests, those of the report rules
# and of the file reader the program shares with the Python extension under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrency tests and
# the reader's hashing thread under ThreadSanitizer. Installs what it needs itself.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh host tool
jobs="${JOBS:-$(nproc)}"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAML_BUILD_JNI=OFF -DAML_BUILD_EXTRAS=OFF)

cmake -S . -B build-asan "${common[@]}" -DAML_SANITIZE=ON -DAML_BUILD_READER=ON >/dev/null
cmake --build build-asan -j"$jobs" --target unit_tests facade_tests golden_tests report_rules_tests \
  audio_metrics_reader_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$jobs" -L 'unit|facade|golden|tool|reader')

cmake -S . -B build-tsan "${common[@]}" -DAML_TSAN=ON -DAML_BUILD_READER=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target facade_tests background_digest_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
   ctest --output-on-failure -R '^(Concurrency|BackgroundDigest)\.')
