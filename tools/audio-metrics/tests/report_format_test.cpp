/*
 * Pins down the text that indented() and summary_table() make from a JSON report. The reports are
 * literals, so no audio is read: a StreamFormat supplies rate, channels and length, and the JSON
 * supplies the measurements. summary_table() is checked first over a list of cases without a
 * target verdict, then with the verdict object as its optional last argument. The column spacing
 * is part of the expected strings, so a changed label width breaks these tests as surely as a
 * changed value.
 */
#include "report_format.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(ReportFormat, IndentingKeepsEveryNumbersText) {
  // The first and last numbers are floats widened to double: 0.1f becomes 0.10000000149011612.
  // Rounding to float precision while indenting would shorten them, and -300.0 must keep its ".0".
  const std::string report = R"({"a":0.10000000149011612,"b":-300.0,"c":4.999999873689376e-05})";
  EXPECT_EQ(indented(report),
            "{\n  \"a\": 0.10000000149011612,\n  \"b\": -300.0,\n  \"c\": 4.999999873689376e-05\n}");
  // Text that does not parse as JSON comes back unchanged instead of raising an error.
  EXPECT_EQ(indented("not json"), "not json");
}

TEST(ReportFormat, SummaryRows) {
  // 44100 * 75 frames at 44100 Hz last 75 s, which the heading shows as 1:15.000.
  StreamFormat stereo{44100, 2, 44100 * 75};
  StreamFormat mono{8000, 1, 8000};
  // 96000 / 48000 = 2 s: long enough for an integrated loudness (0.4 s), too short for a loudness
  // range (3 s).
  StreamFormat two_seconds{48000, 2, 96000};
  StreamFormat blip{48000, 1, 14400};  // 300 ms
  struct Case {
    const char* name;
    StreamFormat format;
    const char* report;
    // Each row ends in a newline, so a match also proves that nothing follows the value. The order
    // of the rows is not checked.
    std::vector<std::string> rows;
    // Texts that must not appear anywhere in the table; the default lets a case leave them out.
    std::vector<std::string> absent = {};
  };
  // The wording keeps two situations apart: a missing key usually reads "not measured", while a
  // null, a level of -300.0 or an empty list reads "none". Missing keys have two exceptions: the
  // phase row of a mono stream says "none (mono)", and a report without anomaly_info means pure
  // digital silence. Several values lie exactly halfway between two roundings and are expected to
  // go to the even digit: -14.25 gives -14.2 and 0.875 gives 0.88. The clipping rate is a fraction
  // shown in percent, so 0.0012 gives 0.12 %.
  const Case cases[] = {
      {"stereo with everything", stereo,
       R"({"anomaly_info":{"score":{"worst_score":1.0,"worst_type":"clipping,peak"},"tag":["clipping","peak"]},
           "clipping":{"rate":0.0012},
           "loudness":{"integrated_loudness":-14.25,"loudness_range":6.5,"lra_start":-20.0,"lra_end":-13.5},
           "phase_check":{"has_phase_issue":false,"rms_downmix_diff":-0.375},
           "rms_stats":{"left_total":-18.0,"right_total":-19.5,"peak":-0.25},
           "cutoff_frequency":{"rel_left":16000.0,"rel_left_conf":0.875,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"x  (stereo, 44100 Hz, 1:15.000)\n", "  integrated loudness   -14.2 LUFS\n",
        "  loudness range        6.5 LU\n", "  RMS level             -18.0 dBFS left, -19.5 dBFS right\n",
        "  peak                  -0.2 dBFS\n",
        "  cutoff frequency      16000 Hz (confidence 0.88) left, 15500 Hz (confidence 1.00) right\n",
        "  clipping              0.12 % of samples in clipped runs\n",
        "  phase                 down-mix -0.4 dB (no phase problem)\n",
        "  worst type            clipping,peak (score 1.00)\n", "  tags                  clipping, peak\n"}},
      {"mono, measurements off, nothing found: one word for no value", mono,
       R"({"anomaly_info":{"score":{"worst_score":0.0,"worst_type":""},"tag":[]},"cutoff_frequency":null,
           "clipping":{"rate":0.0},"rms_stats":{"left_total":-300.0,"peak":null}})",
       {"x  (mono, 8000 Hz, 0:01.000)\n", "  integrated loudness   not measured\n",
        "  loudness range        not measured\n", "  RMS level             none\n",
        "  peak                  none\n", "  cutoff frequency      none\n",
        "  clipping              no clipped runs\n", "  phase                 none (mono)\n",
        "  worst type            none\n", "  tags                  none\n"},
       {"n/a"}},
      {"pure silence has no anomaly_info", mono, R"({"rms_stats":{"left_total":-300.0}})",
       {"  worst type            none (pure digital silence)\n", "  clipping              not measured\n"}},
      {"no integrated loudness in a long file, no edge in either channel", stereo,
       R"({"loudness":{"integrated_loudness":-300.0,"loudness_range":0.0,"lra_start":-300.0,"lra_end":-300.0},
           "cutoff_frequency":{"rel_left":21000.0,"rel_left_conf":0.0,"rel_right":20000.0,"rel_right_conf":0.0}})",
       {"  integrated loudness   none (silent or below the gates)\n", "  loudness range        none\n",
        "  cutoff frequency      no cutoff found above 5 kHz\n"}},
      {"shorter than 3 s: no range", two_seconds,
       R"({"loudness":{"integrated_loudness":-20.0,"loudness_range":0.0,"lra_start":-300.0,"lra_end":-300.0}})",
       {"  integrated loudness   -20.0 LUFS\n", "  loudness range        none (shorter than 3 s)\n"},
       {"range        0.0"}},
      {"shorter than 400 ms: no loudness at all", blip,
       R"({"loudness":{"integrated_loudness":-300.0,"loudness_range":0.0,"lra_start":-300.0,"lra_end":-300.0}})",
       {"  integrated loudness   none (shorter than 0.4 s)\n", "  loudness range        none (shorter than 3 s)\n"}},
      {"an edge in one channel, true peak per channel, a phase problem", stereo,
       R"({"loudness":{"integrated_loudness":-20.0,"loudness_range":3.0,"lra_start":-22.0,"lra_end":-19.0,
                       "true_peak":-0.5,"true_peak_left":-0.5,"true_peak_right":-1.25},
           "phase_check":{"has_phase_issue":true,"rms_downmix_diff":-12.0},
           "cutoff_frequency":{"rel_left":21000.0,"rel_left_conf":0.0,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"  true peak             -0.5 dBTP left, -1.2 dBTP right\n",
        "  cutoff frequency      no cutoff found above 5 kHz left, 15500 Hz (confidence 1.00) right\n",
        "  phase                 down-mix -12.0 dB (phase problem)\n"}},
      {"a silent channel has no band to cut", stereo,
       R"({"cutoff_frequency":{"f_centroid_left":-1.0,"f_centroid_right":5000.0,"rel_left":0.0,
           "rel_left_conf":0.0,"rel_right":15500.0,"rel_right_conf":1.0}})",
       {"  cutoff frequency      none (silent) left, 15500 Hz (confidence 1.00) right\n",
        "  phase                 not measured\n"}},
      {"stereo with rms_stats switched off", stereo,
       R"({"loudness":{"integrated_loudness":-20.0,"loudness_range":3.0,"lra_start":-22.0,"lra_end":-19.0}})",
       {"  RMS level             not measured\n", "  peak                  not measured\n"}},
  };
  // EXPECT rather than ASSERT lets the remaining rows and cases run after a mismatch; the message
  // carries the case's name and the whole table.
  for (const auto& c : cases) {
    const std::string table = summary_table("x", c.format, c.format.frames, c.report);
    for (const auto& row : c.rows) {
      EXPECT_NE(table.find(row), std::string::npos) << c.name << ": " << row << "in\n" << table;
    }
    for (const auto& row : c.absent) {
      EXPECT_EQ(table.find(row), std::string::npos) << c.name << ": " << row << "in\n" << table;
    }
  }
}

