// audio-metrics: measures audio files with the audio_metrics_lite library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_batch.h"
#include "command_line.h"
#include "ffmpeg_source.h"
#include "console.h"
#include "library_log.h"

using namespace audio_metrics_tool;

int main(int argc, char** argv) {
  // Character widths for the progress line; numbers keep the C locale.
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "audio-metrics: %s (see audio-metrics --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(help_text().c_str(), stdout);
    return kExitAllAnalysed;
  }
  if (options.version) {
    std::fputs(version_text().c_str(), stdout);
    return kExitAllAnalysed;
  }

  // Standard output carries the reports and nothing else: the library's few
  // plain-text messages go to /dev/null, or to standard error with --verbose.
  // Standard error likewise carries only the program's own lines: what
  // decoders inside libsndfile print there goes to /dev/null too unless
  // --verbose is given.
  std::fflush(stdout);
  std::fflush(stderr);
  const bool stderr_is_terminal = isatty(STDERR_FILENO) == 1;
  const int report_descriptor = dup(STDOUT_FILENO);
  std::FILE* reports = report_descriptor >= 0 ? fdopen(report_descriptor, "w") : nullptr;
  const int message_descriptor = dup(STDERR_FILENO);
  std::FILE* messages = message_descriptor >= 0 ? fdopen(message_descriptor, "w") : nullptr;
  if (reports == nullptr || messages == nullptr) {
    std::perror("audio-metrics: standard output");
    return kExitSomeFailed;
  }
  const int library_stdout =
      options.verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (library_stdout >= 0) {
    dup2(library_stdout, STDOUT_FILENO);
    if (!options.verbose) dup2(library_stdout, STDERR_FILENO);
    close(library_stdout);
  }

  Console console(messages, stderr_is_terminal && !options.no_progress && !options.quiet,
                  options.quiet);
  if (options.verbose) {
    install_library_log([&console](const std::string& line) { console.line(line); });
    route_ffmpeg_log([&console](const std::string& line) { console.line(line); });
  } else {
    install_library_log(nullptr);
    route_ffmpeg_log(nullptr);
  }
  const int status = run_analyses(options, reports, console);
  const bool lost_output = std::ferror(reports) != 0;
  if ((std::fclose(reports) != 0 || lost_output) && status == kExitAllAnalysed) {
    std::fprintf(messages, "audio-metrics: standard output: %s\n", std::strerror(errno));
    std::fclose(messages);
    return kExitSomeFailed;
  }
  std::fclose(messages);
  return status;
}
