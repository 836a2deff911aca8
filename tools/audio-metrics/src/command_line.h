// The audio-metrics command line: what the user asked for, parsed and checked.
#ifndef AUDIO_METRICS_TOOL_COMMAND_LINE_H
#define AUDIO_METRICS_TOOL_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

namespace audio_metrics_tool {

// Frames handed to the library per call unless --block-size says otherwise.
constexpr int kDefaultBlockSize = 4096;
// Keeps the library's sample rings far below their 2^28-sample limit.
constexpr int kMaxBlockSize = 1 << 20;
constexpr int kMaxJobs = 256;

// The five measurement switches of the configuration, in report order.
const std::vector<std::string>& measurement_names();

struct Options {
  std::vector<std::string> files;
  bool demo = false;
  bool help = false;
  bool version = false;
  bool pretty = false;
  bool summary = false;
  bool print_config = false;
  bool verbose = false;
  int block_size = kDefaultBlockSize;
  bool block_size_given = false;
  int jobs = 1;
  // Seconds of audio between interim reports; 0 means a final report only.
  double interval_seconds = 0.0;
  std::optional<std::string> config_path;
  // Measurements to run (names from measurement_names()); empty: all.
  std::optional<std::vector<std::string>> only;
};

struct ParsedCommandLine {
  Options options;
  // Non-empty when the command line is unusable; one line, no program name.
  std::string error;
};

// Parses the arguments after the program name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_COMMAND_LINE_H
