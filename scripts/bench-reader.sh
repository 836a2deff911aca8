#!/usr/bin/env bash
# Measures the file reader: audio-metrics on 10 minutes of AAC (M4A), MP3 and
# Opus against the same audio as WAV and against FFmpeg's own single-threaded
# decoding (goal: at most the WAV time plus 1.1 times `ffmpeg -threads 1 -i
# FILE -f null -`), and the peak memory for 1 and 10 minutes (goal: flat).
# Usage: scripts/bench-reader.sh [--runs N]   (the median of N runs, default 5)
# Not part of ./test.sh: timings are measurements, not tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
runs=5
[ "${1:-}" = "--runs" ] && runs="$2"

scripts/install-deps.sh host tool
build=build-bench-reader
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAML_BUILD_TESTS=OFF -DAML_BUILD_JNI=OFF \
  >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target audio-metrics >/dev/null
program="$build/tools/audio-metrics/audio-metrics"

files="$build/bench-files"
mkdir -p "$files"
for minutes in 1 10; do
  wav="$files/music_${minutes}min.wav"
  [ -f "$wav" ] && continue
  # Music-like material: chords over pink noise, stereo 44.1 kHz.
  sox -n -r 44100 -c 2 -b 16 "$wav" synth "$((minutes * 60))" pinknoise \
    synth sine amod 0.3 sine 220 sine 330 gain -12 2>/dev/null
done
wav="$files/music_10min.wav"
[ -f "$files/music_10min.m4a" ] || ffmpeg -v error -y -i "$wav" -c:a aac -b:a 160k "$files/music_10min.m4a"
[ -f "$files/music_10min.mp3" ] || lame --quiet -b 192 "$wav" "$files/music_10min.mp3"
[ -f "$files/music_10min.opus" ] || opusenc --quiet --bitrate 128 "$wav" "$files/music_10min.opus"
[ -f "$files/music_1min.m4a" ] || ffmpeg -v error -y -i "$files/music_1min.wav" -c:a aac "$files/music_1min.m4a"

# The median wall time (s) and peak memory (kB) of N runs of a command.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timing="$(mktemp)"
trap 'rm -f "$timing"' EXIT
measure() {
  local walls=() peaks=() i out
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$timing" -f '%e %M' "$@" >/dev/null 2>&1 || true
    out="$(tail -1 "$timing")"
    walls+=("${out% *}")
    peaks+=("${out#* }")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${peaks[@]}" | median)"
}

read -r wav_time wav_peak < <(measure "$program" "$wav")
printf '%-8s audio-metrics %7.2f s  (%d kB)\n' wav "$wav_time" "$wav_peak"
status=0
for format in m4a mp3 opus; do
  file="$files/music_10min.$format"
  read -r tool_time tool_peak < <(measure "$program" "$file")
  read -r ffmpeg_time _ < <(measure ffmpeg -v error -threads 1 -i "$file" -f null -)
  goal="$(awk -v w="$wav_time" -v f="$ffmpeg_time" 'BEGIN { printf "%.2f", w + 1.1 * f }')"
  verdict="$(awk -v t="$tool_time" -v g="$goal" 'BEGIN { print (t <= g ? "met" : "MISSED") }')"
  [ "$verdict" = met ] || status=1
  printf '%-8s audio-metrics %7.2f s  (%d kB), ffmpeg decoding %6.2f s, goal <= %s s: %s\n' \
    "$format" "$tool_time" "$tool_peak" "$ffmpeg_time" "$goal" "$verdict"
done
read -r _ short_peak < <(measure "$program" "$files/music_1min.m4a")
read -r _ long_peak < <(measure "$program" "$files/music_10min.m4a")
printf 'memory   1 min AAC %d kB, 10 min AAC %d kB\n' "$short_peak" "$long_peak"
exit "$status"
