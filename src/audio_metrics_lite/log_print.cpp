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
constexpr int kSlotsPerKind = 4;

using FormatSink = int (*)(int priority, const char* format, ...);
using TextSink = int (*)(int priority, const char* text);
using ContextTextSink = int (*)(void* context, int priority, const char* text);
using ContextFormatSink = int (*)(void* context, int priority,
                                  const char* format, ...);

int android_sink(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = __android_log_vprint(priority, kAndroidTag, format, args);
  va_end(args);
  return written;
}

// The sink table is filled statically and never changes, so concurrent
// callers only read it.
struct SinkTable {
  FormatSink format[kSlotsPerKind];
  TextSink text[kSlotsPerKind];
  ContextTextSink context_text[kSlotsPerKind];
  void* context_text_context[kSlotsPerKind];
  ContextFormatSink context_format[kSlotsPerKind];
  void* context_format_context[kSlotsPerKind];
};

constexpr SinkTable kSinks = {
    {&android_sink, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void log_detail::format_line(char* line, const char* format, va_list args) {
  std::memset(line, 0, kLogLineBytes);
  std::memcpy(line, kLinePrefix, kLinePrefixLength);
  std::vsnprintf(line + kLinePrefixLength, kLogLineBytes - kLinePrefixLength, format, args);
}

int log_print(int priority, const char* format, ...) {
  if (priority < ANDROID_LOG_VERBOSE) return 0;

  char line[kLogLineBytes];
  va_list args;
  va_start(args, format);
  log_detail::format_line(line, format, args);
  va_end(args);

  for (int slot = 0; slot < kSlotsPerKind; ++slot) {
    if (kSinks.format[slot] != nullptr) kSinks.format[slot](priority, "%s", line);
    if (kSinks.text[slot] != nullptr) kSinks.text[slot](priority, line);
    if (kSinks.context_text[slot] != nullptr) {
      kSinks.context_text[slot](kSinks.context_text_context[slot], priority, line);
    }
    if (kSinks.context_format[slot] != nullptr) {
      kSinks.context_format[slot](kSinks.context_format_context[slot], priority,
                                  "%s", line);
    }
  }
  return 0;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
