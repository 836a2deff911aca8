#!/usr/bin/env bash
# Installs what is missing, builds the library and the audio-metrics program
# and runs it.
#   ./run.sh                 analyse the built-in demo programme (--demo --summary)
#   ./run.sh FILE...         analyse the files (any audio-metrics options may come along)
#   ./run.sh --catalog-demo  scan a small generated catalog with faults and write its
#                            dashboard page (build/catalog-demo/catalog.html)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Configures and builds build/ (the given cmake --build arguments, e.g.
# --target NAME); the build's output is shown, on standard error, only when
# it fails: standard output carries nothing but the program's results.
build() {
  if ! { cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$here/build" -j"${JOBS:-$(nproc)}" "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
  fi
}

if [ "${1:-}" = "--catalog-demo" ]; then
  "$here/scripts/install-deps.sh" host java tool python catalog
  # The program, the package with its extension and the dashboard page: not
  # the test binaries.
  build --target audio-metrics audio_metrics_lite_python dashboard_page
  demo="$here/build/catalog-demo"
  rm -rf "$demo"
  export PYTHONPATH="$here/build/python"
  # The files the dashboard's tests analyse: clean, clipped, quiet, band-limited,
  # out-of-phase and unreadable ones.
  /usr/bin/python3 "$here/tests/dashboard/make_catalog.py" --audio-only --out "$demo/audio"
  # Exit status 1 (some files unreadable) and 3 (some miss the target) are the point of the demo.
  status=0
  /usr/bin/python3 -m audio_metrics_lite.catalog scan "$demo/audio" --db "$demo/catalog.sqlite" \
    --workers 2 --target ebu || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ] && [ "$status" -ne 3 ]; then
    echo "run.sh: the scan failed" >&2
    exit "$status"
  fi
  /usr/bin/python3 -m audio_metrics_lite.catalog report --db "$demo/catalog.sqlite" \
    --html "$demo/catalog.html" --target ebu
  echo "run.sh: the catalog's page is $demo/catalog.html" >&2
  exit 0
fi

# The shared object carries the JNI binding, so the JDK (for jni.h) comes too.
"$here/scripts/install-deps.sh" host java tool
build --target audio-metrics

program="$here/build/tools/audio-metrics/audio-metrics"
if [ $# -eq 0 ]; then
  "$program" --demo --summary
else
  "$program" "$@"
fi
