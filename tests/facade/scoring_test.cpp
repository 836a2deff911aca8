// "anomaly_info" of whole streams, through the public facade.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_documents.h"
#include "support/output_capture.h"

namespace {

using nlohmann::json;
using NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using aml_test::make_config;
using aml_test::StderrCapture;
using aml_test::StdoutCapture;

constexpr int kOk = NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
constexpr int kRate = 44100;
constexpr int kBlock = 4096;
constexpr double kPi = 3.14159265358979323846;

// The level reported for silence, or before anything was measured.
constexpr double kNoLevel = -300.0;

// Interleaved frames.
struct Stream {
  // Also the divisor in frames(), so it must not be zero.
  int channels;
  std::vector<float> samples;
  int frames() const { return static_cast<int>(samples.size()) / channels; }
};

// A sine of twice `level` hard-clipped to +-`level`: a third of every
// period sits flat at each extreme.
Stream clipped_sine(float level, int channels, double seconds) {
  Stream s{channels, {}};
  const int frames = static_cast<int>(seconds * kRate);
  for (int i = 0; i < frames; ++i) {
    // Twice a sine exceeds 1 between 30 and 150 degrees. At 441 Hz a period is exactly 100
    // samples, of which 33 (samples 9 to 41) sit flat at the top.
    const double v = 2.0 * std::sin(2.0 * kPi * 441.0 * i / kRate);
    // Clamping precedes the scaling, so `level` may exceed 1 and yield float samples above full
    // scale, which the peak test relies on.
    const float x = level * static_cast<float>(std::clamp(v, -1.0, 1.0));
    for (int c = 0; c < channels; ++c) s.samples.push_back(x);
  }
  return s;
}

// Uniform white noise of the given RMS level, the same in every run.
Stream noise(double rms_db, int channels, double seconds) {
  Stream s{channels, {}};
  std::minstd_rand generator(12345);
  // A uniform distribution over +-a has an RMS of a / sqrt(3). For -20 dB the RMS is 0.1 and the
  // half-width about 0.173.
  const double half_width = std::sqrt(3.0) * std::pow(10.0, rms_db / 20.0);
  std::uniform_real_distribution<double> uniform(-half_width, half_width);
  const int frames = static_cast<int>(seconds * kRate);
  // Draws one value per sample, not per frame, so the channels of a stereo stream differ from each
  // other.
  for (int i = 0; i < frames * channels; ++i) {
    s.samples.push_back(static_cast<float>(uniform(generator)));
  }
  return s;
}

// A 1 kHz sine; `right_sign` -1 puts the right channel in anti-phase.
Stream stereo_sine(float amplitude, float right_sign, double seconds) {
  Stream s{2, {}};
  const int frames = static_cast<int>(seconds * kRate);
  for (int i = 0; i < frames; ++i) {
    const float x = amplitude * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * i / kRate));
    s.samples.push_back(x);
    // A sign of 1 makes both channels identical, which the phase check scores as fake stereo; with
    // -1 they cancel in the down-mix.
    s.samples.push_back(right_sign * x);
  }
  return s;
}

// Takes its own copy of the stream, so data() yields a mutable pointer and the caller's samples
// stay as they were. One call stands for one whole stream: the test that feeds an engine
// repeatedly calls reset or prepare in between.
void feed(RadizIzedevuDaza& engine, Stream stream) {
  for (int start = 0; start < stream.frames(); start += kBlock) {
    // The last block holds the remainder, so the stream length need not be a multiple of kBlock.
    const int n = std::min(kBlock, stream.frames() - start);
    ASSERT_EQ(engine.process(stream.samples.data() + static_cast<size_t>(start) * stream.channels,
                             n, stream.channels),
              kOk);
  }
  // Closes the stream before any result is read, so that a partial block at its end is measured
  // too.
  ASSERT_EQ(engine.process_tail(), kOk);
}

// Prepares an engine with `alg` and `business` and returns the report of
// `stream`, parsed.
json analyse(const Stream& stream, const json& alg, const json& business = json::object()) {
  // A new engine per call means the report is its first one, so running means from earlier calls
  // cannot leak in. The checks are EXPECT because ASSERT cannot be used in a function that returns
  // a value.
  RadizIzedevuDaza engine;
  EXPECT_EQ(engine.init(), kOk);
  EXPECT_EQ(engine.prepare(make_config(kRate, stream.channels, kBlock, alg, business)), kOk);
  feed(engine, stream);
  StdoutCapture quiet;  // a phase check without samples says so on stdout
  return json::parse(engine.get_result());
}

