// The file reader shared by the audio-metrics program and the Python
// package: opens a file, standard input or headerless PCM, picks the
// decoder (libsndfile for the PCM and lossless containers it reads whole,
// FFmpeg for every other format), and hands out interleaved float frames
// with what was wrong with them, what the file is, and its SHA-256.
#ifndef AUDIO_FILE_READER_AUDIO_FILE_READER_H
#define AUDIO_FILE_READER_AUDIO_FILE_READER_H

#include <memory>
#include <string>
#include <vector>

#include "input_file.h"
#include "reader_options.h"
#include "sample_source.h"

namespace audio_metrics_tool {

class AudioFileReader : public SampleSource {
 public:
  // Opens `path` ("-" for standard input). On failure returns null and sets
  // `error` to one short reason (no file name), and `not_audio` when the
  // file is empty or of no format the reader opens.
  static std::unique_ptr<AudioFileReader> open(const std::string& path,
                                               const ReaderOptions& options,
                                               std::string& error, bool& not_audio);

  const StreamFormat& format() const override { return decoder_->format(); }
  int64_t read(float* interleaved, int64_t frames) override {
    return decoder_->read(interleaved, frames);
  }
  std::string error() const override { return decoder_->error(); }
  std::vector<std::string> warnings() const override { return decoder_->warnings(); }
  SourceInfo source_info() const override { return decoder_->source_info(); }

  // Reads `size` bytes at `bytes` as a file named `name` (they must outlive
  // the reader): what the fuzz target feeds it.
  static std::unique_ptr<AudioFileReader> open_memory(const void* bytes, size_t size,
                                                      const std::string& name,
                                                      const ReaderOptions& options,
                                                      std::string& error, bool& not_audio);

  // The SHA-256 of the whole file (ReaderOptions::hash), once reading has
  // ended; "" for standard input or when not asked for.
  std::string sha256() { return input_->sha256(); }

 private:
  // Picks the decoder for `input`, named `name` in FFmpeg's messages.
  static std::unique_ptr<AudioFileReader> open_input(std::unique_ptr<InputFile> input,
                                                     const std::string& name,
                                                     const ReaderOptions& options,
                                                     std::string& error, bool& not_audio);
  AudioFileReader(std::unique_ptr<InputFile> input, std::unique_ptr<SampleSource> decoder)
      : input_(std::move(input)), decoder_(std::move(decoder)) {}

  std::unique_ptr<InputFile> input_;
  std::unique_ptr<SampleSource> decoder_;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_FILE_READER_AUDIO_FILE_READER_H
