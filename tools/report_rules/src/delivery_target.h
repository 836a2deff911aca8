// Delivery targets: the integrated loudness and true-peak limit a file must
// meet for broadcast, streaming or a podcast, and the verdict on a report.
#ifndef AUDIO_METRICS_REPORT_RULES_DELIVERY_TARGET_H
#define AUDIO_METRICS_REPORT_RULES_DELIVERY_TARGET_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {

struct DeliveryTarget {
  // A preset's name, or the custom target as given ("-20:1:-2").
  std::string name;
  double integrated_loudness = 0.0;  // LUFS
  double tolerance = 0.0;            // LU either side
  double max_true_peak = 0.0;        // dBTP
};

// Omitted parts of a custom target.
constexpr double kDefaultTolerance = 1.0;
constexpr double kDefaultMaxTruePeak = -1.0;

// "ebu", "atsc", "streaming", "podcast", in that order.
const std::vector<DeliveryTarget>& delivery_target_presets();

// Parses a preset name or LUFS[:TOLERANCE[:MAX_DBTP]]; returns an error
// clause starting "target" (a command line puts its option's dashes in
// front) or "".
std::string parse_delivery_target(const std::string& text, DeliveryTarget& target);

// The verdict on one file's final report (the "loudness" section with its
// true peak), `frames` long at `sample_rate`: an object of "name",
// "integrated_loudness", "tolerance", "max_true_peak", "pass",
// "measured_loudness", "measured_true_peak", "gain_db",
// "gain_db_peak_limited" and "reasons", in that order. The target's own
// figures are written as people write them (-23, 0.5); values the report
// does not give are null.
nlohmann::ordered_json target_verdict(const DeliveryTarget& target, const nlohmann::json& report,
                                      int64_t frames, int sample_rate);

// The same for a stream `seconds` long (frames / sample rate); without a
// length the 400 ms minimum is not checked.
nlohmann::ordered_json target_verdict(const DeliveryTarget& target, const nlohmann::json& report,
                                      std::optional<double> seconds);

// The verdict's keys, in its order.
const std::vector<std::string>& verdict_keys();

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_DELIVERY_TARGET_H
