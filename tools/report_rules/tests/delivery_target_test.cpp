/*
 * Checks how a loudness target is read from text and how a measured report is judged against it.
 * parse_delivery_target fills a target and returns an error string, empty on success;
 * target_verdict then takes a parsed or preset target, a report and a length, and returns JSON
 * with the pass flag, the gains and the reasons. The first two tests walk tables of cases. The
 * last one pins the number format and the equivalence of the two ways to give a length.
 */
#include "delivery_target.h"

#include <gtest/gtest.h>

namespace audio_metrics_tool {
namespace {

TEST(DeliveryTarget, PresetsAndCustomTargets) {
  struct Case {
    const char* text;
    double loudness, tolerance, max_true_peak;
  };
  // The fields are loudness, tolerance and peak limit, split by colons. Trailing ones may be left
  // out, which gives a tolerance of 1 and a limit of -1, but an empty middle field as in "-20::-2"
  // is an error. Preset names are case-sensitive, so "EBU" is rejected.
  const Case cases[] = {
      {"ebu", -23, 0.5, -1},       {"atsc", -24, 2, -2},    {"streaming", -14, 1, -1},
      {"podcast", -16, 1, -1},     {"-18", -18, 1, -1},     {"-18:0.25", -18, 0.25, -1},
      {"-20:2:-1.5", -20, 2, -1.5}, {"-20::-2", 0, 0, 0},   {"EBU", 0, 0, 0},
  };
  for (const auto& c : cases) {
    DeliveryTarget target;
    const std::string error = parse_delivery_target(c.text, target);
    // A loudness of 0 marks a case that must fail to parse, so a real target of 0 can't be tested
    // in this table.
    if (c.loudness == 0) {
      EXPECT_NE(error, "") << c.text;
      continue;
    }
    ASSERT_EQ(error, "") << c.text;
    EXPECT_EQ(target.name, c.text);
    EXPECT_EQ(target.integrated_loudness, c.loudness) << c.text;
    EXPECT_EQ(target.tolerance, c.tolerance) << c.text;
    EXPECT_EQ(target.max_true_peak, c.max_true_peak) << c.text;
  }
}

nlohmann::json loudness_report(const char* loudness) {
  return nlohmann::json::parse(std::string(R"({"loudness":)") + loudness + "}");
}

TEST(DeliveryTarget, Verdicts) {
  // The expected figures below hold for -23, tolerance 0.5 and peak limit -1, so this relies on
  // "ebu" being the first preset; the name check in the loop catches a reordering.
  const DeliveryTarget ebu = delivery_target_presets()[0];
  const int rate = 48000;
  struct Case {
    const char* name;
    const char* loudness;
    int64_t frames;
    bool pass;
    std::vector<std::string> reasons;
    // JSON values rather than doubles, so that a case can expect null where no gain can be given.
    nlohmann::ordered_json gain, peak_limited_gain;
  };
  // Both limits are inclusive: -22.5 is exactly 0.5 above -23 and passes. The plain gain is target
  // minus measured, and the limited one is also held to the room under the peak limit: -30 needs 7
  // dB, but a peak of -4 leaves only 3 before -1. A block is 48000 * 4 / 10 = 19200 frames, so
  // 19199 is too short.
  const Case cases[] = {
      {"inside the tolerance", R"({"integrated_loudness":-23.25,"true_peak":-3.0})", rate, true,
       {}, 0.25, 0.25},
      {"on the tolerance's edge", R"({"integrated_loudness":-22.5,"true_peak":-1.0})", rate, true,
       {}, -0.5, -0.5},
      {"too loud", R"({"integrated_loudness":-18.2,"true_peak":-2.0})", rate, false,
       {"integrated loudness -18.2 LUFS is 4.8 LU above -23 \u00B10.5"}, -23 - -18.2, -23 - -18.2},
      {"too quiet, gain capped by the true peak",
       R"({"integrated_loudness":-30.0,"true_peak":-4.0})", rate, false,
       {"integrated loudness -30.0 LUFS is 7.0 LU below -23 \u00B10.5"}, 7.0, 3.0},
      {"true peak over the limit", R"({"integrated_loudness":-23.0,"true_peak":-0.25})", rate,
       false, {"true peak -0.2 dBTP is 0.8 dB above -1 dBTP"}, 0.0, -0.75},
      {"silent", R"({"integrated_loudness":-300.0,"true_peak":-300.0})", rate, false,
       {"no integrated loudness (silent or below the gates)"}, nullptr, nullptr},
      {"shorter than a gating block", R"({"integrated_loudness":-23.0,"true_peak":-3.0})",
       rate * 4 / 10 - 1, false, {"shorter than one 400 ms gating block"}, 0.0, 0.0},
      // As the library reports such a file: no integrated loudness. The
      // length is the reason, not the missing loudness, and no gain is
      // worked out from nothing.
      {"shorter than a gating block, no loudness",
       R"({"integrated_loudness":-300.0,"true_peak":-3.0})", rate * 4 / 10 - 1, false,
       {"shorter than one 400 ms gating block"}, nullptr, nullptr},
      {"exactly one gating block", R"({"integrated_loudness":-23.0,"true_peak":-3.0})",
       rate * 4 / 10, true, {}, 0.0, 0.0},
      {"no true peak in the report", R"({"integrated_loudness":-23.0})", rate, false,
       {"no true peak measured"}, 0.0, nullptr},
  };
  for (const auto& c : cases) {
    const auto verdict = target_verdict(ebu, loudness_report(c.loudness), c.frames, rate);
    std::vector<std::string> keys;
    for (const auto& [key, value] : verdict.items()) keys.push_back(key);
    // Key order is part of the contract, so the whole list is compared in sequence and not just
    // looked up.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "integrated_loudness", "tolerance",
                                              "max_true_peak", "pass", "measured_loudness",
                                              "measured_true_peak", "gain_db",
                                              "gain_db_peak_limited", "reasons"}))
        << c.name;
    EXPECT_EQ(verdict["name"], "ebu");
    EXPECT_EQ(verdict["pass"], c.pass) << c.name;
    EXPECT_EQ(verdict["reasons"], c.reasons) << c.name;
    // The comparison is exact, which is why the table writes -23 - -18.2 and not -4.8: the
    // expected value then carries the same floating-point rounding.
    EXPECT_EQ(verdict["gain_db"], c.gain) << c.name;
    EXPECT_EQ(verdict["gain_db_peak_limited"], c.peak_limited_gain) << c.name;
  }
}

