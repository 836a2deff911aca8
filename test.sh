#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the host
# build, then every further stage (32-bit ARM, sanitizers, fuzzing). Ends
# with one line that adds up every stage's tests. JOBS=N (default: the
# number of cores) bounds the parallel jobs of every stage.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Chained with && because errexit does not hold inside a tested function.
host_stage() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build -j"$jobs" &&
    (cd build && ctest --output-on-failure -j"$jobs")
}

status=0
stages=(host_stage)
for stage in scripts/test-arm.sh scripts/test-sanitizers.sh scripts/test-fuzz.sh; do
  [ -x "$stage" ] && stages+=("$stage")
done
for stage in "${stages[@]}"; do
  echo "== $stage"
  if ! "$stage" 2>&1 | tee -a "$log"; then
    echo "== $stage FAILED"
    status=1
  fi
done

# ctest closes each run with "N% tests passed, F tests failed out of T";
# each fuzz target counts as one test.
passed=0
failed=0
while read -r fail total; do
  passed=$((passed + total - fail))
  failed=$((failed + fail))
done < <(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log")
passed=$((passed + $(grep -c '^fuzz_[a-z]*: .* no finding$' "$log" || true)))
failed=$((failed + $(grep -c '^fuzz_[a-z]*: FAILED' "$log" || true)))
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "all stages: $passed passed, $failed failed"
exit "$status"
