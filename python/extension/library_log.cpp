#include "library_log.h"

#include <android/log.h>

#include <utility>

namespace audio_metrics_python {
namespace {

// The library calls on the thread that called it, so every thread sees only
// the lines of its own calls.
thread_local std::vector<LibraryLogLine> captured;

// Lines read "[peltra][NORVACORE: operation@file,line] message\n"; the
// message alone is the reason a Python caller wants to read.
std::string without_tags(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const auto tag = line.find("[NORVACORE: ");
  if (tag != std::string::npos) {
    const auto end = line.find("] ", tag);
    if (end != std::string::npos) line.erase(0, end + 2);
  }
  return line;
}

void capture_line(const __android_logger_data* data, const char* message) {
  const int priority = data != nullptr ? data->priority : ANDROID_LOG_INFO;
  captured.push_back({priority, without_tags(message != nullptr ? message : "")});
}

}  // namespace

void install_library_log() { __android_log_set_logger(&capture_line); }

void begin_capture() { captured.clear(); }

std::vector<LibraryLogLine> take_captured_lines() { return std::exchange(captured, {}); }

}  // namespace audio_metrics_python
