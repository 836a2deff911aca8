// A scratch folder for tests that write files, and whole files read and
// written as bytes.
#ifndef AUDIO_METRICS_LITE_TESTS_SUPPORT_SCRATCH_FILES_H
#define AUDIO_METRICS_LITE_TESTS_SUPPORT_SCRATCH_FILES_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace aml_test {

// A new folder under the temporary directory, removed with everything in it
// when the test ends (kept when KEEP_SCRATCH is set, to look at a failure).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "audio-metrics") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (std::getenv("KEEP_SCRATCH") == nullptr) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace aml_test

#endif  // AUDIO_METRICS_LITE_TESTS_SUPPORT_SCRATCH_FILES_H