// The target's own figures in the verdict read as people write them, so
// that the JSON and a table's cells show -23, not -23.0; a length given in
// seconds (the Python package's) decides like frames and a rate.
TEST(DeliveryTarget, VerdictsWriteTheTargetsDigitsAndTakeSeconds) {
  DeliveryTarget custom;
  ASSERT_EQ(parse_delivery_target("-18.5:2", custom), "");
  const std::string text = target_verdict(custom, {}, 1.0).dump();
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the verdict open.
  EXPECT_EQ(text.rfind(R"({"name":"-18.5:2","integrated_loudness":-18.5,"tolerance":2,"max_true_peak":-1,)", 0),
            0u)
      << text;
  const auto report = nlohmann::json::parse(R"({"loudness":{"integrated_loudness":-23.0,"true_peak":-3.0}})");
  const DeliveryTarget ebu = delivery_target_presets().front();
  // 0.4 s at 48000 Hz is 19200 frames, exactly one block, so both forms must agree in full.
  EXPECT_EQ(target_verdict(ebu, report, 0.4), target_verdict(ebu, report, 19200, 48000));
  EXPECT_EQ(target_verdict(ebu, report, 0.3999)["pass"], false);
  EXPECT_EQ(target_verdict(ebu, report, std::nullopt)["pass"], true) << "no length, no length check";
  EXPECT_EQ(verdict_keys().front(), "name");
  EXPECT_EQ(verdict_keys().back(), "reasons");
}

}  // namespace
}  // namespace audio_metrics_tool
