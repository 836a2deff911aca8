// How the library's reports reach standard output.
#ifndef AUDIO_METRICS_TOOL_REPORT_FORMAT_H
#define AUDIO_METRICS_TOOL_REPORT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sample_source.h"

namespace audio_metrics_tool {

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

// {"file":NAME,"report":REPORT} with the report's text spliced in
// unchanged, then "target" when `target` is set, "source" when `source` is
// set and names a container, and "warnings" when there are any.
std::string file_report_line(const std::string& name, const std::string& report,
                             const nlohmann::ordered_json* target = nullptr,
                             const std::vector<std::string>& warnings = {},
                             const SourceInfo* source = nullptr);

// What the file is, as the "source" member of a line: "container",
// "codec", "bit_rate" (null when unknown), "sample_rate", "channels" and
// "frames" (decoded). Null for a source that is no file (the demo).
nlohmann::ordered_json source_document(const SourceInfo& source);

// {"file":NAME,"error":REASON}
std::string file_error_line(const std::string& name, const std::string& error);

// {"file":NAME,"time":SECONDS,"final":BOOL,"report":REPORT}, report
// unchanged, then "warnings" when there are any.
std::string interval_report_line(const std::string& name, double seconds, bool final,
                                 const std::string& report,
                                 const std::vector<std::string>& warnings = {});

// The same JSON text indented by two spaces, members in their given order.
// Numbers keep their text: each reads back to the same double and is
// written again in its shortest form.
std::string indented(const std::string& json_text);

// A short human-readable table of one final report, and of the verdict on
// its delivery target when `target` is set.
// With `source`, the first line names its codec and bit rate.
std::string summary_table(const std::string& name, const StreamFormat& format,
                          int64_t frames, const std::string& report,
                          const nlohmann::ordered_json* target = nullptr,
                          const SourceInfo* source = nullptr);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_REPORT_FORMAT_H