// Begins with everything off and switches on the named measurements, so the tests that use it do
// not depend on the engine's defaults.
json only(std::initializer_list<const char*> measurements) {
  json alg = aml_test::all_measurements_off();
  for (const char* m : measurements) alg[m] = true;
  return alg;
}

// Business parameters with every scoring switch off except `enabled`.
json only_checks(std::initializer_list<const char*> enabled) {
  // Switches must be written out as false: an empty business object leaves the default checks
  // active, as the first test below shows with its full list of zero scores.
  json business = json::object();
  for (const char* key :
       {"enable_fake_stereo", "enable_cutoff_frequency", "enable_clipping",
        "enable_pure_silence", "enable_silence", "enable_dc_offset", "enable_too_loud",
        "enable_dynamic_range", "enable_peak_gt3", "enable_snr_lte0", "enable_phase",
        "enable_noise"}) {
    business[key] = false;
  }
  for (const char* key : enabled) business[key] = true;
  return business;
}

// at() throws when the section is absent, which fails the test rather than passing as an empty tag
// list. The order of the report is kept, so comparisons of whole lists also check order.
std::vector<std::string> tags(const json& report) {
  return report.at("anomaly_info").at("tag").get<std::vector<std::string>>();
}

bool has_tag(const json& report, const std::string& tag) {
  const std::vector<std::string> t = tags(report);
  return std::find(t.begin(), t.end(), tag) != t.end();
}

// Builds the key from the type, for example "peak" becomes "score_peak". A check that is switched
// off has no such key, so asking for it throws instead of returning 0.
double score_of(const json& report, const std::string& type) {
  return report.at("anomaly_info").at("score").at("score_" + type).get<double>();
}

// The warning line of a pure-silence report, priority 5 ("W").
const std::regex kPureSilenceLine(
    " W [^\n]*\\[peltra\\]\\[NORVACORE: get_score_result@scoring\\.cpp,[0-9]+\\] "
    "is_pure_silence\n");

// Compares the raw text, not parsed JSON, so key order, number formatting and the absence of
// further sections are all pinned.
TEST(Scoring, AllMeasurementsOffGivesExactlyTheFrame) {
  const std::string zero_scores =
      "\"score_clipping\":0.0,\"score_cutoff_frequency\":0.0,\"score_dynamic_range\":0.0,"
      "\"score_fake_stereo\":0.0,\"score_loudness\":0.0,\"score_noise\":0.0,"
      "\"score_peak\":0.0,\"score_phase\":0.0,\"score_pure_silence\":0.0,"
      "\"score_silence\":0.0,\"score_snr\":0.0,";
  const std::string zero_means =
      "\"score_mean_clipping\":0.0,\"score_mean_cutoff_frequency\":0.0,"
      "\"score_mean_dynamic_range\":0.0,\"score_mean_fake_stereo\":0.0,"
      "\"score_mean_loudness\":0.0,\"score_mean_noise\":0.0,\"score_mean_peak\":0.0,"
      "\"score_mean_phase\":0.0,\"score_mean_pure_silence\":0.0,\"score_mean_silence\":0.0,"
      "\"score_mean_snr\":0.0,";
  const std::string frame_tail =
      "\"audio_params\":{\"num_channel\":2,\"sample_rate\":44100},\"version\":\"1.4.3\"}";
  // An empty `business` keeps every score in the frame at zero, while switching the checks off
  // removes the score keys and leaves just the worst entries.
  struct Case {
    const char* name;
    json business;
    std::string expected;
  };
  const Case cases[] = {
      {"default checks", json::object(),
       "{\"anomaly_info\":{\"score\":{" + zero_scores +
           "\"worst_score\":0.0,\"worst_type\":\"\"},\"score_mean\":{" + zero_means +
           "\"score_mean_worst_score\":0.0,\"score_mean_worst_type\":\"\"},\"tag\":[]}," +
           frame_tail},
      {"every check off", only_checks({}),
       "{\"anomaly_info\":{\"score\":{\"worst_score\":0.0,\"worst_type\":\"\"},"
       "\"score_mean\":{\"score_mean_worst_score\":0.0,\"score_mean_worst_type\":\"\"},"
       "\"tag\":[]}," +
           frame_tail},
  };
  for (const Case& c : cases) {
    RadizIzedevuDaza engine;
    ASSERT_EQ(engine.init(), kOk);
    ASSERT_EQ(engine.prepare(make_config(kRate, 2, kBlock, aml_test::all_measurements_off(),
                                         c.business)),
              kOk);
    EXPECT_EQ(engine.get_result(), c.expected) << c.name;
    feed(engine, stereo_sine(0.5f, 1.0f, 0.5));
    // This is the engine's second report. The means depend on the report count, but zero stays
    // zero, so the text must match the first exactly.
    EXPECT_EQ(engine.get_result(), c.expected) << c.name << ", after samples";
  }
}

