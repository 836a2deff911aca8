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
#include <vector>

namespace audio_metrics_tool {

// One running analysis on the progress line.
struct ProgressEntry {
  std::string name;
  int64_t done = 0;
  // Frames in all, or negative when unknown.
  int64_t total = 0;
};

// The progress line for `entries` ("name  42%" each) and the speed in
// multiples of real time (left out when not positive), at most `width` - 1
// terminal columns wide: names are shortened from the left first, so the
// percentages stay.
std::string progress_line(const std::vector<ProgressEntry>& entries, double speed,
                          size_t width);

// The end of `text` that fits in `columns` terminal columns, "..." in front
// when something was cut. Multi-byte characters count by their width in
// the current locale and are never split.
std::string keep_end_within(const std::string& text, size_t columns);

class Console {
 public:
  // Writes to `messages` (the program's standard error). Progress is drawn
  // only when `show_progress` is set; with `quiet`, note() writes nothing.
  Console(std::FILE* messages, bool show_progress, bool quiet);

  // Writes one line; a progress line on screen is cleared first and redrawn
  // at the next update.
  void line(const std::string& text);
  // A line that --quiet leaves out (warnings, skipped entries).
  void note(const std::string& text);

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
  void draw_locked();
  void clear_locked();

  std::FILE* const messages_;
  const bool show_progress_;
  const bool quiet_;
  std::mutex mutex_;
  std::map<int, ProgressEntry> running_;
  double audio_seconds_done_ = 0.0;
  std::map<int, double> job_seconds_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_CONSOLE_H
