// Streams one source through a library engine and hands over its reports.
#ifndef AUDIO_METRICS_TOOL_STREAM_ANALYSIS_H
#define AUDIO_METRICS_TOOL_STREAM_ANALYSIS_H

#include <cstdint>
#include <functional>
#include <string>

#include "sample_source.h"

namespace audio_metrics_tool {

struct AnalysisPlan {
  // The configuration document for the library.
  std::string config;
  // Frames per process() call.
  int block_size = 0;
  // Seconds of audio between interim reports; 0 for the final report only.
  double interval_seconds = 0.0;
};

// Receives a report: `frames` is the stream position it describes, `final`
// is set for the report after the end of the stream.
using ReportHandler =
    std::function<void(const std::string& report, int64_t frames, bool final)>;
using ProgressHandler = std::function<void(int64_t frames_done)>;

// Returns "" on success, else the reason as one clause. Interim reports are
// taken at whole multiples of the interval that lie before the end of the
// stream, so the final report is always the last one and never repeated.
std::string analyse_stream(SampleSource& source, const AnalysisPlan& plan,
                           const ReportHandler& on_report, const ProgressHandler& on_progress);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_STREAM_ANALYSIS_H
