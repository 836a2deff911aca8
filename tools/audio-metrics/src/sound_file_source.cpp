#include "sound_file_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace audio_metrics_tool {
namespace {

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

}  // namespace

std::unique_ptr<SoundFileSource> SoundFileSource::open(const std::string& path,
                                                       std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = system_reason(errno);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    error = "is a directory";
    return nullptr;
  }
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    error = "is empty (0 bytes)";
    return nullptr;
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = system_reason(errno);
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    error = "not an audio file that can be read (" + as_clause(sf_strerror(nullptr)) + ")";
    return nullptr;
  }
  if (info.channels < 1 || info.channels > 2) {
    sf_close(file);
    error = "has " + std::to_string(info.channels) +
            " channels; only mono and stereo can be analysed";
    return nullptr;
  }
  if (info.samplerate < 1) {
    sf_close(file);
    error = "has no valid sample rate";
    return nullptr;
  }
  if (info.frames == 0) {
    sf_close(file);
    error = "contains no audio (0 frames)";
    return nullptr;
  }
  StreamFormat format;
  format.sample_rate = info.samplerate;
  format.channels = info.channels;
  // libsndfile announces SF_COUNT_MAX for streams of unknown length.
  format.frames = (info.frames > 0 && info.frames != SF_COUNT_MAX) ? info.frames : kUnknownLength;
  return std::unique_ptr<SoundFileSource>(new SoundFileSource(file, format));
}

SoundFileSource::~SoundFileSource() { sf_close(file_); }

int64_t SoundFileSource::read(float* interleaved, int64_t frames) {
  const sf_count_t got = sf_readf_float(file_, interleaved, frames);
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    error_ = "read error after " + std::to_string(frames_read_ + std::max<sf_count_t>(got, 0)) +
             " frames (" + as_clause(sf_strerror(file_)) + ")";
    return -1;
  }
  frames_read_ += got;
  return got;
}

}  // namespace audio_metrics_tool
