// The "loudness" section of the report, measured through the facade.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kParamError = NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr int kMaxBlock = 4096;

// |H(1 kHz)|^2 of the BS.1770 K-weighting at 48 kHz.
double k_weighting_power_gain_at_1k() {
  // z1 stands for a delay of one sample at 1 kHz, so each section below is the frequency response
  // of a second-order filter at that one frequency.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * 1000.0 / 48000.0);
  auto section = [&](double b0, double b1, double b2, double a1, double a2) {
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  };
  // The two sections run in series, so their responses multiply. std::norm gives the squared
  // magnitude, which is a power gain and goes into 10 log10 as it is. The second section has
  // numerator 1 - 2 + 1 = 0 at 0 Hz, so it removes any constant offset.
  return std::norm(section(1.53512485958697, -2.69169618940638, 1.19839281085285,
                           -1.69065929318241, 0.73248077421585) *
                   section(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621));
}

// BS.1770 loudness of a 1 kHz sine of peak `amplitude` in both channels.
double stereo_tone_loudness(double amplitude) {
  // A sine of peak A has a mean square of A * A / 2, and the two channels add up. For A = 0.1 that
  // is 2 * 0.01 / 2 = 0.01, or -20 dB; the filter's gain at 1 kHz nearly cancels the -0.691.
  return -0.691 + 10.0 * std::log10(2.0 * amplitude * amplitude / 2.0 * k_weighting_power_gain_at_1k());
}

// Gives each test its own prepared engine and a sample counter, so a test can feed several
// stretches of tone and read the section at any point between them.
class LoudnessSection : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on an engine that is not prepared.
    ASSERT_EQ(engine_.init(), kOk);
    ASSERT_EQ(engine_.prepare(make_config(kRate, 2, kMaxBlock)), kOk);
  }

  // Interleaved stereo, both channels amplitude(t) * sin(2 pi 1 kHz t).
  void feed_tone(double seconds, const std::function<double(double)>& amplitude) {
    const long total = static_cast<long>(seconds * kRate);
    std::vector<float> frames(2 * kMaxBlock);
    for (long start = 0; start < total; start += kMaxBlock) {
      // The last block holds what is left: 5 s are 240000 frames, which make 58 full blocks and
      // one of 2432. No block exceeds the size given to prepare.
      const int count = static_cast<int>(std::min<long>(kMaxBlock, total - start));
      for (int i = 0; i < count; ++i) {
        // Time comes from position_, not from start, so the phase runs on without a jump when a
        // test calls this twice.
        const double t = static_cast<double>(position_ + i) / kRate;
        const float value = static_cast<float>(amplitude(t) * std::sin(2.0 * kPi * 1000.0 * t));
        frames[2 * i] = value;
        frames[2 * i + 1] = value;
      }
      // A fatal failure here leaves only this helper; the calling test goes on to its own checks.
      ASSERT_EQ(engine_.process(frames.data(), count, 2), kOk);
      position_ += count;
    }
  }

  nlohmann::json section() {
    const nlohmann::json report = nlohmann::json::parse(engine_.get_result());
    EXPECT_TRUE(report.contains("loudness"));
    // A report without the section yields an empty object, so expect_section then fails on the
    // member count instead of on an exception.
    return report.value("loudness", nlohmann::json::object());
  }

  RadizIzedevuDaza engine_;
  long position_ = 0;
};

void expect_section(const nlohmann::json& actual, const nlohmann::json& expected,
                    const std::string& label) {
  // The count catches extra members and the loop catches absent ones. With seven expected keys the
  // two together require exactly that set.
  EXPECT_EQ(actual.size(), 7u) << label << ": " << actual.dump();
  for (const auto& item : expected.items()) {
    // Must be fatal: operator[] on a const json object has no defined result for an absent key.
    ASSERT_TRUE(actual.contains(item.key())) << label << ": " << item.key();
    EXPECT_EQ(actual[item.key()].get<double>(), item.value().get<double>())
        << label << ": " << item.key();
  }
}

