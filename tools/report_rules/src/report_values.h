// Reading single values out of a parsed report.
#ifndef AUDIO_METRICS_REPORT_RULES_REPORT_VALUES_H
#define AUDIO_METRICS_REPORT_RULES_REPORT_VALUES_H

#include <optional>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {

// The library's stand-in for a level that does not exist.
constexpr double kNoLevel = -300.0;

// The shortest programmes with an integrated loudness (one whole 400 ms
// gating block) and with a loudness range (one whole 3 s short-term window).
constexpr double kShortestLoudnessSeconds = 0.4;
constexpr double kShortestRangeSeconds = 3.0;

// report[section][key], or null when the section or the key is missing.
inline const nlohmann::json* report_value(const nlohmann::json& report, const char* section,
                                          const char* key) {
  const auto found_section = report.find(section);
  if (found_section == report.end() || !found_section->is_object()) return nullptr;
  const auto found_key = found_section->find(key);
  return found_key == found_section->end() ? nullptr : &*found_key;
}

// report[section][key] when it is a number.
inline std::optional<double> report_number(const nlohmann::json& report, const char* section,
                                           const char* key) {
  const nlohmann::json* value = report_value(report, section, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_REPORT_VALUES_H
