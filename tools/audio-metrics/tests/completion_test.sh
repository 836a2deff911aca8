#!/usr/bin/env bash
# The bash completion, called as readline calls it: the words split at
# whitespace and at the characters of COMP_WORDBREAKS (":" among them).
set -uo pipefail
source "$1"

failures=0
# complete LINE EXPECTED: the replies for the cursor at the end of LINE.
complete_line() {
  local line="$1" expected="$2"
  local spaced="${line//:/ : }"
  read -ra COMP_WORDS <<< "$spaced"
  [[ "$line" == *[[:space:]] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _audio_metrics 2>/dev/null
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line': expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
}

cd "$(mktemp -d)" && trap 'rm -rf "$PWD"' EXIT
touch take1.wav take2.M4A notes.txt config.json

complete_line "audio-metrics --form" "--format"
complete_line "audio-metrics --format j" "json jsonl"
complete_line "audio-metrics --target p" "podcast"
complete_line "audio-metrics --only loudness,c" "loudness,clipping loudness,cutoff_freq loudness,cutoff_frequency"
complete_line "audio-metrics --raw 4" "48000:1:s16le 48000:2:s16le 44100:2:s16le 48000:1:f32le"
# Readline replaces only what follows the last colon.
complete_line "audio-metrics --raw 48000:" "1:s16le 2:s16le 1:f32le"
complete_line "audio-metrics --raw 8000:1:" "s16le s24le s32le f32le f64le"
complete_line "audio-metrics --raw 8000:2:f" "f32le f64le"
complete_line "audio-metrics --raw 16000:1:s16le t" "take2.M4A take1.wav"
complete_line "audio-metrics --config c" "config.json"
# Files of an audio format, whatever the case of the extension; no notes.
complete_line "audio-metrics t" "take2.M4A take1.wav"
complete_line "audio-metrics n" ""
complete_line "audio-metrics --columns file,d" "file,duration"

exit $((failures > 0))
