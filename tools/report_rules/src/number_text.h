// Numbers in option values: the whole text must be the number, with no
// white space before it (which strtol and strtod would skip).
#ifndef AUDIO_METRICS_REPORT_RULES_NUMBER_TEXT_H
#define AUDIO_METRICS_REPORT_RULES_NUMBER_TEXT_H

#include <string>

namespace audio_metrics_tool {

// A decimal integer from `low` to `high`.
bool parse_whole_number(const std::string& text, long low, long high, int& value);

// A finite decimal number (no "inf" or "nan").
bool parse_finite_number(const std::string& text, double& value);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_NUMBER_TEXT_H
