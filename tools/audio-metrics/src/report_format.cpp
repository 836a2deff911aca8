#include "report_format.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {
namespace {

// The library's stand-in for a level that does not exist.
constexpr double kNoLevel = -300.0;

const nlohmann::json* member(const nlohmann::json& object, const char* section, const char* key) {
  const auto s = object.find(section);
  if (s == object.end() || !s->is_object()) return nullptr;
  const auto k = s->find(key);
  return k == s->end() ? nullptr : &*k;
}

// "-14.2 LUFS"; "none" for the library's no-level value; "n/a" for a value
// or section the library could not give (null); "not measured" when the
// measurement was switched off.
std::string quantity(const nlohmann::json& report, const char* section, const char* key,
                     const char* unit, int decimals = 1) {
  const auto found = report.find(section);
  if (found == report.end()) return "not measured";
  const nlohmann::json* value = member(report, section, key);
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

void row(std::string& table, const char* label, const std::string& value) {
  char line[64];
  std::snprintf(line, sizeof line, "  %-21s ", label);
  table += line + value + "\n";
}

}  // namespace

std::string json_string(const std::string& text) {
  // File names need not be UTF-8; JSON text must be.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string file_report_line(const std::string& name, const std::string& report) {
  return "{\"file\":" + json_string(name) + ",\"report\":" + report + "}";
}

std::string interval_report_line(const std::string& name, double seconds, bool final,
                                 const std::string& report) {
  return "{\"file\":" + json_string(name) + ",\"time\":" +
         nlohmann::json(seconds).dump() + ",\"final\":" + (final ? "true" : "false") +
         ",\"report\":" + report + "}";
}

std::string indented(const std::string& json_text) {
  const auto document = nlohmann::ordered_json::parse(json_text, nullptr, false);
  return document.is_discarded() ? json_text : document.dump(2);
}

std::string summary_table(const std::string& name, const StreamFormat& format,
                          int64_t frames, const std::string& report_text) {
  const nlohmann::json report = nlohmann::json::parse(report_text, nullptr, false);
  const bool stereo = format.channels == 2;
  std::string table = name + "  (" + (stereo ? "stereo" : "mono") + ", " +
                      std::to_string(format.sample_rate) + " Hz, " +
                      duration_text(frames, format.sample_rate) + ")\n";
  row(table, "integrated loudness", quantity(report, "loudness", "integrated_loudness", "LUFS"));
  row(table, "loudness range", quantity(report, "loudness", "loudness_range", "LU"));
  std::string rms = quantity(report, "rms_stats", "left_total", "dBFS");
  if (stereo) {
    rms += " left, " + quantity(report, "rms_stats", "right_total", "dBFS") + " right";
  }
  row(table, "RMS level", rms);
  row(table, "peak", quantity(report, "rms_stats", "peak", "dBFS"));
  std::string cutoff = quantity(report, "cutoff_frequency", "rel_left", "Hz", 0);
  if (member(report, "cutoff_frequency", "rel_left") != nullptr) {
    cutoff += " (confidence " +
              quantity(report, "cutoff_frequency", "rel_left_conf", "", 2) + ")";
    if (stereo) {
      cutoff += " left, " + quantity(report, "cutoff_frequency", "rel_right", "Hz", 0) +
                " (confidence " +
                quantity(report, "cutoff_frequency", "rel_right_conf", "", 2) + ") right";
    }
  }
  row(table, "cutoff frequency", cutoff);

  const auto anomaly = report.find("anomaly_info");
  if (anomaly == report.end()) {
    row(table, "worst type", "none (pure digital silence)");
    row(table, "tags", "none");
    return table;
  }
  std::string worst = "none";
  const nlohmann::json* type = member(*anomaly, "score", "worst_type");
  const nlohmann::json* score = member(*anomaly, "score", "worst_score");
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
  return table;
}

}  // namespace audio_metrics_tool
