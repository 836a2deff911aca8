// Reads a PCM or lossless sound file, standard input or headerless PCM
// through libsndfile as interleaved float frames, and notes what is wrong
// with the audio on the way: a file shorter than its header announces, NaN
// or infinite samples, a partial last frame of raw PCM.
#ifndef AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H
#define AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H

#include <memory>
#include <optional>
#include <string>

#include "input_file.h"
#include "reader_options.h"
#include "sample_source.h"

typedef struct sf_private_tag SNDFILE;

namespace audio_metrics_tool {

class SoundFileSource : public SampleSource {
 public:
  // Opens `file` (a file, or a pipe on standard input), as headerless PCM
  // of `options.raw` when that is set; on failure returns null and sets
  // `error` to one short reason (no file name), and `not_audio` when the
  // file is of no format libsndfile knows. `for_ffmpeg` is set, with null
  // returned, when the file is better decoded by FFmpeg: of no format
  // libsndfile knows, a lossy one, or more channels than it can name.
  static std::unique_ptr<SoundFileSource> open(InputFile& file, const ReaderOptions& options,
                                               std::string& error, bool& not_audio,
                                               bool& for_ffmpeg);
  ~SoundFileSource() override;

  SoundFileSource(const SoundFileSource&) = delete;
  SoundFileSource& operator=(const SoundFileSource&) = delete;

  const StreamFormat& format() const override { return format_; }
  int64_t read(float* interleaved, int64_t frames) override;
  std::string error() const override { return error_; }
  std::vector<std::string> warnings() const override;
  SourceInfo source_info() const override;

 private:
  SoundFileSource(SNDFILE* file, const StreamFormat& format) : file_(file), format_(format) {}
  // Whether a stream that ended before its announced length only fell short
  // of an estimate.
  bool within_estimate_slack() const;

  SNDFILE* file_;
  StreamFormat format_;
  SourceInfo info_;
  bool keep_non_finite_ = false;
  int64_t frames_read_ = 0;
  int64_t non_finite_samples_ = 0;
  // Bytes the header announces beyond those in the file, when libsndfile
  // already shortened the stream to what is there, and the bytes of one
  // frame (0 for compressed encodings).
  int64_t missing_bytes_ = 0;
  int bytes_per_frame_ = 0;
  // The announced length is an estimate (MPEG without an exact header).
  bool length_estimated_ = false;
  // Bytes of raw PCM after the last whole frame, the bytes of one raw
  // frame, and the bytes read so far when raw PCM comes from a pipe.
  int64_t stray_bytes_ = 0;
  int raw_frame_bytes_ = 0;
  int64_t pipe_bytes_ = 0;
  // The decoder's complaint when it stopped before the end.
  std::string stopped_by_;
  bool ended_ = false;
  std::string error_;
};

// Why a container that needs to seek was refused on standard input.
std::string cannot_be_piped(const std::string& format);

// The bytes that a libsndfile header log says are missing from the file:
// the largest shortfall of its "CHUNK : N (should be M)" lines (N > M),
// 0 when there is none. Sizes of 0xFFFFFFFF, written by programs that
// stream a header before knowing the length, announce nothing.
int64_t header_shortfall_bytes(const std::string& log);

// Whether a libsndfile header log holds a size of 0xFFFFFFFF: a header
// written before the length was known, as programs writing WAV to a pipe
// do. Read from a pipe, such a stream has no length.
bool header_length_unknown(const std::string& log);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_SOUND_FILE_SOURCE_H
