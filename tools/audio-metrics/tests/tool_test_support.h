// Helpers of the audio-metrics tests: a scratch folder, sound files written
// and read with libsndfile, the program run as a child process, and the
// library's own report for a list of samples.
#ifndef AUDIO_METRICS_TOOL_TESTS_TOOL_TEST_SUPPORT_H
#define AUDIO_METRICS_TOOL_TESTS_TOOL_TEST_SUPPORT_H

#include <audio_metrics_lite/RadizIzedevuDaza.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_capture.h"
#include "support/scratch_files.h"
#include "support/sound_files.h"

extern char** environ;

namespace tool_test {

using aml_test::ScratchDir;

inline std::string read_text(const std::string& path) { return aml_test::read_file(path); }

inline void write_text(const std::string& path, const std::string& text) {
  aml_test::write_file(path, text);
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` (the program's path first); stdout and stderr go to files
// in `dir`. With `stderr_path` set, standard error is opened from there
// instead; with `piped_input` set, standard input is a pipe that carries it.
inline RunResult run_process(const ScratchDir& dir, const std::vector<std::string>& command,
                             const std::string& stderr_path = "",
                             const std::string* piped_input = nullptr) {
  const std::string out_path = dir.file("run.out");
  const std::string err_path = stderr_path.empty() ? dir.file("run.err") : stderr_path;
  int input_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped_input != nullptr && pipe(input_pipe) == 0) {
    posix_spawn_file_actions_adddup2(&actions, input_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, input_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, input_pipe[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | (stderr_path.empty() ? O_TRUNC : 0), 0644);
  std::vector<std::string> argv_text = command;
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    if (input_pipe[0] >= 0) {
      close(input_pipe[0]);
      close(input_pipe[1]);
    }
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (input_pipe[1] >= 0) {
    close(input_pipe[0]);
    // The program may stop reading early (a refused format): no SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < piped_input->size();) {
      const ssize_t wrote = write(input_pipe[1], piped_input->data() + at, piped_input->size() - at);
      if (wrote <= 0) break;
      at += static_cast<size_t>(wrote);
    }
    close(input_pipe[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_text(out_path);
  if (stderr_path.empty()) result.err = read_text(err_path);
  return result;
}

// Runs the audio-metrics program with `args`, as run_process does.
inline RunResult run_program(const ScratchDir& dir, const std::vector<std::string>& args,
                             const std::string& stderr_path = "",
                             const std::string* piped_input = nullptr) {
  std::vector<std::string> command = {AUDIO_METRICS_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  RunResult result = run_process(dir, command, stderr_path, piped_input);
  aml_test::capture_document("output", result.out);
  // A configuration file the program analysed with is one the library accepted.
  const auto config = std::find(args.begin(), args.end(), "--config");
  if (result.status == 0 && config != args.end() && config + 1 != args.end()) {
    aml_test::capture_document("config", read_text(*(config + 1)));
  }
  return result;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A test programme: two tones with a little noise and a slow swell, the
// right channel different from the left.
inline std::vector<float> test_signal(int sample_rate, int channels, double seconds) {
  const auto frames = static_cast<size_t>(seconds * sample_rate);
  std::vector<float> samples(frames * channels);
  unsigned state = 2463534242u;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const double swell = 0.5 + 0.4 * std::sin(2 * M_PI * 0.3 * t);
    for (int c = 0; c < channels; ++c) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double noise = (static_cast<double>(state) / 4294967296.0 - 0.5) * 0.01;
      const double tone = std::sin(2 * M_PI * (c == 0 ? 440.0 : 660.0) * t) * 0.3 +
                          std::sin(2 * M_PI * 3150.0 * t) * 0.05;
      samples[i * channels + c] = static_cast<float>(swell * tone + noise);
    }
  }
  return samples;
}

using aml_test::write_sound_file;

struct Decoded {
  int sample_rate = 0;
  int channels = 0;
  int64_t announced_frames = 0;
  std::vector<float> samples;
};

// What libsndfile decodes from a file, all at once.
inline Decoded read_sound_file(const std::string& path) {
  SF_INFO info{};
  Decoded decoded;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read back " << path;
    return decoded;
  }
  decoded.sample_rate = info.samplerate;
  decoded.channels = info.channels;
  decoded.announced_frames = info.frames;
  std::vector<float> block(4096 * static_cast<size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
    decoded.samples.insert(decoded.samples.end(), block.begin(),
                           block.begin() + got * info.channels);
  }
  sf_close(file);
  return decoded;
}

// The configuration the program promises by default: the stream's format,
// the block size, the exact duration, every measurement and check on.
inline std::string expected_default_config(int sample_rate, int channels, int64_t frames,
                                           int block_size = 4096) {
  nlohmann::json alg = {{"sample_rate", sample_rate},
                        {"num_channel", channels},
                        {"max_block_size", block_size},
                        {"duration", static_cast<double>(frames) / sample_rate},
                        {"clipping", true},
                        {"loudness", true},
                        {"phase_check", true},
                        {"rms_stats", true},
                        {"cutoff_freq", true}};
  nlohmann::json business = nlohmann::json::object();
  for (const char* key :
       {"enable_fake_stereo", "enable_cutoff_frequency", "enable_clipping", "enable_pure_silence",
        "enable_silence", "enable_dc_offset", "enable_too_loud", "enable_dynamic_range",
        "enable_peak_gt3", "enable_snr_lte0", "enable_phase", "enable_noise"}) {
    business[key] = true;
  }
  return nlohmann::json::array({{{"type", "alg_param"}, {"param", alg}},
                                {{"type", "business_param"}, {"param", business}}})
      .dump();
}

// The library's report for `samples` fed in one go per `block` frames.
inline std::string facade_report(const std::string& config, const std::vector<float>& samples,
                                 int channels, int block = 4096) {
  NORVA::RadizIzedevuDaza::RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), 0);
  EXPECT_EQ(engine.prepare(config), 0) << config;
  std::vector<float> copy(samples);
  const size_t frames = samples.size() / channels;
  for (size_t at = 0; at < frames; at += block) {
    const int n = static_cast<int>(std::min<size_t>(block, frames - at));
    EXPECT_EQ(engine.process(copy.data() + at * channels, n, channels), 0);
  }
  EXPECT_EQ(engine.process_tail(), 0);
  return engine.get_result();
}

}  // namespace tool_test

#endif  // AUDIO_METRICS_TOOL_TESTS_TOOL_TEST_SUPPORT_H
