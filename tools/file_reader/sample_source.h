// Where the analysed samples come from: a sound file or the demo programme.
#ifndef AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H
#define AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio_metrics_tool {

// Frame count of a source whose length is not known in advance.
constexpr int64_t kUnknownLength = -1;

struct StreamFormat {
  int sample_rate = 0;
  int channels = 0;
  // Frames per channel, or kUnknownLength.
  int64_t frames = kUnknownLength;
};

// What a file is, for reports that tell a lossy source from a lossless one.
struct SourceInfo {
  // The container ("wav", "mp4", "ogg") and the codec ("pcm_s16le",
  // "aac", "opus"), in FFmpeg's names.
  std::string container;
  std::string codec;
  // Bits per second, when the file says or the encoding fixes it.
  std::optional<int64_t> bit_rate;
  int sample_rate = 0;
  int channels = 0;
  // Frames delivered, once reading has ended.
  int64_t frames = 0;
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual const StreamFormat& format() const = 0;
  // Reads up to `frames` interleaved frames into `interleaved`; fewer only
  // at the end. Returns the frames read, 0 at the end, or -1 on a read
  // error (see error()).
  virtual int64_t read(float* interleaved, int64_t frames) = 0;
  virtual std::string error() const = 0;
  // What was wrong with the audio, though it could be analysed (a file
  // shorter than its header says, NaN samples): one clause each, complete
  // once read() has returned 0.
  virtual std::vector<std::string> warnings() const { return {}; }
  // The container and codec; empty names for a source that is no file.
  virtual SourceInfo source_info() const { return {}; }
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H
