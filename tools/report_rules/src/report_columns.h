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
//
// A table (CSV or TSV, the program's and the catalog export's) lists, in
// this order: "file", "duration" (seconds), "sha256" (the catalog's content
// hash), the report's columns, the source's ("source.container" ...: what
// the file is, as the file reader describes it), the verdict's ("target.name" ...) with a
// target, "warnings" (joined with ";") and "error". Each row is one JSON
// object holding the report's members beside those, so that every column is
// a dotted path into it and every cell follows the rule above.
#ifndef AUDIO_METRICS_REPORT_RULES_REPORT_COLUMNS_H
#define AUDIO_METRICS_REPORT_RULES_REPORT_COLUMNS_H

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio_metrics_tool {

// The columns a schema describes; local "$ref"s ("#/$defs/...") are
// followed.
std::vector<std::string> columns_of_schema(const nlohmann::ordered_json& schema);

// The columns of the report schema built into the program.
const std::vector<std::string>& report_columns();

// The columns of a row's "source": container, codec, bit rate, sample
// rate, channels and decoded frames.
const std::vector<std::string>& source_columns();

// The cells of `document` under `columns` (dotted paths).
std::vector<std::string> cells_of(const nlohmann::json& document,
                                  const std::vector<std::string>& columns);

// One value as a cell: see the rule above.
std::string cell_text(const nlohmann::json& value);

// Which optional column groups a table has.
struct TableLayout {
  bool with_target = false;        // "target.*"
  bool with_content_hash = false;  // "sha256"
};

// Every column of a table of `layout`, in order.
std::vector<std::string> table_columns(const TableLayout& layout);

// What one table row shows. A failed file has only `file` and `error`.
struct TableRow {
  std::string file;
  std::optional<double> duration;  // seconds
  std::optional<std::string> sha256;
  const nlohmann::json* report = nullptr;
  const nlohmann::json* target = nullptr;
  // The file reader's description of the file (its "source" object).
  const nlohmann::json* source = nullptr;
  std::vector<std::string> warnings;
  std::string error;
};

// The cells of `row` under `columns`.
std::vector<std::string> table_cells(const TableRow& row, const std::vector<std::string>& columns);

// The columns `wanted` names, checked against `available` and kept in the
// order given; returns an error clause (naming the first unknown or
// repeated name and where the names are listed) or "".
std::string choose_columns(const std::vector<std::string>& wanted,
                           const std::vector<std::string>& available,
                           std::vector<std::string>& chosen);

}  // namespace audio_metrics_tool

#endif  // AUDIO_METRICS_REPORT_RULES_REPORT_COLUMNS_H
