// Reads a sound file through libsndfile as interleaved float frames.
#ifndef AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H
#define AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H

#include <memory>
#include <string>

#include "sample_source.h"

typedef struct sf_private_tag SNDFILE;

namespace audio_metrics_tool {

class SoundFileSource : public SampleSource {
 public:
  // Opens `path`; on failure returns null and sets `error` to one short
  // reason (no file name).
  static std::unique_ptr<SoundFileSource> open(const std::string& path, std::string& error);
  ~SoundFileSource() override;

  SoundFileSource(const SoundFileSource&) = delete;
  SoundFileSource& operator=(const SoundFileSource&) = delete;

  const StreamFormat& format() const override { return format_; }
  int64_t read(float* interleaved, int64_t frames) override;
  std::string error() const override { return error_; }

 private:
  SoundFileSource(SNDFILE* file, const StreamFormat& format) : file_(file), format_(format) {}

  SNDFILE* file_;
  StreamFormat format_;
  int64_t frames_read_ = 0;
  std::string error_;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H
