#include "report_format.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "report_values.h"

namespace audio_metrics_tool {
namespace {

// One word for every value that does not exist: the library's no-level
// value, a null it could not fill, a section it left empty.
constexpr char kNoValue[] = "none";
constexpr char kNotMeasured[] = "not measured";

std::string fixed(double number, int decimals, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s%s", decimals, number, *unit ? " " : "", unit);
  return text;
}

// "-14.2 LUFS"; "none" for a value that does not exist; "not measured"
// when the measurement was switched off.
std::string quantity(const nlohmann::json& report, const char* section, const char* key,
                     const char* unit, int decimals = 1) {
  const auto found = report.find(section);
  if (found == report.end()) return kNotMeasured;
  const nlohmann::json* value = report_value(report, section, key);
  if (value == nullptr) return found->is_object() ? kNotMeasured : kNoValue;
  if (!value->is_number()) return kNoValue;
  const double number = value->get<double>();
  if (number <= kNoLevel) return kNoValue;
  return fixed(number, decimals, unit);
}

// "none (shorter than 3 s)": the reason a programme too short for a value
// has none.
std::string none_shorter_than(const char* shortest) {
  return std::string(kNoValue) + " (shorter than " + shortest + ")";
}

std::string integrated_loudness_text(const nlohmann::json& report, double seconds) {
  const std::string text = quantity(report, "loudness", "integrated_loudness", "LUFS");
  if (text != kNoValue) return text;
  if (seconds < kShortestLoudnessSeconds) return none_shorter_than("0.4 s");
  return std::string(kNoValue) + " (silent or below the gates)";
}

// The range exists once its ends do: the meter reports 0 LU between ends
// of -300 when there was no whole 3 s window to gate. Without an integrated
// loudness the range is the meter's placeholder too.
std::string loudness_range_text(const nlohmann::json& report, double seconds) {
  const std::string text = quantity(report, "loudness", "loudness_range", "LU");
  if (text == kNotMeasured) return text;
  const auto exists = [&report](const char* key) {
    return report_number(report, "loudness", key).value_or(kNoLevel) > kNoLevel;
  };
  if (text != kNoValue && exists("lra_start") && exists("lra_end") &&
      exists("integrated_loudness")) {
    return text;
  }
  return seconds < kShortestRangeSeconds ? none_shorter_than("3 s") : kNoValue;
}

// "0.12 % of samples in clipped runs", "no clipped runs".
std::string clipping_text(const nlohmann::json& report) {
  const std::string text = quantity(report, "clipping", "rate", "");
  if (text == kNotMeasured || text == kNoValue) return text;
  const double rate = *report_number(report, "clipping", "rate");
  if (rate <= 0.0) return "no clipped runs";
  constexpr double kPercent = 100.0;
  return fixed(rate * kPercent, rate * kPercent < 0.01 ? 4 : 2, "%") + " of samples in clipped runs";
}

// "down-mix -0.4 dB", then whether the check calls it a phase problem.
std::string phase_text(const nlohmann::json& report, bool stereo) {
  if (!stereo) return std::string(kNoValue) + " (mono)";
  const auto section = report.find("phase_check");
  if (section == report.end()) return kNotMeasured;
  const auto difference = report_number(report, "phase_check", "rms_downmix_diff");
  if (!difference) return kNoValue;
  const nlohmann::json* issue = report_value(report, "phase_check", "has_phase_issue");
  const bool problem = issue != nullptr && issue->is_boolean() && issue->get<bool>();
  return "down-mix " + fixed(*difference, 1, "dB") +
         (problem ? " (phase problem)" : " (no phase problem)");
}

// A gain from the verdict, signed: "+3.2 dB", or none.
std::string gain_text(const nlohmann::ordered_json& target, const char* key) {
  const auto found = target.find(key);
  if (found == target.end() || !found->is_number()) return kNoValue;
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dB", found->get<double>());
  return text;
}

// 4410000 frames at 44100 Hz are 100 s, so 1 minute and 40 s: "1:40.000". The width of 6 counts
// the point and decimals, which pads 5.25 s to "05.250". `sample_rate` must not be 0.
std::string duration_text(int64_t frames, int sample_rate) {
  const double seconds = static_cast<double>(frames) / sample_rate;
  const int minutes = static_cast<int>(seconds / 60.0);
  char text[64];
  std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  return text;
}

// The analyser's spectral centroid of a channel without any energy.
constexpr double kSilentCentroid = -1.0;

// One channel's cutoff: the frequency and its confidence; when the analyser
// found no edge (confidence 0), that there is none above 5 kHz (where it
// looks: a drop below is never taken for a cutoff); none in a silent
// channel, which has no band at all.
std::string cutoff_text(const nlohmann::json& report, const char* frequency,
                        const char* confidence, const char* centroid) {
  if (report_number(report, "cutoff_frequency", centroid) == kSilentCentroid) {
    return std::string(kNoValue) + " (silent)";
  }
  if (report_number(report, "cutoff_frequency", confidence) == 0.0) {
    return "no cutoff found above 5 kHz";
  }
  return quantity(report, "cutoff_frequency", frequency, "Hz", 0) + " (confidence " +
         quantity(report, "cutoff_frequency", confidence, "", 2) + ")";
}

// Labels are padded to this width so that the values line up.
constexpr size_t kLabelWidth = 21;

void row(std::string& table, const std::string& label, const std::string& value) {
  // The comparison keeps the unsigned subtraction from wrapping when a label, such as a long
  // target name, exceeds the width.
  const size_t padding = label.size() < kLabelWidth ? kLabelWidth - label.size() : 0;
  table += "  " + label + std::string(padding, ' ') + " " + value + "\n";
}

// "target ebu   PASS", or FAIL and one line per reason, then the gains
// that would meet it.
std::string verdict_rows(const nlohmann::ordered_json* target) {
  if (target == nullptr) return "";
  std::string rows;
  const bool pass = target->value("pass", false);
  row(rows, "target " + target->value("name", std::string()), pass ? "PASS" : "FAIL");
  if (const auto reasons = target->find("reasons"); reasons != target->end()) {
    for (const auto& reason : *reasons) {
      if (reason.is_string()) rows += "    - " + reason.get<std::string>() + "\n";
    }
  }
  row(rows, "gain to target", gain_text(*target, "gain_db"));
  row(rows, "peak-limited gain", gain_text(*target, "gain_db_peak_limited"));
  return rows;
}

}  // namespace

nlohmann::ordered_json source_document(const SourceInfo& source) {
  if (source.container.empty()) return nullptr;
  nlohmann::ordered_json document;
  document["container"] = source.container;
  document["codec"] = source.codec;
  document["bit_rate"] = source.bit_rate ? nlohmann::ordered_json(*source.bit_rate) : nullptr;
  document["sample_rate"] = source.sample_rate;
  document["channels"] = source.channels;
  document["frames"] = source.frames;
  return document;
}

std::string source_text(const SourceInfo& source) {
  if (source.container.empty()) return "";
  return source_document(source).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string indented(const std::string& json_text) {
  // ordered_json keeps the members in their given order, where plain json would sort them by key.
  // Text that does not parse comes back unchanged.
  const auto document = nlohmann::ordered_json::parse(json_text, nullptr, false);
  return document.is_discarded() ? json_text : document.dump(2);
}

std::string summary_table(const std::string& name, const StreamFormat& format,
                          int64_t frames, const std::string& report_text,
                          const nlohmann::ordered_json* target, const SourceInfo* source) {
  const nlohmann::json report = nlohmann::json::parse(report_text, nullptr, false);
  const bool stereo = format.channels == 2;
  std::string coding;
  if (source != nullptr && !source->codec.empty()) {
    coding = ", " + source->codec;
    if (source->bit_rate) coding += " " + std::to_string((*source->bit_rate + 500) / 1000) + " kb/s";
  }
  std::string table = name + "  (" + (stereo ? "stereo" : "mono") + ", " +
                      std::to_string(format.sample_rate) + " Hz, " +
                      duration_text(frames, format.sample_rate) + coding + ")\n";
  const double seconds = static_cast<double>(frames) / format.sample_rate;
  row(table, "integrated loudness", integrated_loudness_text(report, seconds));
  row(table, "loudness range", loudness_range_text(report, seconds));
  if (report_value(report, "loudness", "true_peak_left") != nullptr) {
    std::string true_peak = quantity(report, "loudness", "true_peak_left", "dBTP");
    if (stereo) {
      true_peak += " left, " + quantity(report, "loudness", "true_peak_right", "dBTP") + " right";
    }
    row(table, "true peak", true_peak);
  }
  std::string rms = quantity(report, "rms_stats", "left_total", "dBFS");
  // A switched-off section is one fact, not one per channel.
  if (stereo && report_value(report, "rms_stats", "left_total") != nullptr) {
    rms += " left, " + quantity(report, "rms_stats", "right_total", "dBFS") + " right";
  }
  row(table, "RMS level", rms);
  row(table, "peak", quantity(report, "rms_stats", "peak", "dBFS"));
  std::string cutoff = quantity(report, "cutoff_frequency", "rel_left", "Hz", 0);
  if (report_value(report, "cutoff_frequency", "rel_left") != nullptr) {
    cutoff = cutoff_text(report, "rel_left", "rel_left_conf", "f_centroid_left");
    const std::string right =
        cutoff_text(report, "rel_right", "rel_right_conf", "f_centroid_right");
    if (stereo && right != cutoff) cutoff += " left, " + right + " right";
  }
  row(table, "cutoff frequency", cutoff);
  row(table, "clipping", clipping_text(report));
  row(table, "phase", phase_text(report, stereo));

  const auto anomaly = report.find("anomaly_info");
  if (anomaly == report.end()) {
    row(table, "worst type", std::string(kNoValue) + " (pure digital silence)");
    row(table, "tags", kNoValue);
    return table + verdict_rows(target);
  }
  std::string worst = kNoValue;
  const nlohmann::json* type = report_value(*anomaly, "score", "worst_type");
  const nlohmann::json* score = report_value(*anomaly, "score", "worst_score");
  if (type != nullptr && type->is_string() && !type->get<std::string>().empty()) {
    worst = type->get<std::string>();
    if (score != nullptr && score->is_number()) {
      char text[32];
      std::snprintf(text, sizeof text, " (score %.2f)", score->get<double>());
      worst += text;
    }
  }
  row(table, "worst type", worst);
  std::string tags;
  if (const auto list = anomaly->find("tag"); list != anomaly->end() && list->is_array()) {
    for (const auto& tag : *list) {
      if (!tag.is_string()) continue;
      if (!tags.empty()) tags += ", ";
      tags += tag.get<std::string>();
    }
  }
  row(table, "tags", tags.empty() ? kNoValue : tags);
  return table + verdict_rows(target);
}

}  // namespace audio_metrics_tool