// The section before any sample: -300 for every level that does not exist.
nlohmann::json loudness_placeholders() {
  return {{"delta_loudness", 0.0},       {"integrated_loudness", -300.0},
          {"loudness_range", 0.0},       {"lra_end", -300.0},
          {"lra_start", -300.0},         {"max_mom_loud", -300.0},
          {"max_short_term_loud", -300.0}};
}

TEST_F(LoudnessSection, BeforeAnySampleHoldsThePlaceholders) {
  expect_section(section(), loudness_placeholders(), "fresh");
}

TEST_F(LoudnessSection, DigitalSilence) {
  feed_tone(5.0, [](double) { return 0.0; });
  ASSERT_EQ(engine_.process_tail(), kOk);
  // The maxima read -120 once zeros have been measured, while the integrated loudness stays at
  // -300 because no block passes the gate. The delta is their difference: -120 - (-300) = 180.
  expect_section(section(),
                 {{"delta_loudness", 180.0},
                  {"integrated_loudness", -300.0},
                  {"loudness_range", 0.0},
                  {"lra_end", -300.0},
                  {"lra_start", -300.0},
                  {"max_mom_loud", -120.0},
                  {"max_short_term_loud", -120.0}},
                 "5 s of zeros");
}

TEST_F(LoudnessSection, SteadyToneReadsItsBs1770Loudness) {
  // -20 dBFS in both channels: about -20 LUFS (-3.01 for one full-scale
  // channel, +3.01 for the second channel, -20 for the level).
  const double expected = stereo_tone_loudness(0.1);
  // Checks the helper's own formula first, so that an error in the reference value is not mistaken
  // for one in the engine.
  ASSERT_NEAR(expected, -20.0, 0.01);
  feed_tone(40.0, [](double) { return 0.1; });
  const nlohmann::json loudness = section();
  EXPECT_NEAR(loudness["max_mom_loud"].get<double>(), expected, 0.005);
  EXPECT_NEAR(loudness["max_short_term_loud"].get<double>(), expected, 0.005);
  // Bin values of 0.1 LU and three zero-padded blocks at the start.
  EXPECT_NEAR(loudness["integrated_loudness"].get<double>(), expected, 0.06);
  EXPECT_NEAR(loudness["delta_loudness"].get<double>(), 0.0, 0.06);
  EXPECT_EQ(loudness["loudness_range"].get<double>(), 0.0);
  // Held to the round -20.0 with room just for rounding, unlike the maxima above, which are
  // compared with the computed loudness.
  EXPECT_NEAR(loudness["lra_end"].get<double>(), -20.0, 1e-5);
}

TEST_F(LoudnessSection, LoudAfterQuietGivesPositiveDelta) {
  // 10 s at -26 dBFS, then 10 s at -20 dBFS: both halves pass the relative
  // gate, so the integrated loudness lies between them.
  feed_tone(20.0, [](double t) { return t < 10.0 ? 0.05 : 0.1; });
  const nlohmann::json loudness = section();
  // The quiet half has a quarter of the loud half's power, so the mean is (0.25 + 1) / 2 = 0.625
  // of it, about 2 dB lower. The loudest 3 s lie in the loud half, which puts the delta near 2.
  EXPECT_GT(loudness["delta_loudness"].get<double>(), 1.5);
  EXPECT_LT(loudness["delta_loudness"].get<double>(), 3.5);
  // The low end of the range has to come from the quiet half at about -26, not from the average of
  // both halves.
  EXPECT_LT(loudness["lra_start"].get<double>(), -24.0);
  EXPECT_NEAR(loudness["lra_end"].get<double>(), -20.0, 1e-5);
}