TEST(Scoring, FreshStereoEngineIsPureSilence) {
  RadizIzedevuDaza engine;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(kRate, 2, kBlock)), kOk);
  // Capturing starts after init and prepare, so the warning searched for below can only come from
  // get_result.
  StderrCapture log;
  StdoutCapture quiet;
  const json report = json::parse(engine.get_result());
  EXPECT_TRUE(std::regex_search(log.take(), kPureSilenceLine));
  EXPECT_FALSE(report.contains("clipping"));
  // A pure-silence report drops both the scoring and the clipping section, while the other
  // measurements stay in place with their placeholders.
  EXPECT_FALSE(report.contains("anomaly_info"));
  for (const char* section : {"loudness", "phase_check", "rms_stats", "cutoff_frequency"}) {
    EXPECT_TRUE(report.contains(section)) << section;
  }
  EXPECT_EQ(report.at("rms_stats").at("left_total"), kNoLevel);
}

TEST(Scoring, StreamOfZerosIsPureSilenceWhateverTheSwitch) {
  for (const bool enabled : {true, false}) {
    // Has to exist before analyse runs, as the warning is written while the report is built. Each
    // round gets its own capture, so the first warning cannot satisfy the second check.
    StderrCapture log;
    // One second of stereo: 2 * 44100 interleaved zeros.
    const Stream zeros{2, std::vector<float>(2 * kRate, 0.0f)};
    const json report =
        analyse(zeros, json::object(), json{{"enable_pure_silence", enabled}});
    EXPECT_FALSE(report.contains("anomaly_info")) << enabled;
    EXPECT_TRUE(std::regex_search(log.take(), kPureSilenceLine)) << enabled;
  }
}

TEST(Scoring, RmsDisabledSilencesTheLevelChecks) {
  // A full-scale tone would be too loud, but without level statistics
  // there is nothing to compare; nor can the stream be pure silence.
  StderrCapture log;
  const json report =
      analyse(stereo_sine(1.0f, 1.0f, 2.0), {{"rms_stats", false}});
  EXPECT_FALSE(std::regex_search(log.take(), kPureSilenceLine));
  ASSERT_TRUE(report.contains("anomaly_info"));
  EXPECT_FALSE(report.contains("rms_stats"));
  for (const char* type : {"silence", "loudness", "snr", "dynamic_range", "noise", "peak"}) {
    // The keys are still expected with a value of 0, since score_of would throw if they were
    // missing.
    EXPECT_EQ(score_of(report, type), 0.0) << type;
  }
  EXPECT_FALSE(report.at("anomaly_info").at("score").contains("score_dc_offset"));
  for (const char* tag : {"silence", "too_loud", "snr", "dynamic_range", "noise", "peak"}) {
    EXPECT_FALSE(has_tag(report, tag)) << tag;
  }
}

