// Takes over the library's diagnostic log (the Android log) for this
// process, so that its lines do not mix with the program's own output and
// the first error behind a refused call can name the reason.
#ifndef AUDIO_METRICS_TOOL_LIBRARY_LOG_H
#define AUDIO_METRICS_TOOL_LIBRARY_LOG_H

#include <functional>
#include <string>

namespace audio_metrics_tool {

// Installs the logger. With a `forward` function every line is passed to it
// as well (without the trailing line feed).
void install_library_log(std::function<void(const std::string&)> forward);

// Forgets the error remembered on the calling thread.
void clear_library_error();

// The first error the library logged on the calling thread since the last
// clear_library_error(), without its "[peltra][NORVACORE: ...] " prefix.
std::string first_library_error();

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_LIBRARY_LOG_H
