// Helpers of the reader's tests: a scratch folder, files written with
// libsndfile or made by Debian's encoders, and whole files read back.
#ifndef AUDIO_FILE_READER_TESTS_READER_TEST_SUPPORT_H
#define AUDIO_FILE_READER_TESTS_READER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file_reader.h"
#include "support/scratch_files.h"
#include "support/sound_files.h"

namespace reader_test {

// The scratch folders of the reader's tests say whose they are.
class ScratchDir : public aml_test::ScratchDir {
 public:
  ScratchDir() : aml_test::ScratchDir("file-reader") {}
};

inline std::string read_bytes(const std::string& path) { return aml_test::read_file(path); }

inline void write_bytes(const std::string& path, const std::string& bytes) {
  aml_test::write_file(path, bytes);
}

// A tone with some noise, full of detail at every bit depth.
inline std::vector<float> test_signal(int sample_rate, int channels, int64_t frames) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  uint32_t noise = 12345;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double tone = 0.5 * std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * i / sample_rate);
      samples[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(tone + 0.05 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
  }
  return samples;
}

using aml_test::write_sound_file;

// Runs a shell command line (an encoder), its output discarded.
inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct ReadBack {
  std::string error;
  std::vector<float> samples;
  int sample_rate = 0;
  int channels = 0;
  int64_t announced = 0;
  std::vector<std::string> warnings;
  audio_metrics_tool::SourceInfo source;
  std::string sha256;
};

// Reads the whole file through the reader.
inline ReadBack read_all(const std::string& path,
                         audio_metrics_tool::ReaderOptions options = {}) {
  ReadBack back;
  bool not_audio = false;
  auto reader = audio_metrics_tool::AudioFileReader::open(path, options, back.error, not_audio);
  if (!reader) return back;
  back.sample_rate = reader->format().sample_rate;
  back.channels = reader->format().channels;
  back.announced = reader->format().frames;
  std::vector<float> block(4096 * static_cast<size_t>(back.channels));
  while (true) {
    const int64_t got = reader->read(block.data(), 4096);
    if (got < 0) {
      back.error = reader->error();
      break;
    }
    if (got == 0) break;
    back.samples.insert(back.samples.end(), block.begin(), block.begin() + got * back.channels);
  }
  back.warnings = reader->warnings();
  back.source = reader->source_info();
  back.sha256 = reader->sha256();
  return back;
}

inline std::string sha256_of(const std::string& bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_sha256(), nullptr);
  std::string hex;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[value[i] >> 4];
    hex += kHex[value[i] & 15];
  }
  return hex;
}

}  // namespace reader_test

#endif  // AUDIO_FILE_READER_TESTS_READER_TEST_SUPPORT_H
