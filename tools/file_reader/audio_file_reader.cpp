#include "audio_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ffmpeg_source.h"
#include "sound_file_source.h"

namespace audio_metrics_tool {
namespace {

// How long standard input may take to show its first bytes before the
// format is left to the decoder to find out.
constexpr auto kPeekPatience = std::chrono::milliseconds(500);
constexpr size_t kPeekBytes = 4;

std::string system_reason(int error_number) {
  if (error_number == ENOENT) return "no such file";
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The first bytes waiting in the pipe `descriptor`, left in it for the
// decoder (tee duplicates pipe contents without consuming them); `ended`
// tells that the pipe was closed with nothing in it.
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

// Containers whose reader needs to seek, by their first four bytes: read
// from a pipe they give nothing, so they are refused with their name.
const char* needs_a_seekable_file(const std::string& head) {
  if (head.rfind("caff", 0) == 0) return "CAF";
  if (head.rfind("riff", 0) == 0) return "Wave64";
  if (head.rfind("RF64", 0) == 0) return "RF64";
  return nullptr;
}

// The PCM containers libsndfile streams from a pipe, by their first bytes.
bool pcm_container(const std::string& head) {
  for (const char* magic : {"RIFF", "RIFX", "FORM", ".snd", "dns."}) {
    if (head.rfind(magic, 0) == 0) return true;
  }
  return false;
}

// Ogg and MPEG audio by their first bytes: FFmpeg decodes them, so
// libsndfile (whose Vorbis decoder leaks on damaged files) never opens them.
bool lossy_stream(const std::string& head) {
  if (head.rfind("OggS", 0) == 0 || head.rfind("ID3", 0) == 0) return true;
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
}

}  // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path,
                                                       const ReaderOptions& options,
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
  if (standard_input && isatty(STDIN_FILENO)) {
    error = "standard input is a terminal; pipe the audio in or name a file";
    return nullptr;
  }
  std::unique_ptr<InputFile> input = InputFile::open(path, error);
  if (!input) return nullptr;
  return open_input(std::move(input), path == "-" ? "pipe:" : path, options, error, not_audio);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open_memory(const void* bytes, size_t size,
                                                              const std::string& name,
                                                              const ReaderOptions& options,
                                                              std::string& error,
                                                              bool& not_audio) {
  not_audio = false;
  if (size == 0) {
    not_audio = true;
    error = "is empty (0 bytes)";
    return nullptr;
  }
  return open_input(InputFile::in_memory(bytes, size), name, options, error, not_audio);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open_input(std::unique_ptr<InputFile> input,
                                                             const std::string& name,
                                                             const ReaderOptions& options,
                                                             std::string& error,
                                                             bool& not_audio) {
  if (options.hash) input->hash_contents();

  std::unique_ptr<SampleSource> decoder;
  bool for_ffmpeg = options.decoder == DecoderChoice::kFfmpeg && !options.raw;
  if (!input->seekable()) {
    bool ended = false;
    const std::string head = peek_pipe(input->descriptor(), kPeekBytes, ended);
    if (ended) {
      not_audio = true;
      error = "is empty (nothing came in on standard input)";
      return nullptr;
    }
    if (const char* format = options.raw ? nullptr : needs_a_seekable_file(head)) {
      error = cannot_be_piped(format);
      return nullptr;
    }
    for_ffmpeg = for_ffmpeg || (!options.raw && !pcm_container(head));
  } else if (!options.raw) {
    std::string head(kPeekBytes, '\0');
    const int64_t got = input->read(head.data(), static_cast<int64_t>(head.size()));
    head.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (input->seek(0, SEEK_SET) != 0) {
      error = system_reason(errno);
      return nullptr;
    }
    for_ffmpeg = for_ffmpeg || lossy_stream(head);
  }
  if (!for_ffmpeg) {
    decoder = SoundFileSource::open(*input, options, error, not_audio, for_ffmpeg);
    if (!decoder && !for_ffmpeg) return nullptr;
  }
  if (!decoder) {
    error.clear();
    not_audio = false;
    if (input->seekable() && input->seek(0, SEEK_SET) != 0) {
      error = system_reason(errno);
      return nullptr;
    }
    decoder = FfmpegSource::open(*input, name, options, error, not_audio);
    if (!decoder) return nullptr;
  }
  return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(input), std::move(decoder)));
}

}  // namespace audio_metrics_tool
