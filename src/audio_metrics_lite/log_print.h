// Diagnostic logging: one printf-style entry point in front of the Android log.
#ifndef AUDIO_METRICS_LITE_LOG_PRINT_H
#define AUDIO_METRICS_LITE_LOG_PRINT_H

#include <cstdarg>

namespace NORVA {
namespace RadizIzedevuDaza {

// Android log priorities used by the library.
constexpr int kLogWarning = 5;
constexpr int kLogError = 6;

// Size of one formatted line, the "[peltra]" prefix and the final zero
// included; longer text is cut.
constexpr int kLogLineBytes = 4800;

// Formats one line behind the "[peltra]" prefix and writes it to the
// Android log. Priorities below 2 are dropped. Thread-safe; allocates
// nothing.
int log_print(int priority, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

namespace log_detail {
// Writes "[peltra]" and the formatted text into `line` (kLogLineBytes
// bytes), cutting the text so that the line and its final zero fit.
void format_line(char* line, const char* format, va_list args);

// The file name without its directories, computed at compile time.
constexpr const char* base_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}
}  // namespace log_detail

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

// Logs "[NORVACORE: <operation>@<file>,<line>] <message>\n".
// `operation` is the reporting operation's name as a literal; `fmt` is the
// message without the tag and without the final line feed.
#define NORVA_LOG(priority, operation, fmt, ...)                                        \
  NORVA_LOG_AS(::NORVA::RadizIzedevuDaza::log_detail::base_name(__FILE__), (priority), \
               operation, fmt, ##__VA_ARGS__)

// The same line naming `file` instead of the reporting source file, for
// code whose lines keep the file name they were published under when it
// moved.
#define NORVA_LOG_AS(file, priority, operation, fmt, ...)                            \
  ::NORVA::RadizIzedevuDaza::log_print((priority), "[NORVACORE: %s@%s,%d] " fmt "\n", \
                                       (operation), (file), __LINE__, ##__VA_ARGS__)

#endif  // AUDIO_METRICS_LITE_LOG_PRINT_H
