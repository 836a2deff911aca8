/*
 * Caps the frames before dividing, so 48000 Hz gives at most 43750 s.
 */
#include "stream_duration.h"

#include <algorithm>

namespace audio_metrics_tool {

double announced_duration(int64_t frames, int sample_rate) {
  return std::min(static_cast<double>(frames), kMaxDurationFrames) /
         static_cast<double>(sample_rate);
}

}  // namespace audio_metrics_tool
