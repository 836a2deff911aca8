// Headerless PCM as a command line names it: RATE:CHANNELS:ENCODING.
#ifndef AUDIO_METRICS_TOOL_RAW_PCM_FORMAT_H
#define AUDIO_METRICS_TOOL_RAW_PCM_FORMAT_H

#include <string>

namespace audio_metrics_tool {

struct RawPcmFormat {
  int sample_rate = 0;
  int channels = 0;
  // "s16le", "s24le", "s32le", "f32le" or "f64le".
  std::string encoding;
  // libsndfile's format word for it (SF_FORMAT_RAW with subtype and endianness).
  int sndfile_format = 0;
  int bytes_per_sample = 0;
};

// Parses "48000:1:s16le"; returns an error clause or "".
std::string parse_raw_pcm_format(const std::string& text, RawPcmFormat& format);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_RAW_PCM_FORMAT_H
