// Where the analysed samples come from: a sound file or the demo programme.
#ifndef AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H
#define AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H

#include <cstdint>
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

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual const StreamFormat& format() const = 0;
  // Reads up to `frames` interleaved frames into `interleaved`. Returns the
  // frames read, 0 at the end, or -1 on a read error (see error()).
  virtual int64_t read(float* interleaved, int64_t frames) = 0;
  virtual std::string error() const = 0;
  // What was wrong with the audio, though it could be analysed (a file
  // shorter than its header says, NaN samples): one clause each, complete
  // once read() has returned 0.
  virtual std::vector<std::string> warnings() const { return {}; }
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_SAMPLE_SOURCE_H
