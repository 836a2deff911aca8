// Decodes the audio stream of any container and codec FFmpeg's libraries
// read, into interleaved float frames at the file's own rate: the
// send/receive loop, with the encoder's delay and padding removed where the
// file records them, and every damaged packet skipped and counted.
#ifndef AUDIO_FILE_READER_FFMPEG_SOURCE_H
#define AUDIO_FILE_READER_FFMPEG_SOURCE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input_file.h"
#include "reader_options.h"
#include "sample_source.h"

namespace audio_metrics_tool {

class FfmpegSource : public SampleSource {
 public:
  // Opens the stream of `file` that `options` picks (the default audio
  // stream). On failure returns null, sets `error` to one clause and
  // `not_audio` when FFmpeg found no format of the table in it.
  static std::unique_ptr<FfmpegSource> open(InputFile& file, const std::string& name,
                                            const ReaderOptions& options, std::string& error,
                                            bool& not_audio);
  ~FfmpegSource() override;

  const StreamFormat& format() const override;
  int64_t read(float* interleaved, int64_t frames) override;
  std::string error() const override;
  std::vector<std::string> warnings() const override;
  SourceInfo source_info() const override;

  struct State;

 private:
  explicit FfmpegSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Routes FFmpeg's log to `forward` (one line each, without the line feed),
// or silences it when `forward` is empty.
void route_ffmpeg_log(std::function<void(const std::string&)> forward);

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_FFMPEG_SOURCE_H
