#include "log_print.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr char kLinePrefix[] = "[peltra]";
constexpr int kLinePrefixLength = sizeof(kLinePrefix) - 1;
constexpr char kAndroidTag[] = "[peltra][Warning!UnredirectedLogger!!]";

}  // namespace

void log_detail::format_line(char* line, const char* format, va_list args) {
  std::memcpy(line, kLinePrefix, kLinePrefixLength);
  // Only the prefix and what vsnprintf writes behind it are read; the zero
  // keeps the line whole should vsnprintf write nothing.
  line[kLinePrefixLength] = '\0';
  std::vsnprintf(line + kLinePrefixLength, kLogLineBytes - kLinePrefixLength, format, args);
}

int log_print(int priority, const char* format, ...) {
  if (priority < ANDROID_LOG_VERBOSE) return 0;

  char line[kLogLineBytes];
  va_list args;
  va_start(args, format);
  log_detail::format_line(line, format, args);
  va_end(args);

  // The line goes out as the argument of "%s", never as a format.
  __android_log_print(priority, kAndroidTag, "%s", line);
  return 0;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