// Unlike the rows above, the verdict's lines are matched as one string, so their order and
// adjacency count. The leading newline ties the match to the start of a line.
TEST(ReportFormat, SummaryEndsWithTheTargetVerdict) {
  const StreamFormat mono{48000, 1, 48000};
  const char* report = R"({"loudness":{"integrated_loudness":-20.0}})";
  // The empty list needs an explicit array(), since empty braces would not make a JSON array. With
  // no reasons, the gain must follow directly after PASS.
  nlohmann::ordered_json pass = {{"name", "podcast"}, {"pass", true}, {"reasons", nlohmann::json::array()},
                                 {"gain_db", 4.0}, {"gain_db_peak_limited", 2.25}};
  const std::string passed = summary_table("x", mono, 48000, report, &pass);
  EXPECT_NE(passed.find("\n  target podcast        PASS\n  gain to target        +4.0 dB\n"
                        "  peak-limited gain     +2.2 dB\n"),
            std::string::npos)
      << passed;
  // A flat list of two strings becomes a JSON array, each printed as its own line below FAIL. The
  // null gain must read "none", not a number.
  nlohmann::ordered_json fail = {{"name", "ebu"}, {"pass", false}, {"reasons", {"one", "two"}},
                                 {"gain_db", -3.0}, {"gain_db_peak_limited", nullptr}};
  const std::string table = summary_table("x", mono, 48000, report, &fail);
  EXPECT_NE(table.find("\n  target ebu            FAIL\n    - one\n    - two\n"
                       "  gain to target        -3.0 dB\n  peak-limited gain     none\n"),
            std::string::npos)
      << table;
}

}  // namespace
}  // namespace audio_metrics_tool
