#include "sound_file_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace audio_metrics_tool {
namespace {

// A size field of all ones: "length not known yet".
constexpr int64_t kUnknownSizeField = 0xFFFFFFFFLL;
// The same field as the header log shows it.
constexpr char kUnknownSizeLogged[] = " : 4294967295";
// An MPEG stream without an exact length header has its length estimated
// from the file size and the first frame's bit rate; a shortfall within
// this share of it, or two frames of 1152 samples, is no truncation.
constexpr double kEstimateSlack = 0.01;
constexpr int64_t kEstimateSlackFrames = 2 * 1152;
// libsndfile keeps a header log of a few kilobytes.
constexpr size_t kLogSize = 16384;

// libsndfile's messages read "Format not recognised."; this turns them into
// the lower-case clause that follows "FILE: ".
std::string as_clause(std::string message) {
  while (!message.empty() && (message.back() == '.' || message.back() == '\n' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  // Decoder messages come as "Error : flac decoder lost sync."
  for (const char* lead : {"Error : ", "error : "}) {
    if (message.rfind(lead, 0) == 0) message.erase(0, std::strlen(lead));
  }
  if (!message.empty()) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return message;
}

int bytes_per_frame(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return info.channels;
    case SF_FORMAT_PCM_16: return 2 * info.channels;
    case SF_FORMAT_PCM_24: return 3 * info.channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4 * info.channels;
    case SF_FORMAT_DOUBLE: return 8 * info.channels;
    default: return 0;
  }
}

// Containers whose reader needs to seek: read from a pipe they give
// nothing, a frame too few or a decoder error, so they are refused with
// their name instead.
const char* needs_a_seekable_file(int major_format) {
  switch (major_format) {
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_W64: return "Wave64";
    case SF_FORMAT_RF64: return "RF64";
    default: return nullptr;
  }
}

// Raw PCM from a pipe is read through these, which count the bytes: the
// decoder drops a partial last frame without a word, and only the count
// tells that there was one. A pipe cannot seek, so only a seek to where the
// stream already is succeeds.
sf_count_t unknown_length(void*) { return SF_COUNT_MAX; }

sf_count_t read_counted(void* destination, sf_count_t bytes, void* counter) {
  sf_count_t got = 0;
  while (got < bytes) {
    const ssize_t read = ::read(STDIN_FILENO, static_cast<char*>(destination) + got,
                                static_cast<size_t>(bytes - got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += read;
  }
  *static_cast<int64_t*>(counter) += got;
  return got;
}

sf_count_t tell_counted(void* counter) { return *static_cast<int64_t*>(counter); }

sf_count_t seek_in_place(sf_count_t offset, int whence, void* counter) {
  const int64_t position = *static_cast<int64_t*>(counter);
  const int64_t wanted = whence == SEEK_SET ? offset : whence == SEEK_CUR ? position + offset : -1;
  return wanted == position ? position : -1;
}

SF_VIRTUAL_IO counted_pipe_io = {unknown_length, seek_in_place, read_counted, nullptr,
                                 tell_counted};

// A named file is read through its InputFile, which hashes the bytes.
sf_count_t input_length(void* input) { return static_cast<InputFile*>(input)->size(); }

sf_count_t input_read(void* destination, sf_count_t bytes, void* input) {
  return std::max<sf_count_t>(static_cast<InputFile*>(input)->read(destination, bytes), 0);
}

sf_count_t input_tell(void* input) { return static_cast<InputFile*>(input)->position(); }

sf_count_t input_seek(sf_count_t offset, int whence, void* input) {
  return static_cast<InputFile*>(input)->seek(offset, whence);
}

SF_VIRTUAL_IO input_file_io = {input_length, input_seek, input_read, nullptr, input_tell};

// The container and codec in FFmpeg's names, so that a WAV file reads the
// same in a report whichever decoder read it.
SourceInfo describe(const SF_INFO& info, bool raw) {
  SourceInfo described;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const int endian = info.format & SF_FORMAT_ENDMASK;
  bool big_endian = major == SF_FORMAT_AIFF || major == SF_FORMAT_AU;
  if (endian == SF_ENDIAN_BIG) big_endian = true;
  if (endian == SF_ENDIAN_LITTLE) big_endian = false;
  switch (major) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: described.container = "wav"; break;
    case SF_FORMAT_AIFF: described.container = "aiff"; break;
    case SF_FORMAT_AU: described.container = "au"; break;
    case SF_FORMAT_FLAC: described.container = "flac"; break;
    case SF_FORMAT_W64: described.container = "w64"; break;
    case SF_FORMAT_RF64: described.container = "rf64"; break;
    case SF_FORMAT_CAF: described.container = "caf"; break;
    case SF_FORMAT_RAW: described.container = "raw"; break;
    default: {
      SF_FORMAT_INFO name{};
      name.format = major;
      sf_command(nullptr, SFC_GET_FORMAT_INFO, &name, sizeof name);
      described.container = name.extension != nullptr ? name.extension : "";
    }
  }
  (void)raw;
  const std::string order = big_endian ? "be" : "le";
  int bits = 0;
  switch (sub) {
    case SF_FORMAT_PCM_S8: described.codec = "pcm_s8"; bits = 8; break;
    case SF_FORMAT_PCM_U8: described.codec = "pcm_u8"; bits = 8; break;
    case SF_FORMAT_PCM_16: described.codec = "pcm_s16" + order; bits = 16; break;
    case SF_FORMAT_PCM_24: described.codec = "pcm_s24" + order; bits = 24; break;
    case SF_FORMAT_PCM_32: described.codec = "pcm_s32" + order; bits = 32; break;
    case SF_FORMAT_FLOAT: described.codec = "pcm_f32" + order; bits = 32; break;
    case SF_FORMAT_DOUBLE: described.codec = "pcm_f64" + order; bits = 64; break;
    case SF_FORMAT_ULAW: described.codec = "pcm_mulaw"; bits = 8; break;
    case SF_FORMAT_ALAW: described.codec = "pcm_alaw"; bits = 8; break;
    default: {
      SF_FORMAT_INFO name{};
      name.format = sub;
      sf_command(nullptr, SFC_GET_FORMAT_INFO, &name, sizeof name);
      described.codec = name.name != nullptr ? name.name : "";
    }
  }
  if (major == SF_FORMAT_FLAC) {
    described.codec = "flac";
    bits = 0;
  }
  if (bits > 0) described.bit_rate = static_cast<int64_t>(bits) * info.samplerate * info.channels;
  described.sample_rate = info.samplerate;
  described.channels = info.channels;
  return described;
}

}  // namespace

std::string cannot_be_piped(const std::string& format) {
  return format + " cannot be read from a pipe; give the file's name instead, "
                  "or redirect it (< FILE)";
}

int64_t header_shortfall_bytes(const std::string& log) {
  int64_t shortfall = 0;
  static const char kMarker[] = "(should be ";
  for (auto at = log.find(kMarker); at != std::string::npos; at = log.find(kMarker, at + 1)) {
    const auto line_start = log.rfind('\n', at);
    const auto colon = log.rfind(" : ", at);
    if (colon == std::string::npos ||
        (line_start != std::string::npos && colon < line_start)) {
      continue;
    }
    char* end = nullptr;
    const long long announced = std::strtoll(log.c_str() + colon + 3, &end, 10);
    if (end == log.c_str() + colon + 3) continue;
    const long long present = std::strtoll(log.c_str() + at + sizeof kMarker - 1, &end, 10);
    if (announced == kUnknownSizeField || announced <= present) continue;
    shortfall = std::max<int64_t>(shortfall, announced - present);
  }
  return shortfall;
}

bool header_length_unknown(const std::string& log) {
  for (auto at = log.find(kUnknownSizeLogged); at != std::string::npos;
       at = log.find(kUnknownSizeLogged, at + 1)) {
    const auto end = at + sizeof kUnknownSizeLogged - 1;
    if (end == log.size() || !std::isdigit(static_cast<unsigned char>(log[end]))) return true;
  }
  return false;
}

std::unique_ptr<SoundFileSource> SoundFileSource::open(InputFile& input,
                                                       const ReaderOptions& options,
                                                       std::string& error, bool& not_audio,
                                                       bool& for_ffmpeg) {
  not_audio = false;
  for_ffmpeg = false;
  const auto& raw = options.raw;
  const bool pipe_input = !input.seekable();
  SF_INFO info{};
  if (raw) {
    info.samplerate = raw->sample_rate;
    info.channels = raw->channels;
    info.format = raw->sndfile_format;
  }
  std::unique_ptr<SoundFileSource> source(new SoundFileSource(nullptr, StreamFormat{}));
  source->keep_non_finite_ = options.keep_non_finite;
  const bool raw_pipe = raw && pipe_input;
  // A file is read through `input`, which hashes what it reads; standard
  // input stays open.
  source->file_ =
      raw_pipe ? sf_open_virtual(&counted_pipe_io, SFM_READ, &info, &source->pipe_bytes_)
      : pipe_input ? sf_open_fd(input.descriptor(), SFM_READ, &info, SF_FALSE)
                   : sf_open_virtual(&input_file_io, SFM_READ, &info, &input);
  if (source->file_ == nullptr) {
    not_audio = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    for_ffmpeg = !raw && !pipe_input;
    error = "not an audio file that can be read (" + as_clause(sf_strerror(nullptr)) + ")";
    return nullptr;
  }
  SNDFILE* file = source->file_;
  const int major_format = info.format & SF_FORMAT_TYPEMASK;
  // libsndfile's Vorbis and MPEG decoders lose frames at the end and know
  // no gapless headers; FFmpeg names a layout of more than two channels.
  if (!raw && !pipe_input &&
      (major_format == SF_FORMAT_OGG || major_format == SF_FORMAT_MPEG || info.channels > 2)) {
    for_ffmpeg = true;
    return nullptr;
  }
  if (pipe_input) {
    if (const char* format = needs_a_seekable_file(major_format)) {
      error = cannot_be_piped(format);
      return nullptr;
    }
  }
  if (info.channels < 1 || info.channels > 2) {
    error = "has " + std::to_string(info.channels) +
            " channels; only mono and stereo can be analysed";
    return nullptr;
  }
  if (info.samplerate < 1) {
    error = "has no valid sample rate";
    return nullptr;
  }
  if (info.frames == 0 && !pipe_input) {
    error = "contains no audio (0 frames)";
    return nullptr;
  }
  source->bytes_per_frame_ = bytes_per_frame(info);
  source->length_estimated_ = major_format == SF_FORMAT_MPEG;
  bool length_announced = !(raw && pipe_input);
  if (raw) {
    source->raw_frame_bytes_ = raw->bytes_per_sample * raw->channels;
    if (input.size() >= 0) source->stray_bytes_ = input.size() % source->raw_frame_bytes_;
  } else {
    std::string log(kLogSize, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(std::strlen(log.c_str()));
    source->missing_bytes_ = header_shortfall_bytes(log);
    if (pipe_input && header_length_unknown(log)) length_announced = false;
  }
  StreamFormat& format = source->format_;
  format.sample_rate = info.samplerate;
  format.channels = info.channels;
  // libsndfile announces SF_COUNT_MAX for streams of unknown length; raw
  // PCM from a pipe has no length at all, nor has a streamed header.
  const bool length_known = info.frames > 0 && info.frames != SF_COUNT_MAX && length_announced;
  format.frames = length_known ? info.frames : kUnknownLength;
  source->info_ = describe(info, raw.has_value());
  return source;
}

SoundFileSource::~SoundFileSource() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t SoundFileSource::read(float* interleaved, int64_t frames) {
  if (ended_) return 0;
  const sf_count_t got = std::max<sf_count_t>(sf_readf_float(file_, interleaved, frames), 0);
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    const std::string reason = as_clause(sf_strerror(file_));
    if (frames_read_ + got == 0) {
      error_ = "read error after 0 frames (" + reason + ")";
      return -1;
    }
    // What was decoded before the damage is analysed; the rest is lost.
    stopped_by_ = reason;
    ended_ = true;
  }
  non_finite_samples_ += count_non_finite(interleaved, got * format_.channels, keep_non_finite_);
  frames_read_ += got;
  if (got == 0) {
    ended_ = true;
    if (pipe_bytes_ > 0) stray_bytes_ = pipe_bytes_ % raw_frame_bytes_;
  }
  return got;
}

bool SoundFileSource::within_estimate_slack() const {
  const int64_t slack =
      std::max<int64_t>(kEstimateSlackFrames, static_cast<int64_t>(kEstimateSlack * format_.frames));
  return length_estimated_ && format_.frames - frames_read_ <= slack;
}

std::vector<std::string> SoundFileSource::warnings() const {
  std::vector<std::string> found;
  const std::string read_text = std::to_string(frames_read_);
  if (!stopped_by_.empty()) {
    found.push_back("damaged or truncated: decoding stopped after " + read_text +
                    (format_.frames > 0 ? " of the " + std::to_string(format_.frames) +
                                              " frames its header announces"
                                        : " frames") +
                    " (" + stopped_by_ + ")");
  } else if (format_.frames > frames_read_ && !within_estimate_slack()) {
    found.push_back("truncated: " + read_text + " of the " + std::to_string(format_.frames) +
                    " frames its header announces");
  } else if (missing_bytes_ > 0) {
    if (bytes_per_frame_ > 0) {
      const auto missing = static_cast<int64_t>(
          std::llround(static_cast<double>(missing_bytes_) / bytes_per_frame_));
      found.push_back("truncated: " + read_text + " of the " +
                      std::to_string(frames_read_ + missing) + " frames its header announces");
    } else {
      found.push_back("truncated: its header announces " + std::to_string(missing_bytes_) +
                      " bytes more than the file holds; " + read_text + " frames read");
    }
  }
  if (stray_bytes_ > 0) {
    found.push_back("ends in a partial frame (" + std::to_string(stray_bytes_) +
                    (stray_bytes_ == 1 ? " byte" : " bytes") + " after the last whole frame)");
  }
  if (non_finite_samples_ > 0) {
    found.push_back(keep_non_finite_ ? "contains " + std::to_string(non_finite_samples_) +
                                           " NaN or infinite samples"
                                     : std::to_string(non_finite_samples_) +
                                           " NaN or infinite samples replaced by silence");
  }
  return found;
}

SourceInfo SoundFileSource::source_info() const {
  SourceInfo info = info_;
  info.frames = frames_read_;
  return info;
}

}  // namespace audio_metrics_tool
