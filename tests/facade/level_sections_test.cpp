// The "rms_stats", "clipping" and "phase_check" sections of the report.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using aml_test::StderrCapture;
using aml_test::StdoutCapture;
using nlohmann::json;

// The tests feed synthetic signals with known levels through a Session and compare the parsed
// report with values worked out by hand. Session hides the init and prepare calls, splits a signal
// into blocks and ends each stream with process_tail, so a test only supplies a function of
// channel and frame index. The expected decibel constants below are shared by the tests. The floor
// of the phase check depends on whether the engine has been reset, so a test must pick the
// constant that fits its engine.
constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kRate = 44100;
constexpr int kMaxBlock = 4096;
const double kPi = std::acos(-1.0);
// About -6.02 dB, the level of a constant 0.5.
const double kHalfDb = 20 * std::log10(0.5);
// About -3.01 dB, the RMS level of a sine with amplitude 1.
const double kSineDb = 20 * std::log10(std::sqrt(0.5));
// Level of a silent phase-check input: 20 log10 of the log floor, 2^-23
// before the first reset and 1e-15 after it.
const double kFreshFloorDb = 20 * std::log10(1.1920929e-07);
constexpr double kResetFloorDb = -300;

using Signal = std::function<float(int, int)>;

// One prepared engine at 44.1 kHz with every measurement on.
class Session {
 public:
  // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
  // does not allow.
  explicit Session(int channels) : channels_(channels) {
    EXPECT_EQ(engine_.init(), kOk);
    EXPECT_EQ(engine_.prepare(make_config(kRate, channels, kMaxBlock)), kOk);
  }

  // `frames` frames, interleaved, in calls of at most kMaxBlock frames,
  // then the tail.
  void stream(int frames, const Signal& signal) {
    std::vector<float> data(static_cast<size_t>(kMaxBlock) * channels_);
    // For 12388 frames the calls carry 4096, 4096, 4096 and 100 frames. The frame index passed to
    // the signal starts again at 0 with each stream call.
    for (int start = 0; start < frames; start += kMaxBlock) {
      const int n = std::min(kMaxBlock, frames - start);
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels_; ++c) data[i * channels_ + c] = signal(c, start + i);
      }
      EXPECT_EQ(engine_.process(data.data(), n, channels_), kOk);
    }
    EXPECT_EQ(engine_.process_tail(), kOk);
  }

  json report() {
    const std::string text = engine_.get_result();
    EXPECT_FALSE(text.empty());
    return json::parse(text);
  }

  int reset() { return engine_.reset(); }

 private:
  RadizIzedevuDaza engine_;
  int channels_;
};

// At 44.1 kHz one period is 441 samples, so a stream of kRate frames holds exactly 100 periods and
// its RMS is not skewed by a partial one. One quarter turn makes the sine a cosine.
float sine(int t, int quarter_turns) {
  return static_cast<float>(std::sin(2 * kPi * 100.0 * t / kRate + quarter_turns * kPi / 2));
}

// The names come out in alphabetical order, the iteration order of the default json object, so
// expected lists must be sorted too.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

TEST(LevelSections, MonoStream) {
  Session session(1);
  session.stream(3 * kMaxBlock + 100, [](int, int) { return 0.5f; });
  const json r = session.report();
  EXPECT_FALSE(r.contains("phase_check"));

  const json& rms = r.at("rms_stats");
  EXPECT_EQ(keys(rms), (std::vector<std::string>{
                           "background_noise_left", "dc_offset_left", "dynamic_range_left",
                           "estimated_snr_left", "left_right_diff", "left_total", "minimum",
                           "normed_std_left", "peak", "std_left"}));
  EXPECT_NEAR(rms.at("left_total").get<double>(), kHalfDb, 1e-4);
  EXPECT_NEAR(rms.at("peak").get<double>(), kHalfDb, 1e-4);
  // The offset is a plain amplitude, unlike the neighbouring values in decibels.
  EXPECT_NEAR(rms.at("dc_offset_left").get<double>(), 0.5, 1e-6);
  // A constant signal has no deviation, so the value sits exactly on the -300 floor. The normed
  // value subtracts the signal level from it: -300 + 6.02 = -293.98.
  EXPECT_EQ(rms.at("std_left").get<double>(), -300);
  EXPECT_NEAR(rms.at("normed_std_left").get<double>(), -300 - kHalfDb, 1e-4);
  EXPECT_EQ(rms.at("left_right_diff").get<double>(), 0);

  // Both peak rates also for mono, the right one 0.
  const json& clipping = r.at("clipping");
  EXPECT_EQ(keys(clipping), (std::vector<std::string>{"peak_rate_left", "peak_rate_right", "rate"}));
  // A steady 0.5 already gives the full rate of 1.0, so this value does not require samples at
  // full scale.
  EXPECT_EQ(clipping.at("peak_rate_left").get<double>(), 1.0);
  EXPECT_EQ(clipping.at("peak_rate_right").get<double>(), 0.0);
}

