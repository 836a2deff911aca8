#include "stream_analysis.h"

#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "library_log.h"

namespace audio_metrics_tool {
namespace {

using Engine = NORVA::RadizIzedevuDaza::RadizIzedevuDaza;

// The reason behind a refusal is the first error the library logged during
// the refused call, so every call starts with a clean slate.
std::string refused(const std::string& what, int status) {
  std::string reason = first_library_error();
  if (reason.empty()) reason = "status " + std::to_string(status);
  return "the library refused " + what + " (" + reason + ")";
}

// Frame position of the k-th interim report.
int64_t report_position(int64_t k, double interval_seconds, int sample_rate) {
  return std::max<int64_t>(
      k, std::llround(static_cast<double>(k) * interval_seconds * sample_rate));
}

}  // namespace

std::string analyse_stream(SampleSource& source, const AnalysisPlan& plan,
                           const ReportHandler& on_report, const ProgressHandler& on_progress) {
  const StreamFormat& format = source.format();
  clear_library_error();
  Engine engine;
  if (const int status = engine.init(); status != 0) return refused("to start", status);
  clear_library_error();
  if (const int status = engine.prepare(plan.config); status != 0) {
    return refused("the configuration", status);
  }

  std::vector<float> block(static_cast<size_t>(plan.block_size) * format.channels);
  const bool interim = plan.interval_seconds > 0.0;
  int64_t position = 0;
  int64_t reports_taken = 0;
  int64_t next_report = interim ? report_position(1, plan.interval_seconds, format.sample_rate)
                                : INT64_MAX;
  // An interim report due at a block's end waits until more audio follows,
  // so that the end of the stream gives only the final report.
  bool report_due = false;
  while (true) {
    const int64_t wanted = std::min<int64_t>(plan.block_size, next_report - position);
    const int64_t got = source.read(block.data(), wanted);
    if (got < 0) return source.error();
    if (got == 0) break;
    if (report_due) {
      clear_library_error();
      const std::string report = engine.get_result();
      if (report.empty()) return refused("to report", 0);
      on_report(report, position, false);
      report_due = false;
    }
    clear_library_error();
    if (const int status = engine.process(block.data(), static_cast<int>(got), format.channels);
        status != 0) {
      return refused("a block of " + std::to_string(got) + " frames", status);
    }
    position += got;
    on_progress(position);
    if (position == next_report) {
      report_due = true;
      next_report = report_position(++reports_taken + 1, plan.interval_seconds,
                                    format.sample_rate);
    }
  }
  if (position == 0) return "contains no audio (0 frames)";
  clear_library_error();
  if (const int status = engine.process_tail(); status != 0) {
    return refused("the end of the stream", status);
  }
  clear_library_error();
  const std::string report = engine.get_result();
  if (report.empty()) return refused("to report", 0);
  on_report(report, position, true);
  return "";
}

}  // namespace audio_metrics_tool
