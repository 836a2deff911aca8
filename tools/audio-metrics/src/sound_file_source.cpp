#include "sound_file_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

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
// How long standard input may take to show its first bytes before the
// format is left to libsndfile to find out.
constexpr auto kPeekPatience = std::chrono::milliseconds(500);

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

std::string system_reason(int error_number) {
  if (error_number == ENOENT) return "no such file";
  return as_clause(std::strerror(error_number));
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

// The same containers by their first four bytes, for the ones whose reader
// fails on a pipe before it says what it found.
const char* needs_a_seekable_file(const std::string& head) {
  if (head.rfind("fLaC", 0) == 0) return "FLAC";
  if (head.rfind("caff", 0) == 0) return "CAF";
  if (head.rfind("riff", 0) == 0) return "Wave64";
  if (head.rfind("RF64", 0) == 0) return "RF64";
  return nullptr;
}

// The first bytes waiting in the pipe `descriptor`, left in it for
// libsndfile (tee duplicates pipe contents without consuming them);
// `ended` tells that the pipe was closed with nothing in it.
std::string peek_pipe(int descriptor, size_t wanted, bool& ended) {
  ended = false;
  int copy[2];
  if (pipe(copy) != 0) return "";
  std::string head;
  const auto give_up = std::chrono::steady_clock::now() + kPeekPatience;
  while (head.size() < wanted && std::chrono::steady_clock::now() < give_up) {
    const ssize_t duplicated = tee(descriptor, copy[1], wanted, 0);
    ended = duplicated == 0 && head.empty();
    if (duplicated <= 0) break;
    head.assign(static_cast<size_t>(duplicated), '\0');
    if (::read(copy[0], head.data(), head.size()) != duplicated) head.clear();
    if (head.size() < wanted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(copy[0]);
  close(copy[1]);
  return head;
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

std::string cannot_be_piped(const char* format) {
  return std::string(format) + " cannot be read from a pipe; give the file's name instead, "
                               "or redirect it (< FILE)";
}

}  // namespace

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

std::unique_ptr<SoundFileSource> SoundFileSource::open(const std::string& path,
                                                       const std::optional<RawPcmFormat>& raw,
                                                       std::string& error, bool& not_audio) {
  not_audio = false;
  const bool standard_input = path == "-";
  struct stat status {};
  if ((standard_input ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status)) != 0) {
    error = system_reason(errno);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    error = "is a directory (-r analyses the sound files in it)";
    return nullptr;
  }
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    not_audio = true;
    error = "is empty (0 bytes)";
    return nullptr;
  }
  const bool pipe_input = standard_input && !S_ISREG(status.st_mode);
  if (standard_input && isatty(STDIN_FILENO)) {
    error = "standard input is a terminal; pipe the audio in or name a file";
    return nullptr;
  }
  if (pipe_input) {
    bool ended = false;
    const std::string head = peek_pipe(STDIN_FILENO, 4, ended);
    if (ended) {
      not_audio = true;
      error = "is empty (nothing came in on standard input)";
      return nullptr;
    }
    if (const char* format = raw ? nullptr : needs_a_seekable_file(head)) {
      error = cannot_be_piped(format);
      return nullptr;
    }
  }
  const int descriptor =
      standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = system_reason(errno);
    return nullptr;
  }
  SF_INFO info{};
  if (raw) {
    info.samplerate = raw->sample_rate;
    info.channels = raw->channels;
    info.format = raw->sndfile_format;
  }
  std::unique_ptr<SoundFileSource> source(new SoundFileSource(nullptr, StreamFormat{}));
  const bool raw_pipe = raw && pipe_input;
  // Standard input stays open; a file's descriptor goes with the handle.
  source->file_ =
      raw_pipe ? sf_open_virtual(&counted_pipe_io, SFM_READ, &info, &source->pipe_bytes_)
               : sf_open_fd(descriptor, SFM_READ, &info, standard_input ? SF_FALSE : SF_TRUE);
  if (source->file_ == nullptr) {
    not_audio = sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT;
    error = "not an audio file that can be read (" + as_clause(sf_strerror(nullptr)) + ")";
    return nullptr;
  }
  SNDFILE* file = source->file_;
  if (pipe_input) {
    if (const char* format = needs_a_seekable_file(info.format & SF_FORMAT_TYPEMASK)) {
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
  source->length_estimated_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  bool length_announced = !(raw && pipe_input);
  if (raw) {
    source->raw_frame_bytes_ = raw->bytes_per_sample * raw->channels;
    if (S_ISREG(status.st_mode)) source->stray_bytes_ = status.st_size % source->raw_frame_bytes_;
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
  const int64_t samples = got * format_.channels;
  for (int64_t i = 0; i < samples; ++i) {
    non_finite_samples_ += std::isfinite(interleaved[i]) ? 0 : 1;
  }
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
    found.push_back("contains " + std::to_string(non_finite_samples_) +
                    " NaN or infinite samples");
  }
  return found;
}

}  // namespace audio_metrics_tool
