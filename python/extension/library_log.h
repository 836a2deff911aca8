// The library's diagnostic lines, caught per thread so that a refused call
// can name its reason and the lines can reach Python's logging afterwards.
#ifndef AUDIO_METRICS_LITE_PYTHON_LIBRARY_LOG_H
#define AUDIO_METRICS_LITE_PYTHON_LIBRARY_LOG_H

#include <string>
#include <vector>

namespace audio_metrics_python {

struct LibraryLogLine {
  // The Android log priority (5 warning, 6 error).
  int priority;
  // The message without the library's "[...] " tags and the line feed.
  std::string message;
};

// Routes the library's log to the per-thread capture; call once.
void install_library_log();

// Starts a fresh capture on the calling thread.
void begin_capture();

// The lines logged on the calling thread since begin_capture(), taken out.
std::vector<LibraryLogLine> take_captured_lines();

}  // namespace audio_metrics_python

#endif  // AUDIO_METRICS_LITE_PYTHON_LIBRARY_LOG_H
