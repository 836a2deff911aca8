/*
 * Checks how a nested JSON report becomes a flat table row. columns_of_schema turns a schema into
 * dotted column names, table_columns frames those with the file, source and optional target
 * columns, choose_columns validates a user's selection, and cells_of and table_cells look up the
 * text for each name. The column name is the link between these steps, since a cell is found by
 * following its dots through the report.
 */
#include "report_columns.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(ReportColumns, SchemaLeavesInSchemaOrderWithReferencesFollowed) {
  // The cases that are easy to break: "z" before "a" shows that schema order is kept, a type list
  // containing "object" is still descended into, and a reference that can't be resolved or an
  // object with no properties stays a single column instead of vanishing.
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
  // A null, a missing key, a path through a null section and a path that goes below a plain value
  // all give an empty cell, so a row keeps its width. List items are joined with semicolons, and
  // "a,b" comes back without CSV quoting.
  const std::vector<std::string> columns = {"section.b",        "section.flag",   "section.text",
                                            "section.nothing",  "section.list",   "section.nested.a",
                                            "section.absent",   "null_section.x", "version",
                                            "version.too_deep", "absent.x"};
  EXPECT_EQ(cells_of(report, columns),
            (std::vector<std::string>{"0.10000000149011612", "false", "a,b", "", "x;y;3", "-300.0",
                                      "", "", "1.4.3", "", ""}));
}

TEST(ReportColumns, TablesFrameTheReportWithFileDurationWarningsAndError) {
  const auto& report = report_columns();
  const auto plain = table_columns({});
  std::vector<std::string> expected = {"file", "duration"};
  expected.insert(expected.end(), report.begin(), report.end());
  expected.insert(expected.end(), source_columns().begin(), source_columns().end());
  expected.insert(expected.end(), {"warnings", "error"});
  EXPECT_EQ(plain, expected);

  // The hash goes in at index 2, after file and duration, which moves the report's columns to
  // start at 3; the source columns follow them, then the target's.
  const auto full = table_columns({/*with_target=*/true, /*with_content_hash=*/true});
  EXPECT_EQ(full[2], "sha256");
  EXPECT_EQ(full[3 + report.size()], "source.container");
  EXPECT_EQ(full[3 + report.size() + source_columns().size()], "target.name");
  EXPECT_EQ(full[full.size() - 3], "target.reasons");
  // One extra column for the hash and ten for the target, one per verdict key. A new verdict key
  // changes this count.
  EXPECT_EQ(full.size(), plain.size() + 1 + 10);
}

TEST(ReportColumns, RowCellsOfAnAnalysedAndAFailedFile) {
  const auto report = nlohmann::json::parse(R"({"loudness":{"integrated_loudness":-20.5},"version":"1.4.3"})");
  const auto target = nlohmann::json::parse(R"({"name":"ebu","integrated_loudness":-23,"pass":false})");
  const std::vector<std::string> columns = {"file", "duration", "sha256", "loudness.integrated_loudness",
                                            "target.integrated_loudness", "target.pass", "warnings",
                                            "error"};
  TableRow truncated;
  truncated.file = "cut.wav";
  truncated.duration = 2.5;
  truncated.sha256 = "ab12";
  // The row holds pointers to the report and the target, so both must outlive it.
  truncated.report = &report;
  truncated.target = &target;
  truncated.warnings = {"truncated: 1 of 2 frames", "contains 1 NaN or infinite samples"};
  EXPECT_EQ(table_cells(truncated, columns),
            (std::vector<std::string>{"cut.wav", "2.5", "ab12", "-20.5", "-23", "false",
                                      "truncated: 1 of 2 frames;contains 1 NaN or infinite samples",
                                      ""}));
  // Report, target and duration stay unset here; their cells must come out empty while the error
  // still lands in its own column.
  TableRow failed;
  failed.file = "missing.wav";
  failed.error = "no such file";
  EXPECT_EQ(table_cells(failed, columns),
            (std::vector<std::string>{"missing.wav", "", "", "", "", "", "", "no such file"}));
}

TEST(ReportColumns, ChosenColumnsKeepTheirOrder) {
  const auto available = table_columns({/*with_target=*/true, false});
  struct Case {
    std::vector<std::string> wanted;
    std::string error;
  };
  // An empty error means the selection is valid. The selection's own order is kept, and a repeated
  // or unknown name is refused with a message that quotes it.
  const Case cases[] = {
      {{"file", "duration", "loudness.integrated_loudness", "loudness.true_peak",
        "anomaly_info.score.worst_type", "target.pass"}, ""},
      {{"file", "loudnes"}, "unknown column 'loudnes' (the header row of --format csv without --columns lists them)"},
      {{"file", "file"}, "column 'file' is named twice"},
      {{""}, "unknown column '' (the header row of --format csv without --columns lists them)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> chosen;
    // The failure label is the last wanted name, so each case needs at least one.
    EXPECT_EQ(choose_columns(c.wanted, available, chosen), c.error) << c.wanted.back();
    if (c.error.empty()) {
      EXPECT_EQ(chosen, c.wanted);
    }
  }
  std::vector<std::string> chosen;
  // A name that exists but needs a target gets its own message, not the one for unknown columns.
  EXPECT_EQ(choose_columns({"target.pass"}, table_columns({}), chosen),
            "'target.pass' is a column only with a target");
}

}  // namespace
}  // namespace audio_metrics_tool
