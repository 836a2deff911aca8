/*
 * Pins the exact text of the serialized report, including key order and float notation.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

using nlohmann::json;

TEST(Report, FrameIsSortedAndCompact) {
  json report = json::object();
  add_report_frame(report, 2, 48000);
  // Added last but expected first in the text, since keys are sorted.
  report["anomaly_info"] = json::object();
  EXPECT_EQ(serialize_report(report),
            R"({"anomaly_info":{},"audio_params":{"num_channel":2,"sample_rate":48000},)"
            R"("version":"1.4.3"})");
}

// A float becomes a double first and is then written with the fewest digits that read back as that
// double, so 0.1f shows its rounding error. Values that are not finite become null.
TEST(Report, FloatsAreWidenedAndWrittenShortest) {
  struct Case {
    float value;
    const char* text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.1f, "0.10000000149011612"},
      {-300.0f, "-300.0"},
      {5e-5f, "4.999999873689376e-05"},
      {0.0f, "0.0"},
      {1e15f, "999999986991104.0"},
      {1e16f, "1.0000000272564224e+16"},
      {-6.0206f, "-6.020599842071533"},
      {std::nanf(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const Case& c : cases) {
    json report;
    report["x"] = c.value;
    EXPECT_EQ(serialize_report(report), std::string(R"({"x":)") + c.text + "}") << c.text;
  }
}

}  // namespace
}  // namespace RadizIzedevuDaza
}  // namespace NORVA
