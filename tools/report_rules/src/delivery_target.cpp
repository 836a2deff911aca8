/*
 * Turns a target given as text into numbers and judges a parsed report against them. The verdict
 * collects reasons for failure and passes when there are none. The gains are worked out apart from
 * that, so a failing file still gets them when it has a loudness. Each verdict sets the same keys,
 * with null for what is unknown, and the list of keys is read off such a verdict.
 */
#include "delivery_target.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "number_text.h"
#include "report_values.h"

namespace audio_metrics_tool {
namespace {

// "-23", "0.5", "-14.5": the target's own figures as a person writes them.
std::string short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

nlohmann::ordered_json or_null(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A target's own figure in the digits people write it with: -23, not -23.0.
nlohmann::ordered_json as_written(double value) {
  constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
  // Whole values become integers so that the JSON shows -23; the limit keeps the cast in range,
  // and infinities and NaN fail the test and stay doubles.
  if (std::trunc(value) == value && std::fabs(value) < kLargestExactInteger) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace

const std::vector<DeliveryTarget>& delivery_target_presets() {
  static const std::vector<DeliveryTarget> presets = {
      {"ebu", -23.0, 0.5, -1.0},        // EBU R 128
      {"atsc", -24.0, 2.0, -2.0},       // ATSC A/85
      {"streaming", -14.0, 1.0, -1.0},  // the large music streaming services
      {"podcast", -16.0, 1.0, -1.0},
  };
  return presets;
}

// target is assigned only on success, so the caller's value survives an error.
std::string parse_delivery_target(const std::string& text, DeliveryTarget& target) {
  for (const auto& preset : delivery_target_presets()) {
    if (text == preset.name) {
      target = preset;
      return "";
    }
  }
  std::string usage = "target wants ";
  for (const auto& preset : delivery_target_presets()) usage += preset.name + ", ";
  usage.resize(usage.size() - 2);  // the last ", "
  usage += " or LUFS[:TOLERANCE[:MAX_DBTP]], not '" + text + "'";
  std::vector<std::string> parts;
  // Splits at each colon and keeps empty parts: "-20:1:-2" gives "-20", "1" and "-2", while "-20:"
  // gives "-20" and "", and the empty tolerance is refused below. For the last part colon is npos,
  // and substr stops at the end of the text. Even an empty text yields one part, so parts[0]
  // exists.
  for (std::string::size_type start = 0;;) {
    const auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return usage;
  DeliveryTarget parsed{text, 0.0, kDefaultTolerance, kDefaultMaxTruePeak};
  if (!parse_finite_number(parts[0], parsed.integrated_loudness)) return usage;
  if (parts.size() > 1 && (!parse_finite_number(parts[1], parsed.tolerance) || parsed.tolerance < 0)) {
    return "target: the tolerance must be a number of LU from 0 up, not '" + parts[1] + "'";
  }
  if (parts.size() > 2 && !parse_finite_number(parts[2], parsed.max_true_peak)) {
    return "target: the true-peak limit must be a number of dBTP, not '" + parts[2] + "'";
  }
  target = parsed;
  return "";
}

nlohmann::ordered_json target_verdict(const DeliveryTarget& target, const nlohmann::json& report,
                                      int64_t frames, int sample_rate) {
  // The casts make this a floating division: 19200 frames at 48000 give 0.4 s, which is long
  // enough, where integers would give 0.
  return target_verdict(target, report,
                        static_cast<double>(frames) / static_cast<double>(sample_rate));
}

nlohmann::ordered_json target_verdict(const DeliveryTarget& target, const nlohmann::json& report,
                                      std::optional<double> seconds) {
  std::optional<double> loudness = report_number(report, "loudness", "integrated_loudness");
  const std::optional<double> true_peak = report_number(report, "loudness", "true_peak");
  std::vector<std::string> reasons;
  // frames / rate never lands within rounding of 0.4 without being 0.4, so
  // the quotient decides exactly as frames * 10 >= 4 * rate would.
  const bool long_enough = !seconds || *seconds >= kShortestLoudnessSeconds;
  // A loudness of kNoLevel counts as none here, although "measured_loudness" still reports it as
  // given.
  const bool has_loudness = loudness && *loudness > kNoLevel;
  if (!long_enough) {
    reasons.push_back("shorter than one 400 ms gating block");
  } else if (!has_loudness) {
    reasons.push_back("no integrated loudness (silent or below the gates)");
  } else {
    const double distance = *loudness - target.integrated_loudness;
    // The comparison uses unrounded figures, and a distance equal to the tolerance passes. For -23
    // ±0.5, a measured -20.3 gives "-20.3 LUFS is 2.7 LU above -23 ±0.5".
    if (std::fabs(distance) > target.tolerance) {
      reasons.push_back("integrated loudness " + one_decimal(*loudness) + " LUFS is " +
                        one_decimal(std::fabs(distance)) + " LU " +
                        (distance > 0 ? "above " : "below ") +
                        short_number(target.integrated_loudness) + " \u00B1" +
                        short_number(target.tolerance));
    }
  }
  if (!true_peak) {
    reasons.push_back("no true peak measured");
  } else if (*true_peak > target.max_true_peak) {
    reasons.push_back("true peak " + one_decimal(*true_peak) + " dBTP is " +
                      one_decimal(*true_peak - target.max_true_peak) + " dB above " +
                      short_number(target.max_true_peak) + " dBTP");
  }

  std::optional<double> gain;
  std::optional<double> peak_limited_gain;
  if (has_loudness) {
    gain = target.integrated_loudness - *loudness;
    if (true_peak && *true_peak > kNoLevel) {
      // The smaller of the gain to the target and the room below the peak limit: a file at -28
      // LUFS with a peak of -4 dBTP, against -23 and -1, gets min(5, 3) = 3 dB.
      peak_limited_gain = std::fmin(*gain, target.max_true_peak - *true_peak);
    }
  }
  nlohmann::ordered_json verdict;
  verdict["name"] = target.name;
  verdict["integrated_loudness"] = as_written(target.integrated_loudness);
  verdict["tolerance"] = as_written(target.tolerance);
  verdict["max_true_peak"] = as_written(target.max_true_peak);
  verdict["pass"] = reasons.empty();
  verdict["measured_loudness"] = or_null(loudness);
  verdict["measured_true_peak"] = or_null(true_peak);
  verdict["gain_db"] = or_null(gain);
  verdict["gain_db_peak_limited"] = or_null(peak_limited_gain);
  verdict["reasons"] = reasons;
  return verdict;
}

const std::vector<std::string>& verdict_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> names;
    // An empty report will do, since the set of keys does not depend on the input, and
    // ordered_json keeps them in the order of insertion. A key that the verdict set only under
    // some condition could be missing here, and so from the table's columns.
    const nlohmann::ordered_json verdict = target_verdict(DeliveryTarget{}, {}, 0.0);
    for (const auto& [key, value] : verdict.items()) names.push_back(key);
    return names;
  }();
  return keys;
}

}  // namespace audio_metrics_tool
