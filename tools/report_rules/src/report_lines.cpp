/*
 * Joins ready JSON text and freshly escaped strings into one object per line, without parsing the
 * spliced parts. Those must therefore be valid JSON with no line breaks of their own. Names,
 * errors and warnings go through json_text(), which escapes them, and the results carry no line
 * end.
 */
#include "report_lines.h"

namespace audio_metrics_tool {
namespace {

std::string json_text(const nlohmann::ordered_json& value) {
  // An indent of -1 puts everything on one line; the default error handler would throw on bytes
  // that are not UTF-8, where replace goes on.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ,"warnings":[...] or nothing.
std::string warnings_member(const std::vector<std::string>& warnings) {
  // The comma is part of the member, so the result must follow another member.
  if (warnings.empty()) return "";
  return ",\"warnings\":" + json_text(nlohmann::ordered_json(warnings));
}

}  // namespace

std::string json_string(const std::string& text) {
  // File names need not be UTF-8; JSON text must be.
  return json_text(nlohmann::ordered_json(text));
}

std::string file_report_line_with_target_text(const std::string& name,
                                              const std::string& report,
                                              const std::string* target_text,
                                              const std::vector<std::string>& warnings,
                                              const std::string& source_text) {
  std::string line = "{\"file\":" + json_string(name) + ",\"report\":" + report;
  if (target_text != nullptr) line += ",\"target\":" + *target_text;
  if (!source_text.empty()) line += ",\"source\":" + source_text;
  return line + warnings_member(warnings) + "}";
}

std::string file_report_line(const std::string& name, const std::string& report,
                             const nlohmann::ordered_json* target,
                             const std::vector<std::string>& warnings,
                             const std::string& source_text) {
  if (target == nullptr) {
    return file_report_line_with_target_text(name, report, nullptr, warnings, source_text);
  }
  // Kept in a local because the call below takes its address.
  const std::string target_text = json_text(*target);
  return file_report_line_with_target_text(name, report, &target_text, warnings, source_text);
}

std::string file_error_line(const std::string& name, const std::string& error) {
  return "{\"file\":" + json_string(name) + ",\"error\":" + json_string(error) + "}";
}

std::string interval_report_line(const std::string& name, double seconds, bool final,
                                 const std::string& report,
                                 const std::vector<std::string>& warnings) {
  // dump() writes seconds with enough digits to read the same double back, 0.4 as 0.4, where
  // std::to_string would give 0.400000.
  return "{\"file\":" + json_string(name) + ",\"time\":" +
         nlohmann::json(seconds).dump() + ",\"final\":" + (final ? "true" : "false") +
         ",\"report\":" + report + warnings_member(warnings) + "}";
}

}  // namespace audio_metrics_tool
