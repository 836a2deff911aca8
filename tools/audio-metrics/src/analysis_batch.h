// Runs the analyses the command line asks for: one engine per file, up to
// --jobs at a time, with the output written in argument order.
#ifndef AUDIO_METRICS_TOOL_ANALYSIS_BATCH_H
#define AUDIO_METRICS_TOOL_ANALYSIS_BATCH_H

#include <cstdio>

#include "command_line.h"
#include "console.h"

namespace audio_metrics_tool {

// Exit statuses. A failure or a warning (1) and a usage error (2) win over
// a missed delivery target (3).
constexpr int kExitAllAnalysed = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTargetMissed = 3;

// Writes reports to `out` and errors to `console`; returns the exit status.
int run_analyses(const Options& options, std::FILE* out, Console& console);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_ANALYSIS_BATCH_H