TEST(LevelSections, StereoPairs) {
  struct Case {
    const char* label;
    Signal signal;
    bool issue;
    double before_db;
    double diff_db;
  };
  // The difference is the level after the down-mix minus the level before it. For 90 degrees, the
  // mean of sine and cosine has amplitude 0.7071 and RMS 0.5, so -6.02 + 3.01 gives -3.01 dB.
  const Case cases[] = {
      {"identical", [](int, int t) { return sine(t, 0); }, false, kSineDb, 0.0},
      // The down-mix vanishes and sits at the log floor.
      {"negated", [](int c, int t) { return c == 0 ? sine(t, 0) : -sine(t, 0); }, true, kSineDb,
       kFreshFloorDb - kSineDb},
      {"90 degrees apart", [](int c, int t) { return sine(t, c); }, true, kSineDb, -3.0103},
  };
  for (const Case& c : cases) {
    // Each case needs its own engine: after a reset the negated pair would land on the lower floor
    // and miss its expected difference.
    Session session(2);
    session.stream(kRate, c.signal);
    const json r = session.report();
    const json& phase = r.at("phase_check");
    EXPECT_EQ(phase.at("has_phase_issue").get<bool>(), c.issue) << c.label;
    EXPECT_NEAR(phase.at("rms_before_downmix").get<double>(), c.before_db, 1e-3) << c.label;
    EXPECT_NEAR(phase.at("rms_downmix_diff").get<double>(), c.diff_db, 1e-3) << c.label;

    // Both channels carry the same level.
    const json& rms = r.at("rms_stats");
    // The mono report has 10 keys, 7 of them for the left channel. A right-hand partner for each
    // of those makes 17.
    EXPECT_EQ(keys(rms).size(), 17u) << c.label;
    EXPECT_NEAR(rms.at("left_total").get<double>(), kSineDb, 1e-3) << c.label;
    EXPECT_NEAR(rms.at("right_total").get<double>(), kSineDb, 1e-3) << c.label;
    EXPECT_NEAR(rms.at("left_right_diff").get<double>(), 0.0, 1e-4) << c.label;
  }
}

TEST(LevelSections, ClippedStereoCountsSharedPositionsOnce) {
  // Constant full scale in both channels: 170 events at the same positions
  // of the first 1024-sample block, none later.
  Session session(2);
  session.stream(kMaxBlock, [](int, int) { return 1.0f; });
  const json r = session.report();
  const json& clipping = r.at("clipping");
  // Gives 1020 / 4096, about 0.249. Counting the events of both channels separately would double
  // it to about 0.498.
  EXPECT_NEAR(clipping.at("rate").get<double>(), 170.0 * 6 / kMaxBlock, 1e-6);
  EXPECT_EQ(clipping.at("peak_rate_left").get<double>(), 1.0);
  EXPECT_EQ(clipping.at("peak_rate_right").get<double>(), 1.0);
}

TEST(LevelSections, BeforeAnySample) {
  Session session(2);
  // Both captures must be open before the report is requested, because asking for it without
  // samples writes to stdout and stderr.
  StderrCapture log;
  StdoutCapture out;
  const json r = session.report();
  // The clipping section waits for the detector's first block.
  EXPECT_FALSE(r.contains("clipping"));
  const json& rms = r.at("rms_stats");
  EXPECT_EQ(rms.at("left_total").get<double>(), -300);
  EXPECT_EQ(rms.at("peak").get<double>(), -300);
  EXPECT_EQ(rms.at("minimum").get<double>(), -300);
  const json& phase = r.at("phase_check");
  // Levels before and after the down-mix both sit on the floor, so silence is not taken for
  // cancellation.
  EXPECT_FALSE(phase.at("has_phase_issue").get<bool>());
  EXPECT_NEAR(phase.at("rms_before_downmix").get<double>(), kFreshFloorDb, 1e-4);
  EXPECT_NEAR(phase.at("rms_after_downmix").get<double>(), kFreshFloorDb, 1e-4);

  EXPECT_NE(out.take().find("ERROR: number of samples not larger than 0....."),
            std::string::npos);
  // The parentheses and bars of the message are escaped to match literally, and the source line
  // number may be any digits.
  EXPECT_TRUE(std::regex_search(
      log.take(), std::regex("\\[peltra\\]\\[NORVACORE: getOverallFeatures@am_rms\\.cpp,[0-9]+\\] "
                             "Error samples_cnt_\\(0\\) <= 0 \\|\\| num_channels_\\(2\\) < 1\n")));
}

TEST(LevelSections, ResetRestartsTheMeasurements) {
  Session session(2);
  // Full scale input leaves both a high level and clipping events behind, so anything that
  // survives the reset is visible below.
  session.stream(kMaxBlock, [](int, int) { return 1.0f; });
  ASSERT_EQ(session.reset(), kOk);
  // Keep the no-data messages out of the test output.
  StdoutCapture out;
  StderrCapture log;
  const json r = session.report();
  EXPECT_FALSE(r.contains("clipping"));
  EXPECT_EQ(r.at("rms_stats").at("left_total").get<double>(), -300);
  // A reset phase check uses the lower log floor.
  EXPECT_EQ(r.at("phase_check").at("rms_before_downmix").get<double>(), kResetFloorDb);

  session.stream(kRate, [](int c, int t) { return sine(t, c); });
  const json again = session.report();
  EXPECT_TRUE(again.at("phase_check").at("has_phase_issue").get<bool>());
  // If the 4096 full-scale frames still counted, the level would be about -2.66 dB instead of
  // -3.01 dB, far outside the tolerance.
  EXPECT_NEAR(again.at("rms_stats").at("left_total").get<double>(), kSineDb, 1e-3);
}

}  // namespace
