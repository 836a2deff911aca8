// How the library's reports reach standard output: indented, or as a short
// table for people (the JSON lines are the report rules' report_lines.h).
#ifndef AUDIO_METRICS_TOOL_REPORT_FORMAT_H
#define AUDIO_METRICS_TOOL_REPORT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_lines.h"
#include "sample_source.h"

namespace audio_metrics_tool {

// What the file is, as the "source" member of a line: "container",
// "codec", "bit_rate" (null when unknown), "sample_rate", "channels" and
// "frames" (decoded). Null for a source that is no file (the demo).
nlohmann::ordered_json source_document(const SourceInfo& source);

// The same as JSON text, "" for a source that is no file.
std::string source_text(const SourceInfo& source);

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
