// Standard error: error lines, the library's lines with --verbose, and a
// progress line that is redrawn in place when standard error is a terminal.
// Safe to use from several analysing threads.
#ifndef AUDIO_METRICS_TOOL_CONSOLE_H
#define AUDIO_METRICS_TOOL_CONSOLE_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace audio_metrics_tool {

class Console {
 public:
  // Progress is drawn only when `show_progress` is set.
  explicit Console(bool show_progress);

  // Writes one line; a progress line on screen is cleared first and redrawn
  // at the next update.
  void line(const std::string& text);

  // Writes report text to `out`, clearing the progress line first so that
  // a terminal showing both streams never gets them on one line.
  void output(std::FILE* out, const std::string& text);

  // Reports that analysis `job` (shown as `name`) has read `done` of `total`
  // frames of audio at `sample_rate`; `total` may be negative (unknown).
  void progress(int job, const std::string& name, int64_t done, int64_t total,
                int sample_rate);
  // Removes a finished or failed job from the progress line.
  void finish(int job);

 private:
  struct Entry {
    std::string name;
    int64_t done = 0;
    int64_t total = 0;
  };
  void draw_locked();
  void clear_locked();

  const bool show_progress_;
  std::mutex mutex_;
  std::map<int, Entry> running_;
  double audio_seconds_done_ = 0.0;
  std::map<int, double> job_seconds_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_CONSOLE_H
