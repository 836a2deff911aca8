#include "report_columns.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(ReportColumns, SchemaLeavesInSchemaOrderWithReferencesFollowed) {
  const auto schema = nlohmann::ordered_json::parse(R"({
    "$defs": {"pair": {"type": "object", "properties": {"z": {}, "a": {}}}},
    "properties": {
      "version": {"const": "1"},
      "section": {"type": ["object", "null"], "properties": {
        "b": {"type": "number"}, "list": {"type": "array"}, "nested": {"$ref": "#/$defs/pair"},
        "leaf_ref": {"$ref": "#/$defs/missing"}}},
      "empty": {"type": "object", "properties": {}}}})");
  EXPECT_EQ(columns_of_schema(schema),
            (std::vector<std::string>{"version", "section.b", "section.list", "section.nested.z",
                                      "section.nested.a", "section.leaf_ref", "empty"}));
}

TEST(ReportColumns, BuiltInSchemaCoversEveryReportKey) {
  const auto& columns = report_columns();
  for (const char* column : {"anomaly_info.score.worst_type", "anomaly_info.tag",
                             "audio_params.sample_rate", "loudness.integrated_loudness",
                             "loudness.true_peak_right", "rms_stats.right_total", "version"}) {
    EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end()) << column;
  }
  EXPECT_EQ(columns.front(), "anomaly_info.score.score_clipping") << "sorted like the report";
  EXPECT_EQ(columns.back(), "version");
}

TEST(ReportColumns, CellsHoldTheReportsText) {
  const auto report = nlohmann::json::parse(R"({
    "section": {"b": 0.10000000149011612, "flag": false, "text": "a,b", "nothing": null,
                "list": ["x", "y", 3], "nested": {"a": -300.0}},
    "null_section": null, "version": "1.4.3"})");
  const std::vector<std::string> columns = {"section.b",        "section.flag",   "section.text",
                                            "section.nothing",  "section.list",   "section.nested.a",
                                            "section.absent",   "null_section.x", "version",
                                            "version.too_deep", "absent.x"};
  EXPECT_EQ(cells_of(report, columns),
            (std::vector<std::string>{"0.10000000149011612", "false", "a,b", "", "x;y;3", "-300.0",
                                      "", "", "1.4.3", "", ""}));
}

}  // namespace
}  // namespace audio_metrics_tool
