// The JSON lines that carry a report: one per file (--format jsonl, the
// catalog's export) or one per interval. The report's own text is spliced in
// unchanged, so that every number keeps the digits the library wrote.
#ifndef AUDIO_METRICS_REPORT_RULES_REPORT_LINES_H
#define AUDIO_METRICS_REPORT_RULES_REPORT_LINES_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

// {"file":NAME,"report":REPORT} with the report's text spliced in
// unchanged, then "target" when `target` is set, "source" (what the file
// is: the reader's JSON text, spliced in) when `source_text` is not empty,
// and "warnings" when there are any.
std::string file_report_line(const std::string& name, const std::string& report,
                             const nlohmann::ordered_json* target = nullptr,
                             const std::vector<std::string>& warnings = {},
                             const std::string& source_text = "");

// The same with the verdict given as JSON text, spliced in unchanged (a
// stored row's).
std::string file_report_line_with_target_text(const std::string& name,
                                              const std::string& report,
                                              const std::string* target_text,
                                              const std::vector<std::string>& warnings,
                                              const std::string& source_text = "");

// {"file":NAME,"error":REASON}
std::string file_error_line(const std::string& name, const std::string& error);

// {"file":NAME,"time":SECONDS,"final":BOOL,"report":REPORT}, report
// unchanged, then "warnings" when there are any.
std::string interval_report_line(const std::string& name, double seconds, bool final,
                                 const std::string& report,
                                 const std::vector<std::string>& warnings = {});

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_REPORT_LINES_H
