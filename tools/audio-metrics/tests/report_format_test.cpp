/*
 * Covers the output forms of a report: single JSON lines, indented JSON and a readable summary
 * table. The JSON lines insert the report's text as it stands and build just the members around
 * it, so its numbers and key order survive. The table instead parses the report and picts its rows
 * from whichever sections are there. A target verdict and warnings are optional additions.
 */
#include "report_format.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(ReportFormat, LinesSpliceTheReportUnchanged) {
  // The long fractions and the exponent would show at once if a number were rounded or printed in
  // another notation.
  const std::string report = R"({"a":0.10000000149011612,"b":-300.0,"c":4.999999873689376e-05})";
  EXPECT_EQ(file_report_line("x \"y\".wav", report),
            "{\"file\":\"x \\\"y\\\".wav\",\"report\":" + report + "}");
  // The lone byte E9 is not valid UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(file_report_line("caf\xE9.wav", report),
            "{\"file\":\"caf\xEF\xBF\xBD.wav\",\"report\":" + report + "}")
      << "a Latin-1 name still gives JSON";
  EXPECT_EQ(interval_report_line("x.wav", 2.5, false, report),
            "{\"file\":\"x.wav\",\"time\":2.5,\"final\":false,\"report\":" + report + "}");
  // Indenting keeps every number's text.
  EXPECT_EQ(indented(report),
            "{\n  \"a\": 0.10000000149011612,\n  \"b\": -300.0,\n  \"c\": 4.999999873689376e-05\n}");
  // Text that cannot be parsed is returned as it came.
  EXPECT_EQ(indented("not json"), "not json");
}

TEST(ReportFormat, SummaryRows) {
  // 75 seconds of frames, which the heading shows as 1:15.000.
  StreamFormat stereo{44100, 2, 44100 * 75};
  StreamFormat mono{8000, 1, 8000};
  struct Case {
    const char* name;
    StreamFormat format;
    const char* report;
    std::vector<std::string> rows;
    // Text that must not appear in the table. The default lets most cases leave it out.
    std::vector<std::string> absent = {};
  };
  // The wording separates kinds of absence: a missing section gives "not measured", null gives
  // "n/a" and a level of -300 gives "none". A cutoff with confidence 0 means no edge was found,
  // unless a centroid of -1 marks the channel as silent. Equal findings for left and right merge
  // into one text, while differing ones are listed per channel. The sample values sit on exact
  // ties, which round to the even digit: -14.25 becomes -14.2 and 0.875 becomes 0.88.
  const Case cases[] = {
      {"stereo with everything", stereo,
       R"({"anomaly_info":{"score":{"worst_score":1.0,"worst_type":"clipping,peak"},"tag":["clipping","peak"]},
           "loudness":{"integrated_loudness":-14.25,"loudness_range":6.5},
           "rms_stats":{"left_total":-18.0,"right_total":-19.5,"peak":-0.25},
           "cutoff_frequency":{"rel_left":16000.0,"rel_left_conf":0.875,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"x  (stereo, 44100 Hz, 1:15.000)\n", "  integrated loudness   -14.2 LUFS\n",
        "  loudness range        6.5 LU\n", "  RMS level             -18.0 dBFS left, -19.5 dBFS right\n",
        "  peak                  -0.2 dBFS\n",
        "  cutoff frequency      16000 Hz (confidence 0.88) left, 15500 Hz (confidence 1.00) right\n",
        "  worst type            clipping,peak (score 1.00)\n", "  tags                  clipping, peak\n"}},
      {"mono, measurements off, nothing found", mono,
       R"({"anomaly_info":{"score":{"worst_score":0.0,"worst_type":""},"tag":[]},"cutoff_frequency":null,
           "rms_stats":{"left_total":-300.0,"peak":null}})",
       {"x  (mono, 8000 Hz, 0:01.000)\n", "  integrated loudness   not measured\n",
        "  RMS level             none\n", "  peak                  n/a\n", "  cutoff frequency      n/a\n",
        "  worst type            none\n", "  tags                  none\n"}},
      {"pure silence has no anomaly_info", mono, R"({"rms_stats":{"left_total":-300.0}})",
       {"  worst type            none (pure digital silence)\n"}},
      {"no integrated loudness, no edge in either channel", stereo,
       R"({"loudness":{"integrated_loudness":-300.0,"loudness_range":0.0},
           "cutoff_frequency":{"rel_left":21000.0,"rel_left_conf":0.0,"rel_right":20000.0,"rel_right_conf":0.0}})",
       {"  integrated loudness   none\n", "  cutoff frequency      no cutoff found (full band)\n"},
       {"loudness range"}},
      {"an edge in one channel, true peak per channel", stereo,
       R"({"loudness":{"integrated_loudness":-20.0,"loudness_range":3.0,"true_peak":-0.5,
                       "true_peak_left":-0.5,"true_peak_right":-1.25},
           "cutoff_frequency":{"rel_left":21000.0,"rel_left_conf":0.0,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"  true peak             -0.5 dBTP left, -1.2 dBTP right\n",
        "  cutoff frequency      no cutoff found (full band) left, 15500 Hz (confidence 1.00) right\n"}},
      {"a silent channel has no band to cut", stereo,
       R"({"cutoff_frequency":{"f_centroid_left":-1.0,"f_centroid_right":5000.0,"rel_left":0.0,
           "rel_left_conf":0.0,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"  cutoff frequency      none (silent) left, 15500 Hz (confidence 1.00) right\n"}},
      {"stereo with rms_stats switched off", stereo,
       R"({"loudness":{"integrated_loudness":-20.0,"loudness_range":3.0}})",
       {"  RMS level             not measured\n", "  peak                  not measured\n"}},
  };
  for (const auto& c : cases) {
    const std::string table = summary_table("x", c.format, c.format.frames, c.report);
    // Rows are searched for one by one, so their order is not checked. The trailing newline in
    // each row makes sure nothing follows the expected text.
    for (const auto& row : c.rows) {
      EXPECT_NE(table.find(row), std::string::npos) << c.name << ": " << row << "in\n" << table;
    }
    for (const auto& row : c.absent) {
      EXPECT_EQ(table.find(row), std::string::npos) << c.name << ": " << row << "in\n" << table;
    }
  }
}

