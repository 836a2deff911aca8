#include "report_format.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "report_values.h"

namespace audio_metrics_tool {
namespace {

// "-14.2 LUFS"; "none" for the library's no-level value; "n/a" for a value
// or section the library could not give (null); "not measured" when the
// measurement was switched off.
std::string quantity(const nlohmann::json& report, const char* section, const char* key,
                     const char* unit, int decimals = 1) {
  const auto found = report.find(section);
  if (found == report.end()) return "not measured";
  const nlohmann::json* value = report_value(report, section, key);
  if (value == nullptr) return found->is_object() ? "not measured" : "n/a";
  if (!value->is_number()) return "n/a";
  const double number = value->get<double>();
  if (number <= kNoLevel) return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s%s", decimals, number, *unit ? " " : "", unit);
  return text;
}

std::string duration_text(int64_t frames, int sample_rate) {
  const double seconds = static_cast<double>(frames) / sample_rate;
  const int minutes = static_cast<int>(seconds / 60.0);
  char text[64];
  std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  return text;
}

// ,"warnings":[...] or nothing.
std::string warnings_member(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return "";
  return ",\"warnings\":" +
         nlohmann::json(warnings).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The analyser's spectral centroid of a channel without any energy.
constexpr double kSilentCentroid = -1.0;

// One channel's cutoff: the frequency and its confidence, the full band
// when the analyser found no edge (confidence 0), or none in a silent
// channel, which has no band at all.
std::string cutoff_text(const nlohmann::json& report, const char* frequency,
                        const char* confidence, const char* centroid) {
  if (report_number(report, "cutoff_frequency", centroid) == kSilentCentroid) {
    return "none (silent)";
  }
  if (report_number(report, "cutoff_frequency", confidence) == 0.0) {
    return "no cutoff found (full band)";
  }
  return quantity(report, "cutoff_frequency", frequency, "Hz", 0) + " (confidence " +
         quantity(report, "cutoff_frequency", confidence, "", 2) + ")";
}

// Labels are padded to this width so that the values line up.
constexpr size_t kLabelWidth = 21;

void row(std::string& table, const std::string& label, const std::string& value) {
  const size_t padding = label.size() < kLabelWidth ? kLabelWidth - label.size() : 0;
  table += "  " + label + std::string(padding, ' ') + " " + value + "\n";
}

// "target ebu   PASS", or FAIL and one line per reason.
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
  return rows;
}

}  // namespace

std::string json_string(const std::string& text) {
  // File names need not be UTF-8; JSON text must be.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string file_report_line(const std::string& name, const std::string& report,
                             const nlohmann::ordered_json* target,
                             const std::vector<std::string>& warnings,
                             const SourceInfo* source) {
  std::string line = "{\"file\":" + json_string(name) + ",\"report\":" + report;
  if (target != nullptr) {
    line += ",\"target\":" +
            target->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (source != nullptr && !source->container.empty()) {
    line += ",\"source\":" + source_document(*source).dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return line + warnings_member(warnings) + "}";
}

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

std::string file_error_line(const std::string& name, const std::string& error) {
  return "{\"file\":" + json_string(name) + ",\"error\":" + json_string(error) + "}";
}

std::string interval_report_line(const std::string& name, double seconds, bool final,
                                 const std::string& report,
                                 const std::vector<std::string>& warnings) {
  return "{\"file\":" + json_string(name) + ",\"time\":" +
         nlohmann::json(seconds).dump() + ",\"final\":" + (final ? "true" : "false") +
         ",\"report\":" + report + warnings_member(warnings) + "}";
}

std::string indented(const std::string& json_text) {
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
  row(table, "integrated loudness", quantity(report, "loudness", "integrated_loudness", "LUFS"));
  // A range without an integrated loudness is the meter's placeholder.
  if (report_number(report, "loudness", "integrated_loudness").value_or(kNoLevel) > kNoLevel) {
    row(table, "loudness range", quantity(report, "loudness", "loudness_range", "LU"));
  }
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

  const auto anomaly = report.find("anomaly_info");
  if (anomaly == report.end()) {
    row(table, "worst type", "none (pure digital silence)");
    row(table, "tags", "none");
    return table + verdict_rows(target);
  }
  std::string worst = "none";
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
  row(table, "tags", tags.empty() ? "none" : tags);
  return table + verdict_rows(target);
}

}  // namespace audio_metrics_tool
