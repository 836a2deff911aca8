#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets into DIR/<target>/.
set -euo pipefail
out="$1"
mkdir -p "$out/fuzz_config" "$out/fuzz_calls" "$out/fuzz_reader"

alg='{"type":"alg_param","param":{"sample_rate":48000,"num_channel":2,"max_block_size":4096}}'
biz='{"type":"business_param","param":{"enable_noise":false}}'
printf '%s' "[$alg,$biz]" >"$out/fuzz_config/stereo"
printf '%s' '[{"type":"alg_param","param":{"sample_rate":44100,"num_channel":1,"max_block_size":700,"duration":-5,"online":false}}]' >"$out/fuzz_config/mono"
printf '%s' '{"b":{"type":"alg_param","param":{"sample_rate":8000,"num_channel":2,"max_block_size":1,"clipping":false}},"a":[]}' >"$out/fuzz_config/object"
printf '%s' '[{"type":"alg_param","param":{"sample_rate":"x","num_channel":2,"max_block_size":1}}]' >"$out/fuzz_config/wrong_type"
printf '\xEF\xBB\xBF[]' >"$out/fuzz_config/bom"
printf '%s' '[{"type":"alg_param","param":{"sample_rate":48000,"num_channel":1,"max_block_size":512,"zero_padded_gating":true,"current_loudness":true}}]' >"$out/fuzz_config/loudness_options"

# Call streams: the first bytes choose the operations, the rest feed them.
for seed in 1 2 3 4 5 6 7 8; do
  head -c $((seed * 97)) /dev/zero | tr '\0' "\\$(printf '%03o' $((seed * 29 % 256)))" \
    >"$out/fuzz_calls/repeat_$seed"
done
printf '\x00\x01\x01\x03\x02\x10\x00\x01\x04\x05\x06\x07\x05\x08\x05' >"$out/fuzz_calls/lifecycle"
awk 'BEGIN { srand(7); for (i = 0; i < 4096; i++) printf "%c", int(rand() * 256) }' \
  >"$out/fuzz_calls/random"

# The reader: a tenth of a second of every format its tests make, small
# enough that mutations reach past the headers.
reader="$out/fuzz_reader"
tone="$reader/tone.wav"
sox -n -r 8000 -c 1 -b 16 "$tone" synth 0.1 sine 440 gain -6
sox "$tone" -b 8 "$reader/u8.wav"
sox "$tone" -b 24 "$reader/s24.aiff"
sox "$tone" -e floating-point -b 32 "$reader/f32.wav"
flac -s --no-padding -o "$reader/tone.flac" "$tone"
lame --quiet "$tone" "$reader/tone.mp3"
oggenc -Q -o "$reader/tone.ogg" "$tone"
opusenc --quiet "$tone" "$reader/tone.opus"
wavpack -q "$tone" -o "$reader/tone.wv"
for codec in aac:m4a aac:aac libopus:webm flac:mka wmav2:wma ac3:ac3 alac:caf mp2:ts; do
  ffmpeg -v error -y -i "$tone" -c:a "${codec%%:*}" "$reader/${codec%%:*}.${codec##*:}"
done