TEST_F(LoudnessSection, DeltaAndRangeAreSinglePrecisionDifferences) {
  // A ramp every 5 s: whole 3 s windows differ from each other.
  feed_tone(12.0, [](double t) { return 0.02 + 0.3 * std::fmod(t, 5.0) / 5.0; });
  const nlohmann::json loudness = section();
  // Read as float so that the subtractions below round as single precision does; differences taken
  // in double could end in other low bits and fail the exact comparison.
  const float max_short_term = loudness["max_short_term_loud"].get<float>();
  const float integrated = loudness["integrated_loudness"].get<float>();
  const float lra_end = loudness["lra_end"].get<float>();
  const float lra_start = loudness["lra_start"].get<float>();
  for (const char* key : {"delta_loudness", "integrated_loudness", "loudness_range", "lra_end",
                          "lra_start", "max_mom_loud", "max_short_term_loud"}) {
    const double value = loudness[key].get<double>();
    // A double survives the trip through float unchanged only if it already was a single-precision
    // value.
    EXPECT_EQ(static_cast<double>(static_cast<float>(value)), value) << key << " is a float";
  }
  EXPECT_EQ(loudness["delta_loudness"].get<double>(), static_cast<double>(max_short_term - integrated));
  EXPECT_EQ(loudness["loudness_range"].get<double>(), static_cast<double>(lra_end - lra_start));
  // Without a real range the equality above could hold as a plain 0 - 0.
  EXPECT_GT(lra_end - lra_start, 0.0f);
}

TEST_F(LoudnessSection, ResetStartsTheMeasurementOver) {
  feed_tone(5.0, [](double) { return 0.1; });
  // No second prepare follows: the engine must still report a full section after the reset, with
  // nothing left of the 5 s.
  ASSERT_EQ(engine_.reset(), kOk);
  expect_section(section(), loudness_placeholders(), "after reset");
}

// The report text of a tone of `seconds` at -20 LUFS, with extra
// "alg_param" members.
std::string tone_report(double seconds, const nlohmann::json& alg) {
  // Uses its own engine, since the fixture's configuration is fixed in SetUp and these tests vary
  // it.
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  EXPECT_EQ(engine.prepare(make_config(kRate, 2, kMaxBlock, alg)), kOk);
  const long total = static_cast<long>(seconds * kRate);
  std::vector<float> frames(2 * static_cast<size_t>(total));
  for (long i = 0; i < total; ++i) {
    const float value = static_cast<float>(0.1 * std::sin(2.0 * kPi * 1000.0 * i / kRate));
    frames[2 * i] = frames[2 * i + 1] = value;
  }
  for (long start = 0; start < total; start += kMaxBlock) {
    EXPECT_EQ(engine.process(frames.data() + 2 * start,
                             static_cast<int>(std::min<long>(kMaxBlock, total - start)), 2),
              kOk);
  }
  EXPECT_EQ(engine.process_tail(), kOk);
  return engine.get_result();
}

nlohmann::json loudness_of(const std::string& report) {
  // at() throws when the section is absent, which fails the calling test.
  return nlohmann::json::parse(report).at("loudness");
}

TEST(LoudnessOptions, AWrongTypeIsRefused) {
  for (const char* key : {"zero_padded_gating", "current_loudness"}) {
    for (const nlohmann::json& value :
         {nlohmann::json(1), nlohmann::json("true"), nlohmann::json(nullptr)}) {
      SCOPED_TRACE(std::string(key) + " " + value.dump());
      // Has to exist before prepare, or the messages checked below would not be caught.
      aml_test::StderrCapture log;
      RadizIzedevuDaza engine;
      ASSERT_EQ(engine.init(), kOk);
      EXPECT_EQ(engine.prepare(make_config(kRate, 2, kMaxBlock, {{key, value}})), kParamError);
      const std::string lines = log.take();
      EXPECT_NE(lines.find(std::string("param ") + key + " has a wrong type"), std::string::npos)
          << lines;
      EXPECT_NE(lines.find("algorithm_config_parse error"), std::string::npos) << lines;
    }
  }
}

