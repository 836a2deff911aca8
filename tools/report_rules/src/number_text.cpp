/*
 * Wraps strtol and strtod so that text counts as a number only if the conversion stops at its
 * terminator, and leaves the output untouched on failure.
 */
#include "number_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace audio_metrics_tool {
namespace {

bool starts_like_a_number(const std::string& text) {
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
}

}  // namespace

bool parse_whole_number(const std::string& text, long low, long high, int& value) {
  if (!starts_like_a_number(text)) return false;
  // strtol reports overflow through errno but never clears it, so an old error would reject good
  // input.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  // The cast keeps the value as long as low and high lie within int's range.
  value = static_cast<int>(parsed);
  return true;
}

bool parse_finite_number(const std::string& text, double& value) {
  if (!starts_like_a_number(text)) return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // "inf" parses without an error, so isfinite has to refuse it.
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace audio_metrics_tool