TEST(ReportFormat, SummaryEndsWithTheTargetVerdict) {
  const StreamFormat mono{48000, 1, 48000};
  const char* report = R"({"loudness":{"integrated_loudness":-20.0}})";
  nlohmann::ordered_json pass = {{"name", "podcast"}, {"pass", true}, {"reasons", nlohmann::json::array()}};
  // The leading newline in the search text proves that the verdict starts a row of its own.
  EXPECT_NE(summary_table("x", mono, 48000, report, &pass).find("\n  target podcast        PASS\n"),
            std::string::npos);
  // Each reason of a failure gets its own indented line below the verdict.
  nlohmann::ordered_json fail = {{"name", "ebu"}, {"pass", false}, {"reasons", {"one", "two"}}};
  const std::string table = summary_table("x", mono, 48000, report, &fail);
  EXPECT_NE(table.find("\n  target ebu            FAIL\n    - one\n    - two\n"), std::string::npos)
      << table;
}

TEST(ReportFormat, JsonLinesCarryTargetWarningsAndErrors) {
  // The key b stands before a on purpose: a report that was parsed and written again with sorted
  // keys would swap them.
  const std::string report = R"({"b":1.0,"a":2})";
  const nlohmann::ordered_json target = {{"name", "ebu"}, {"pass", false}};
  // The optional members follow the report, target first and then warnings.
  EXPECT_EQ(file_report_line("x.wav", report, &target, {"truncated: 1 of 2 frames"}),
            R"({"file":"x.wav","report":{"b":1.0,"a":2},"target":{"name":"ebu","pass":false},)"
            R"("warnings":["truncated: 1 of 2 frames"]})");
  // Without a target or warnings their keys are left out entirely, not written as null or an empty
  // list.
  EXPECT_EQ(file_report_line("x.wav", report), R"({"file":"x.wav","report":{"b":1.0,"a":2}})");
  EXPECT_EQ(file_error_line("a\"b.wav", "no such file"),
            R"({"file":"a\"b.wav","error":"no such file"})");
  // Time and the final flag come before the report, and warnings still come last.
  EXPECT_EQ(interval_report_line("x.wav", 1.5, true, report, {"w"}),
            R"({"file":"x.wav","time":1.5,"final":true,"report":{"b":1.0,"a":2},"warnings":["w"]})");
}

}  // namespace
}  // namespace audio_metrics_tool
