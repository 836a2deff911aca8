/*
 * Routes the Android log through log_line(), which remembers the first error per thread and hands
 * each line to the one forwarder shared by the process. A caller clears the remembered error
 * before a library call and reads it afterwards on the same thread.
 */
#include "library_log.h"

#include <android/log.h>

#include <utility>

namespace audio_metrics_tool {
namespace {

std::function<void(const std::string&)>& forwarder() {
  static std::function<void(const std::string&)> forward;
  return forward;
}

// The library calls on the analysing thread, so each analysis sees its own.
thread_local std::string first_error;

std::string without_prefix(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // "[peltra][NORVACORE: x] bad rate" becomes "bad rate": everything up to and including "] "
  // goes, also what stands before the tag. A line without the tag or its end stays whole.
  const auto tag = line.find("[NORVACORE: ");
  if (tag != std::string::npos) {
    const auto end = line.find("] ", tag);
    if (end != std::string::npos) line.erase(0, end + 2);
  }
  return line;
}

void log_line(const __android_logger_data* data, const char* message) {
  std::string line = message != nullptr ? message : "";
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // Later errors do not replace the first one until clear_library_error() empties it.
  if (data != nullptr && data->priority >= ANDROID_LOG_ERROR && first_error.empty()) {
    first_error = without_prefix(line);
  }
  if (forwarder()) forwarder()(line);
}

}  // namespace

void install_library_log(std::function<void(const std::string&)> forward) {
  // Stored before the logger is installed, so the first line logged already finds it.
  forwarder() = std::move(forward);
  __android_log_set_logger(&log_line);
}

void clear_library_error() { first_error.clear(); }

std::string first_library_error() { return first_error; }

}  // namespace audio_metrics_tool
