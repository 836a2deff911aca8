// The columns of the CSV and TSV output, derived from the report's schema,
// and one report's cells under them.
//
// The rule: walk the schema's "properties" depth first in the order the
// schema lists them (the order the library writes the keys); an object
// with properties of its own contributes its properties, anything else is
// one column named by the keys on its path joined with "." (for example
// "loudness.integrated_loudness", "anomaly_info.score.worst_type",
// "anomaly_info.tag"). A cell holds the value as the JSON report writes it
// (numbers in the same text, true and false, strings without quotes), an
// array's items joined with ";", and nothing for a key the report lacks or
// a null value.
#ifndef AUDIO_METRICS_TOOL_REPORT_COLUMNS_H
#define AUDIO_METRICS_TOOL_REPORT_COLUMNS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {

// The columns a schema describes; local "$ref"s ("#/$defs/...") are
// followed.
std::vector<std::string> columns_of_schema(const nlohmann::ordered_json& schema);

// The columns of the report schema built into the program.
const std::vector<std::string>& report_columns();

// The cells of `document` under `columns` (dotted paths).
std::vector<std::string> cells_of(const nlohmann::json& document,
                                  const std::vector<std::string>& columns);

// One value as a cell: see the rule above.
std::string cell_text(const nlohmann::json& value);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_TOOL_REPORT_COLUMNS_H
