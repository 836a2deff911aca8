/*
 * Flattens a JSON schema into dotted column names and looks those names up in a report. collect()
 * walks the schema, resolving references on the way, and cells_of() follows the finished paths
 * through a document. It returns one cell per column, in column order, so rows line up with a
 * header made from the same list.
 */
#include "report_columns.h"

#include "report_schema.h"

namespace audio_metrics_tool {
namespace {

// Follows one reference only. One that is not local or has no target yields the node itself, which
// then counts as a plain column.
const nlohmann::ordered_json& resolve(const nlohmann::ordered_json& root,
                                      const nlohmann::ordered_json& node) {
  if (!node.is_object() || !node.contains("$ref") || !node.at("$ref").is_string()) return node;
  const std::string pointer = node.at("$ref").get<std::string>();
  if (pointer.rfind("#/", 0) != 0) return node;
  const nlohmann::ordered_json::json_pointer path(pointer.substr(1));
  return root.contains(path) ? root.at(path) : node;
}

void collect(const nlohmann::ordered_json& root, const nlohmann::ordered_json& node,
             const std::string& prefix, std::vector<std::string>& columns) {
  const nlohmann::ordered_json& resolved = resolve(root, node);
  const bool has_properties = resolved.is_object() && resolved.contains("properties") &&
                              resolved.at("properties").is_object() &&
                              !resolved.at("properties").empty();
  if (!has_properties) {
    // An empty prefix means the root: a schema without properties gives no columns, not one
    // without a name.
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
  if (value.is_array()) {
    std::string joined;
    for (size_t i = 0; i < value.size(); ++i) {
      // A null item keeps its place: [1,null,2] becomes "1;;2".
      if (i > 0) joined += ';';
      joined += cell_text(value[i]);
    }
    return joined;
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> cells_of(const nlohmann::json& document,
                                  const std::vector<std::string>& columns) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    const nlohmann::json* value = &document;
    for (std::string::size_type start = 0; value != nullptr;) {
      const auto dot = column.find('.', start);
      // For the last key `dot` is npos, and the oversized length makes substr take the rest.
      // "loudness.true_peak_left" gives "loudness" (0 to 8), then starts again at 9.
      const auto key = column.substr(start, dot - start);
      const auto found = value->is_object() ? value->find(key) : value->end();
      // A missing key, or a value that is no object midway, ends the walk with an empty cell.
      value = (value->is_object() && found != value->end()) ? &*found : nullptr;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    cells.push_back(value == nullptr ? "" : cell_text(*value));
  }
  return cells;
}

}  // namespace audio_metrics_tool
