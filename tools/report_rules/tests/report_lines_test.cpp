/*
 * Checks the one-line JSON records written per file, per interval and per error, and the duration
 * worked out from an announced frame count. The report arrives as finished text and is placed into
 * the line as it stands, while the names around it are escaped.
 */
#include "report_lines.h"
#include "stream_duration.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(ReportLines, LinesSpliceTheReportUnchanged) {
  // These digits and the exponent form would be at risk if the report were parsed and written
  // again.
  const std::string report = R"({"a":0.10000000149011612,"b":-300.0,"c":4.999999873689376e-05})";
  EXPECT_EQ(file_report_line("x \"y\".wav", report),
            "{\"file\":\"x \\\"y\\\".wav\",\"report\":" + report + "}");
  // A lone E9 byte is not valid UTF-8; it is replaced by U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(file_report_line("caf\xE9.wav", report),
            "{\"file\":\"caf\xEF\xBF\xBD.wav\",\"report\":" + report + "}")
      << "a Latin-1 name still gives JSON";
  EXPECT_EQ(interval_report_line("x.wav", 2.5, false, report),
            "{\"file\":\"x.wav\",\"time\":2.5,\"final\":false,\"report\":" + report + "}");
}

TEST(ReportLines, JsonLinesCarryTargetWarningsAndErrors) {
  // "b" stands before "a" on purpose: a round trip through a key-sorting JSON object would swap
  // them.
  const std::string report = R"({"b":1.0,"a":2})";
  const nlohmann::ordered_json target = {{"name", "ebu"}, {"pass", false}};
  EXPECT_EQ(file_report_line("x.wav", report, &target, {"truncated: 1 of 2 frames"}),
            R"({"file":"x.wav","report":{"b":1.0,"a":2},"target":{"name":"ebu","pass":false},)"
            R"("warnings":["truncated: 1 of 2 frames"]})");
  EXPECT_EQ(file_report_line("x.wav", report), R"({"file":"x.wav","report":{"b":1.0,"a":2}})");
  EXPECT_EQ(file_error_line("a\"b.wav", "no such file"),
            R"({"file":"a\"b.wav","error":"no such file"})");
  EXPECT_EQ(interval_report_line("x.wav", 1.5, true, report, {"w"}),
            R"({"file":"x.wav","time":1.5,"final":true,"report":{"b":1.0,"a":2},"warnings":["w"]})");
}

TEST(StreamDuration, CappedBelowTheLibrarysThirtyTwoBits) {
  EXPECT_EQ(announced_duration(96000, 48000), 2.0);
  // 2^40 frames don't fit in 32 bits, so the result is the frame cap divided by the rate.
  EXPECT_EQ(announced_duration(int64_t{1} << 40, 48000), kMaxDurationFrames / 48000);
}

}  // namespace
}  // namespace audio_metrics_tool