TEST(Scoring, IdenticalChannelsAreFakeStereo) {
  Stream stereo{2, {}};
  // The noise is drawn as mono and then doubled, because two channels from noise() would differ.
  // Binding the loop to a member of the temporary Stream keeps that temporary alive until the loop
  // ends.
  for (float x : noise(-20.0, 1, 2.0).samples) {
    stereo.samples.push_back(x);
    stereo.samples.push_back(x);
  }
  const json report = analyse(stereo, only({"phase_check"}));
  EXPECT_EQ(score_of(report, "fake_stereo"), 1.0);
  EXPECT_EQ(score_of(report, "phase"), 0.0);
  // Equality with the whole list also proves that no other check raised a tag.
  EXPECT_EQ(tags(report), std::vector<std::string>{"fake_stereo"});
  EXPECT_EQ(report.at("anomaly_info").at("score").at("worst_type"), "fake_stereo");

  // A mono stream has no phase check, so it is never fake stereo.
  const json mono = analyse(noise(-20.0, 1, 2.0), only({"phase_check"}));
  EXPECT_FALSE(mono.contains("phase_check"));
  EXPECT_EQ(score_of(mono, "fake_stereo"), 0.0);
  EXPECT_TRUE(tags(mono).empty());
}

TEST(Scoring, AntiPhaseChannelsAreAPhaseProblem) {
  const json report = analyse(stereo_sine(0.5f, -1.0f, 2.0), only({"phase_check"}));
  // Opposite samples sum to zero, so the down-mix falls far below the level of the channels and
  // the difference turns strongly negative.
  EXPECT_LT(report.at("phase_check").at("rms_downmix_diff").get<double>(), -5.0);
  EXPECT_EQ(score_of(report, "phase"), 1.0);
  EXPECT_EQ(score_of(report, "fake_stereo"), 0.0);
  EXPECT_EQ(tags(report), std::vector<std::string>{"phase"});
}

