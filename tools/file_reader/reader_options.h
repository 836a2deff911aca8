// How the reader opens a file.
#ifndef AUDIO_FILE_READER_READER_OPTIONS_H
#define AUDIO_FILE_READER_READER_OPTIONS_H

#include <cmath>
#include <cstdint>
#include <optional>

#include "raw_pcm_format.h"

namespace audio_metrics_tool {

// Which decoder reads a file: the reader's choice, or FFmpeg for every
// format (to compare the two on the formats both read).
enum class DecoderChoice { kAuto, kFfmpeg };

struct ReaderOptions {
  // Headerless PCM of this format (--raw).
  std::optional<RawPcmFormat> raw;
  // The audio stream to read, counted among the file's audio streams from
  // 0; unset for the container's default one.
  std::optional<int> stream;
  // NaN and infinite samples reach the library unchanged instead of as 0.
  bool keep_non_finite = false;
  // Compute the SHA-256 of the file's bytes while reading it.
  bool hash = false;
  DecoderChoice decoder = DecoderChoice::kAuto;
};

// Replaces each NaN or infinite sample of `samples` by 0 unless `keep`;
// returns how many there were.
inline int64_t count_non_finite(float* samples, int64_t count, bool keep) {
  int64_t found = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) {
      ++found;
      if (!keep) samples[i] = 0.0f;
    }
  }
  return found;
}

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_READER_OPTIONS_H