TEST(LoudnessOptions, FalseIsTheDefault) {
  for (const char* key : {"zero_padded_gating", "current_loudness"}) {
    // Compares the whole report text, so the option may not alter other sections either. The 3.5 s
    // are enough for whole 3 s windows.
    EXPECT_EQ(tone_report(3.5, {{key, false}}), tone_report(3.5, nlohmann::json::object()))
        << key;
  }
}

// A 1 s clip: whole-window gating gives the tone's loudness and no range;
// zero-padded gating counts the padded windows, as earlier versions did.
TEST(LoudnessOptions, ZeroPaddedGatingCountsThePaddedWindows) {
  const double expected = stereo_tone_loudness(0.1);
  const nlohmann::json whole = loudness_of(tone_report(1.0, nlohmann::json::object()));
  EXPECT_NEAR(whole["integrated_loudness"].get<double>(), expected, 0.05);
  // A 1 s clip holds no whole 3 s window, so the range has no values to work on, while whole 0.4 s
  // windows exist for the integrated loudness.
  EXPECT_EQ(whole["lra_start"].get<double>(), -300.0);
  EXPECT_EQ(whole["lra_end"].get<double>(), -300.0);
  EXPECT_EQ(whole["loudness_range"].get<double>(), 0.0);

  nlohmann::json padded = loudness_of(tone_report(1.0, {{"zero_padded_gating", true}}));
  // With a step of 0.1 s, the first three windows are 1/4, 1/2 and 3/4 full and the other seven
  // whole: 8.5 / 10 of the power, about 0.7 dB lower.
  EXPECT_LT(padded["integrated_loudness"].get<double>(), expected - 0.3);
  EXPECT_GT(padded["loudness_range"].get<double>(), 5.0);
  // The meter's own values do not depend on the gating.
  for (const char* key : {"max_mom_loud", "max_short_term_loud"}) {
    EXPECT_EQ(padded[key], whole[key]) << key;
  }
}

// The meter's values at the last completed step: the momentary window is
// whole after 0.4 s, the short-term window after 3 s (zero-padded before).
TEST(LoudnessOptions, CurrentLoudnessAddsTheLastStepsValues) {
  const double expected = stereo_tone_loudness(0.1);
  struct Case {
    double seconds;
    double momentary, short_term;
  };
  // After 1 s the 3 s window holds 10 of its 30 steps, so its mean power is a third: about 4.8 dB
  // below the tone. After 5 s both windows are full.
  for (const Case& c : {Case{1.0, expected, expected + 10.0 * std::log10(10.0 / 30.0)},
                        Case{5.0, expected, expected}}) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s");
    const std::string plain = tone_report(c.seconds, nlohmann::json::object());
    nlohmann::json with = nlohmann::json::parse(tone_report(c.seconds, {{"current_loudness", true}}));
    // A reference into `with`, so the erasures below also change the document that is compared at
    // the end.
    nlohmann::json& loudness = with.at("loudness");
    EXPECT_NEAR(loudness.at("momentary_loudness").get<double>(), c.momentary, 0.005);
    EXPECT_NEAR(loudness.at("short_term_loudness").get<double>(), c.short_term, 0.005);
    // The two keys and nothing else.
    EXPECT_EQ(loudness.erase("momentary_loudness"), 1u);
    // erase returns the number of members removed, so 1 also confirms that the key was there.
    EXPECT_EQ(loudness.erase("short_term_loudness"), 1u);
    EXPECT_EQ(with, nlohmann::json::parse(plain));
  }

  // Before any sample.
  RadizIzedevuDaza fresh;
  ASSERT_EQ(fresh.init(), kOk);
  ASSERT_EQ(fresh.prepare(make_config(kRate, 2, kMaxBlock, {{"current_loudness", true}})), kOk);
  const nlohmann::json nothing = loudness_of(fresh.get_result());
  EXPECT_EQ(nothing.at("momentary_loudness").get<double>(), -300.0);
  EXPECT_EQ(nothing.at("short_term_loudness").get<double>(), -300.0);
}

}  // namespace