// Each report scores 1, yet the expected means are 1, 1/2 and 1/3: the score over the number of
// reports this engine has made. Neither reset nor prepare sets that number back. An additional
// get_result call anywhere in the test would shift every later value.
TEST(Scoring, CounterSurvivesPrepareAndReset) {
  // Identical channels, and no samples at all, both leave the down-mix
  // exactly as loud as the channels: "fake_stereo" scores 1 every time.
  RadizIzedevuDaza engine;
  StdoutCapture quiet;
  ASSERT_EQ(engine.init(), kOk);
  const std::string config = make_config(kRate, 2, kBlock, only({"phase_check"}));
  ASSERT_EQ(engine.prepare(config), kOk);
  feed(engine, stereo_sine(0.5f, 1.0f, 1.0));
  EXPECT_EQ(json::parse(engine.get_result())["anomaly_info"]["score_mean"]
                ["score_mean_fake_stereo"],
            1.0);
  ASSERT_EQ(engine.reset(), kOk);
  feed(engine, stereo_sine(0.5f, 1.0f, 1.0));
  EXPECT_EQ(json::parse(engine.get_result())["anomaly_info"]["score_mean"]
                ["score_mean_fake_stereo"],
            0.5);
  ASSERT_EQ(engine.prepare(config), kOk);
  feed(engine, stereo_sine(0.5f, 1.0f, 1.0));
  const json third = json::parse(engine.get_result())["anomaly_info"];
  EXPECT_EQ(third["score"]["score_fake_stereo"], 1.0);
  // The division is done in float and then widened; 1.0 / 3.0 in double would not compare equal.
  EXPECT_EQ(third["score_mean"]["score_mean_fake_stereo"], static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(third["score_mean"]["score_mean_worst_score"], static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(third["score_mean"]["score_mean_worst_type"], "fake_stereo");
}

TEST(Scoring, RepeatedReportsDifferOnlyInTheMeans) {
  RadizIzedevuDaza engine;
  StdoutCapture quiet;
  ASSERT_EQ(engine.init(), kOk);
  ASSERT_EQ(engine.prepare(make_config(kRate, 2, kBlock)), kOk);
  feed(engine, noise(-20.0, 2, 2.0));
  json first = json::parse(engine.get_result());
  // Nothing is fed in between, so the report count is the only thing that changes from the first
  // report to the second.
  json second = json::parse(engine.get_result());
  ASSERT_TRUE(first.contains("anomaly_info"));
  const json& means = first.at("anomaly_info").at("score_mean");
  const json& later_means = second.at("anomaly_info").at("score_mean");
  for (const auto& entry : means.items()) {
    // Skips the worst-type entry, which is a string and has no half.
    if (!entry.value().is_number()) continue;
    EXPECT_EQ(later_means.at(entry.key()).get<double>(),
              static_cast<double>(entry.value().get<float>() / 2.0f))
        << entry.key();
  }
  // The references `means` and `later_means` point into these objects, so the erasing has to wait
  // until the loop is done with them.
  first["anomaly_info"].erase("score_mean");
  second["anomaly_info"].erase("score_mean");
  EXPECT_EQ(first, second);
}

TEST(Scoring, HardClippedSineIsClipping) {
  // Without level statistics only the detector speaks.
  const json report = analyse(clipped_sine(1.0f, 1, 2.0), only({"clipping"}));
  ASSERT_TRUE(report.contains("clipping"));
  // Far below the share of flat samples, which is about two thirds of this stream; the limit only
  // asks for a clear detection.
  EXPECT_GT(report.at("clipping").at("rate").get<double>(), 0.001);
  EXPECT_EQ(score_of(report, "clipping"), 1.0);
  EXPECT_EQ(tags(report), std::vector<std::string>{"clipping"});
}

TEST(Scoring, HardClippedSineAboveFullScaleIsAlsoAPeak) {
  struct Case {
    const char* name;
    float level;  // where the sine is clipped
    double peak_score;
    // Types that share the highest score are joined by a comma, as the last case expects.
    const char* worst_type;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {"at full scale: 0 dB is no peak", 1.0f, 0.0, "clipping", {"clipping"}},
      // 20 log10(1.5) = 3.52 dB, a twelfth of the way up the (3, 9) ramp.
      {"at 1.5: 3.5 dB", 1.5f, (20.0 * std::log10(1.5) - 3.0) / 6.0, "clipping",
       {"clipping", "peak"}},
      {"at 8: 18 dB ties with the clipping", 8.0f, 1.0, "clipping,peak", {"clipping", "peak"}},
  };
  // The clipping score is 1 in all cases, so the level only moves the peak score. That follows a
  // ramp from 3 dB to 9 dB: 0 dB gives 0, 3.52 dB gives 0.52 / 6 = 0.087, and 18.06 dB is capped
  // at 1.
  for (const Case& c : cases) {
    const json report = analyse(clipped_sine(c.level, 1, 2.0), only({"clipping", "rms_stats"}),
                                only_checks({"enable_clipping", "enable_peak_gt3"}));
    ASSERT_TRUE(report.contains("clipping")) << c.name;
    ASSERT_TRUE(report.contains("anomaly_info")) << c.name;
    const json& score = report.at("anomaly_info").at("score");
    // Four entries: the two enabled scores plus worst_score and worst_type. A check left on by
    // mistake would add a fifth.
    EXPECT_EQ(score.size(), 4u) << c.name << ": " << score;
    EXPECT_EQ(score.at("score_clipping"), 1.0) << c.name;
    EXPECT_NEAR(score.at("score_peak").get<double>(), c.peak_score, 1e-4) << c.name;
    EXPECT_EQ(score.at("worst_type"), c.worst_type) << c.name;
    EXPECT_EQ(tags(report), c.tags) << c.name;
  }
}

TEST(Scoring, SteadyNoiseFloorIsNoise) {
  // Noise at -40 dB: the quietest block is as loud as the whole stream
  // (SNR about 0 dB) and the floor lies above -45 dB.
  const json report = analyse(noise(-40.0, 1, 3.0), only({"rms_stats"}));
  const json& rms = report.at("rms_stats");
  ASSERT_TRUE(report.contains("anomaly_info"));
  // These two bounds restate the conditions that the noise score rests on, so a failure here tells
  // a wrong level measurement from a wrong score.
  EXPECT_LE(rms.at("estimated_snr_left").get<double>(), 10.0);
  EXPECT_GT(rms.at("background_noise_left").get<double>(), -45.0);
  EXPECT_EQ(score_of(report, "noise"), 1.0);
  EXPECT_TRUE(has_tag(report, "noise")) << report.at("anomaly_info").at("tag");
  // At -40 dB the stream is neither quiet enough to count as silence nor loud enough for the
  // loudness check, so the noise tag is not a side effect of either.
  EXPECT_EQ(score_of(report, "silence"), 0.0);
  EXPECT_EQ(score_of(report, "loudness"), 0.0);
}

}  // namespace
