/*
 * Flattens nested JSON into table cells. Walking the schema gives dotted column names; the same
 * names are later split at the dots and followed through each row's document, so header and cells
 * agree as long as no key holds a dot itself. kColumnGroups sets the order of the columns, and
 * row_document() puts each group's values under the members its names begin with. The header and
 * the rows of one table need the same column list.
 */
#include "report_columns.h"

#include <algorithm>

#include "delivery_target.h"
#include "report_schema.h"

namespace audio_metrics_tool {
namespace {

// Follows one local reference: "#/$defs/x" becomes the JSON pointer "/$defs/x". A node it cannot
// follow comes back as it is. The result refers into root or node, so it must not outlive them.
const nlohmann::ordered_json& resolve(const nlohmann::ordered_json& root,
                                      const nlohmann::ordered_json& node) {
  if (!node.is_object() || !node.contains("$ref") || !node.at("$ref").is_string()) return node;
  const std::string pointer = node.at("$ref").get<std::string>();
  if (pointer.rfind("#/", 0) != 0) return node;
  const nlohmann::ordered_json::json_pointer path(pointer.substr(1));
  return root.contains(path) ? root.at(path) : node;
}

// The recursion has no depth limit, so a schema must not refer back to an object that encloses the
// reference.
void collect(const nlohmann::ordered_json& root, const nlohmann::ordered_json& node,
             const std::string& prefix, std::vector<std::string>& columns) {
  const nlohmann::ordered_json& resolved = resolve(root, node);
  const bool has_properties = resolved.is_object() && resolved.contains("properties") &&
                              resolved.at("properties").is_object() &&
                              !resolved.at("properties").empty();
  if (!has_properties) {
    // An empty prefix marks the root, which has no name to give a column.
    if (!prefix.empty()) columns.push_back(prefix);
    return;
  }
  for (const auto& [key, child] : resolved.at("properties").items()) {
    collect(root, child, prefix.empty() ? key : prefix + "." + key, columns);
  }
}

}  // namespace

std::vector<std::string> columns_of_schema(const nlohmann::ordered_json& schema) {
  std::vector<std::string> columns;
  collect(schema, schema, "", columns);
  return columns;
}

const std::vector<std::string>& report_columns() {
  static const std::vector<std::string> columns =
      columns_of_schema(nlohmann::ordered_json::parse(kReportSchema));
  return columns;
}

std::string cell_text(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Null items keep their place: [1,null,2] gives "1;;2".
  if (value.is_array()) {
    std::string joined;
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) joined += ';';
      joined += cell_text(value[i]);
    }
    return joined;
  }
  // Numbers, booleans and objects end up here; replace keeps dump from throwing on bytes in an
  // object that are not UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> cells_of(const nlohmann::json& document,
                                  const std::vector<std::string>& columns) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  // Each column adds exactly one cell, empty where its path breaks off, so the cells stay under
  // their headers.
  for (const auto& column : columns) {
    const nlohmann::json* value = &document;
    // "loudness.true_peak" looks up "loudness", then "true_peak" in what that gave. A missing key,
    // or a value on the way that is not an object, sets value to null and ends the walk.
    for (std::string::size_type start = 0; value != nullptr;) {
      const auto dot = column.find('.', start);
      const auto key = column.substr(start, dot - start);
      const auto found = value->is_object() ? value->find(key) : value->end();
      value = (value->is_object() && found != value->end()) ? &*found : nullptr;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    cells.push_back(value == nullptr ? "" : cell_text(*value));
  }
  return cells;
}

const std::vector<std::string>& source_columns() {
  static const std::vector<std::string> columns = {
      "source.container",   "source.codec",    "source.bit_rate",
      "source.sample_rate", "source.channels", "source.frames"};
  return columns;
}

namespace {

// The groups of a table's columns, in the table's order. A new group (a
// front end's own values) is one more line here and one more member in
// row_document().
struct ColumnGroup {
  bool (*wanted)(const TableLayout& layout);
  // Returns by value, so functions that return a reference are wrapped in lambdas below.
  std::vector<std::string> (*columns)();
};

bool always(const TableLayout&) { return true; }

const ColumnGroup kColumnGroups[] = {
    {always, [] { return std::vector<std::string>{"file", "duration"}; }},
    {[](const TableLayout& layout) { return layout.with_content_hash; },
     [] { return std::vector<std::string>{"sha256"}; }},
    {always, [] { return report_columns(); }},
    {always, [] { return source_columns(); }},
    {[](const TableLayout& layout) { return layout.with_target; },
     [] {
       std::vector<std::string> columns;
       // The prefix must match the member under which row_document() stores the verdict.
       for (const auto& key : verdict_keys()) columns.push_back("target." + key);
       return columns;
     }},
    {always, [] { return std::vector<std::string>{"warnings", "error"}; }},
};

nlohmann::json row_document(const TableRow& row) {
  nlohmann::json document =
      row.report != nullptr && row.report->is_object() ? *row.report : nlohmann::json::object();
  // These assignments follow the copy of the report, so they replace members of the same name in
  // it; an unset optional leaves such a member alone.
  document["file"] = row.file;
  if (row.duration) document["duration"] = *row.duration;
  if (row.sha256) document["sha256"] = *row.sha256;
  if (row.target != nullptr) document["target"] = *row.target;
  if (row.source != nullptr && row.source->is_object()) document["source"] = *row.source;
  document["warnings"] = row.warnings;
  document["error"] = row.error;
  return document;
}

}  // namespace

std::vector<std::string> table_columns(const TableLayout& layout) {
  std::vector<std::string> columns;
  for (const auto& group : kColumnGroups) {
    if (!group.wanted(layout)) continue;
    const auto names = group.columns();
    columns.insert(columns.end(), names.begin(), names.end());
  }
  return columns;
}

std::vector<std::string> table_cells(const TableRow& row, const std::vector<std::string>& columns) {
  return cells_of(row_document(row), columns);
}

// After an error, chosen holds just the names accepted so far, so use it only when the result is
// "".
std::string choose_columns(const std::vector<std::string>& wanted,
                           const std::vector<std::string>& available,
                           std::vector<std::string>& chosen) {
  constexpr char kWhereListed[] = " (the header row of --format csv without --columns lists them)";
  chosen.clear();
  for (const auto& name : wanted) {
    if (std::find(available.begin(), available.end(), name) == available.end()) {
      // Tells a verdict column asked for without a target from an unknown name: "target.pass" gets
      // its own message when no available column starts with "target.".
      const bool with_target = std::any_of(available.begin(), available.end(), [](const auto& c) {
        return c.rfind("target.", 0) == 0;
      });
      if (!with_target && name.rfind("target.", 0) == 0) {
        return "'" + name + "' is a column only with a target";
      }
      return "unknown column '" + name + "'" + kWhereListed;
    }
    if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) {
      return "column '" + name + "' is named twice";
    }
    chosen.push_back(name);
  }
  return "";
}

}  // namespace audio_metrics_tool
