// The audio-metrics command line: what the user asked for, parsed and checked.
#ifndef AUDIO_METRICS_TOOL_COMMAND_LINE_H
#define AUDIO_METRICS_TOOL_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

#include "delivery_target.h"
#include "raw_pcm_format.h"
#include "report_columns.h"

namespace audio_metrics_tool {

// Frames handed to the library per call unless --block-size says otherwise.
constexpr int kDefaultBlockSize = 4096;
// Keeps the library's sample rings far below their 2^28-sample limit.
constexpr int kMaxBlockSize = 1 << 20;
constexpr int kMaxJobs = 256;

// The five measurement switches of the configuration, in report order.
const std::vector<std::string>& measurement_names();

// How the reports reach standard output.
enum class OutputFormat {
  kJson,   // one file: the bare report; several: {"file","report"} lines
  kJsonl,  // always one line per file, failed files included
  kCsv,
  kTsv,
};

// CSV or TSV: a header row and one row per file.
bool is_table_format(OutputFormat format);

// The name that reads standard input.
constexpr char kStandardInput[] = "-";

struct Options {
  std::vector<std::string> files;
  bool demo = false;
  bool help = false;
  bool version = false;
  bool pretty = false;
  bool summary = false;
  bool print_config = false;
  bool verbose = false;
  // Only errors on standard error: no warnings, no progress.
  bool quiet = false;
  bool no_progress = false;
  // Directories are scanned for sound files (-r).
  bool recursive = false;
  bool true_peak = false;
  // NaN and infinite samples reach the library as they are, not as 0.
  bool keep_non_finite = false;
  // The audio stream to read, counted from 0 among a file's audio streams.
  std::optional<int> stream;
  OutputFormat format = OutputFormat::kJson;
  bool format_given = false;
  // Every input is headerless PCM of this format (--raw).
  std::optional<RawPcmFormat> raw;
  std::optional<DeliveryTarget> target;
  int block_size = kDefaultBlockSize;
  bool block_size_given = false;
  int jobs = 1;
  // Seconds of audio between interim reports; 0 means a final report only.
  double interval_seconds = 0.0;
  std::optional<std::string> config_path;
  // Measurements to run (names from measurement_names()); empty: all.
  std::optional<std::vector<std::string>> only;
  // The CSV and TSV columns, in this order (--columns); unset: all.
  std::optional<std::vector<std::string>> columns;
};

// The CSV and TSV columns the options give: with --target the verdict's.
TableLayout table_layout_of(const Options& options);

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
