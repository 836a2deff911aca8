// The configuration document handed to the library for one stream: built
// from the stream's format, or taken from a user's document and checked
// against the stream.
#ifndef AUDIO_METRICS_TOOL_ANALYSIS_CONFIG_H
#define AUDIO_METRICS_TOOL_ANALYSIS_CONFIG_H

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sample_source.h"

namespace audio_metrics_tool {

// A configuration document read from a --config file.
struct UserConfig {
  std::string path;
  // The text as read; handed to the library unchanged unless --only edits it.
  std::string text;
  nlohmann::json document;
  int sample_rate = 0;
  int num_channels = 0;
  int max_block_size = 0;
};

// What the command line changes in a configuration: the measurements of
// --only (all when unset), the opt-in true peak and, for --interval, the
// current momentary and short-term loudness.
struct MeasurementChoice {
  std::optional<std::vector<std::string>> only;
  bool true_peak = false;
  bool current_loudness = false;
};

// The document for a stream of `format` read in blocks of `max_block_size`
// frames: every measurement and every quality check on, "duration" the
// stream's exact length in seconds.
nlohmann::json default_config(const StreamFormat& format, int max_block_size,
                              const MeasurementChoice& choice);

// Reads and checks a document; returns an error (one clause, naming no file)
// or "".
std::string load_user_config(const std::string& path, UserConfig& config);

// Whether `config` was written for streams of `format`; returns the mismatch
// as one clause or "".
std::string check_against_stream(const UserConfig& config, const StreamFormat& format);

// The text to hand to the library: the user's text, or with --only its
// measurement switches replaced, with --true-peak "true_peak" set and with
// --interval "current_loudness" set.
std::string user_config_text(const UserConfig& config, const MeasurementChoice& choice);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_ANALYSIS_CONFIG_H
