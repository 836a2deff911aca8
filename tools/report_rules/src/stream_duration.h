// The stream length announced to the library as "duration".
#ifndef AUDIO_METRICS_REPORT_RULES_STREAM_DURATION_H
#define AUDIO_METRICS_REPORT_RULES_STREAM_DURATION_H

#include <cstdint>

namespace audio_metrics_tool {

// The library keeps the expected length in samples in a 32-bit integer
// computed in single precision; a longer stream is announced as this many
// frames, clear of 2^31 by more than that rounding.
constexpr double kMaxDurationFrames = 2.1e9;

// The "duration" of a stream of `frames` frames at `sample_rate`, in
// seconds at full precision, capped at kMaxDurationFrames.
double announced_duration(int64_t frames, int sample_rate);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_STREAM_DURATION_H
