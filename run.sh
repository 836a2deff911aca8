#!/usr/bin/env bash
# Installs what is missing, builds the library and the audio-metrics program
# and runs it.
#   ./run.sh                 analyse the built-in demo programme (--demo --summary)
#   ./run.sh FILE...         analyse the files (any audio-metrics options may come along)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The shared object carries the JNI binding, so the JDK (for jni.h) comes too.
"$here/scripts/install-deps.sh" host java tool
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$here/build" -j"$(nproc)" --target audio-metrics; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi

program="$here/build/tools/audio-metrics/audio-metrics"
if [ $# -eq 0 ]; then
  "$program" --demo --summary
else
  "$program" "$@"
fi
