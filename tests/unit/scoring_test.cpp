// Quality scoring driven directly with hand-made result records.
#include "scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/output_capture.h"


namespace {

using nlohmann::json;
using NORVA::RadizIzedevuDaza::get_score_result;
using NORVA::RadizIzedevuDaza::ResultRecords;
using NORVA::RadizIzedevuDaza::ScoreConfig;
using NORVA::RadizIzedevuDaza::ScoreRamp;

// Plays two parts: as a record field it is a level without a usable value, and as an expected
// score it means the entry exists but is unscored.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Moves by the smallest possible float step, about 3.8e-6 at -50, so a case shows whether a
// threshold is strict or inclusive.
float just_below(float x) { return std::nextafter(x, -kInf); }
float just_above(float x) { return std::nextafter(x, kInf); }

// A clean stereo recording: every check is examined and none triggers.
ResultRecords clean_stereo() {
  // The tests change single fields of this record, so each value has to stay on the quiet side of
  // its threshold. A value that triggers something here would disturb nearly every test below.
  ResultRecords r;
  r.clip.has_left = true;
  r.clip.has_right = true;
  r.clip.rate = 0.0f;
  r.clip.peak_rate_left = 0.001f;
  r.clip.peak_rate_right = 0.001f;

  r.loudness.valid = true;
  r.loudness.integrated_loudness = -23.0f;

  r.phase.valid = true;
  // The magnitude lies between the fake-stereo limit of 0.001 and the phase limit of 3, so neither
  // of the two checks fires.
  r.phase.rms_downmix_diff = -0.5f;

  r.rms.valid = true;
  r.rms.has_right = true;
  r.rms.left_total = -20.0f;
  r.rms.right_total = -20.0f;
  // High enough not to open the silence check (-50) and low enough for the peak check (3).
  r.rms.peak = -6.0f;
  // Above the SNR limit of 0 and also above the limit of 10 that the noise check uses.
  r.rms.estimated_snr_left = 30.0f;
  r.rms.estimated_snr_right = 30.0f;
  r.rms.background_noise_left = -70.0f;
  r.rms.background_noise_right = -70.0f;
  r.rms.dc_offset_left = 0.0f;
  r.rms.dc_offset_right = 0.0f;
  r.rms.normed_std_left = -10.0f;
  r.rms.normed_std_right = -10.0f;

  r.cutoff.has_left = true;
  r.cutoff.has_right = true;
  // Only the frequency keeps the cutoff check quiet. Confidence 0.9 and spread 2 already meet its
  // other two conditions, so a case can trigger it by lowering the frequency alone.
  r.cutoff.rel_left = 16000.0f;
  r.cutoff.rel_left_conf = 0.9f;
  r.cutoff.band_std_left = 2.0f;
  r.cutoff.rel_right = 16000.0f;
  r.cutoff.rel_right_conf = 0.9f;
  r.cutoff.band_std_right = 2.0f;
  return r;
}

// "anomaly_info" of one scoring call, or null when it was left out.
json score(const ResultRecords& records, const ScoreConfig& config = ScoreConfig{},
           uint64_t calls_before = 0) {
  json report = json::object();
  uint64_t counter = calls_before;
  get_score_result(report, records, config, counter);
  // Each call counts exactly once, also one that finds pure silence and writes nothing.
  EXPECT_EQ(counter, calls_before + 1);
  // The null value lets a caller tell an omitted section from one that is present but has no tags.
  return report.contains("anomaly_info") ? report["anomaly_info"] : json();
}

std::vector<std::string> tags_of(const json& info) {
  // at() throws when the key is missing, so this must not be called on the null value that score()
  // can return.
  return info.at("tag").get<std::vector<std::string>>();
}

bool has_tag(const json& info, const std::string& tag) {
  for (const std::string& t : tags_of(info)) {
    if (t == tag) return true;
  }
  return false;
}

TEST(ScoreRamp, MapsValuesInSinglePrecision) {
  struct Case {
    const char* name;
    ScoreRamp ramp;
    float x;
    float expected;
  };
  // The members are the lower end, the upper end and the direction. Rising gives (x - lo) / (hi -
  // lo), so -4 maps to 1 / 2. Falling gives the share left up to the upper end, so -52.5 on the
  // ramp from -60 to -50 maps to 2.5 / 10 = 0.25. Outside the ends the score is held at 0 or 1.
  const ScoreRamp rising{-5.0f, -3.0f, true};
  const ScoreRamp falling{-60.0f, -50.0f, false};
  const Case cases[] = {
      {"rising below lo", rising, -6.0f, 0.0f},
      {"rising at lo", rising, -5.0f, 0.0f},
      {"rising midway", rising, -4.0f, 0.5f},
      {"rising at hi", rising, -3.0f, 1.0f},
      {"rising above hi", rising, 10.0f, 1.0f},
      {"rising -inf", rising, -kInf, 0.0f},
      {"falling below lo", falling, -70.0f, 1.0f},
      {"falling at lo", falling, -60.0f, 1.0f},
      {"falling a quarter", falling, -52.5f, 0.25f},
      {"falling at hi", falling, -50.0f, 0.0f},
      {"falling +inf", falling, kInf, 0.0f},
      // Rounded once per operation: (1e-5 + 4e-5 - 1e-5) / (0.001 - 1e-5).
      {"clip rate ramp", ScoreRamp{1e-5f, 0.001f, true}, 5e-5f,
       (5e-5f - 1e-5f) / (0.001f - 1e-5f)},
  };
  for (const Case& c : cases) {
    // Compared exactly, so the expected values are computed in float as well. A ramp evaluated in
    // double could differ in the last bits.
    EXPECT_EQ(c.ramp.score(c.x), c.expected) << c.name;
  }
  // NaN is not clamped to either end. It passes through, and the scoring relies on that to mark an
  // entry as unscored.
  EXPECT_TRUE(std::isnan(rising.score(kNaN)));
  EXPECT_TRUE(std::isnan(falling.score(kNaN)));
}

TEST(Scoring, CleanRecordingScoresZeroEverywhere) {
  const json info = score(clean_stereo());
  ASSERT_TRUE(info.is_object());
  const json& s = info.at("score");
  for (const char* type : {"pure_silence", "silence", "loudness", "snr", "clipping",
                           "cutoff_frequency", "dc_offset", "dynamic_range", "noise", "peak",
                           "phase", "fake_stereo"}) {
    // The default of -1.0 makes a missing entry fail just like a score other than 0.
    EXPECT_EQ(s.value(std::string("score_") + type, -1.0), 0.0) << type;
  }
  EXPECT_EQ(s.size(), 14u);  // twelve entries, worst score and type
  EXPECT_EQ(s.at("worst_score"), 0.0);
  // All twelve scores tie at 0 here, yet no type is named, because a worst score of 0 means
  // nothing is wrong.
  EXPECT_EQ(s.at("worst_type"), "");
  EXPECT_TRUE(tags_of(info).empty());
}

// One check, one situation: the expected score of `type` and whether `tag`
// was raised.
struct CheckCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*edit)(ResultRecords&);
  const char* type;
  float expected;  // NaN: unscored
  const char* tag;
  // Kept apart from the score because a value just past a threshold can score almost 0 and still
  // raise the tag.
  bool tagged;
};

// Cannot be mistaken for a real score, since those lie between 0 and 1.
constexpr float kAbsent = -1.0f;  // `expected` for "no entry at all"

// Each case edits a clean record. A check has a trigger, which decides whether it is scored at
// all, and a ramp, which gives the number. The two need not start at the same point: integrated
// loudness triggers above -5, but its expected scores fit a ramp from -6 to -3, so the score jumps
// from 0 to 1/3 there. The ramp for the left level starts at -5 itself and grows from 0.
const CheckCase kCheckCases[] = {
    // silence: left level (or peak) below -50, ramp (-60, -50) falling.
    {"silence left at -50", [](ResultRecords& r) { r.rms.left_total = -50.0f; },
     "silence", 0.0f, "silence", false},
    {"silence left just below -50",
     [](ResultRecords& r) { r.rms.left_total = just_below(-50.0f); }, "silence", 0.0f,
     "silence", true},
    {"silence left just above -50",
     [](ResultRecords& r) { r.rms.left_total = just_above(-50.0f); }, "silence", 0.0f,
     "silence", false},
    {"silence left -55", [](ResultRecords& r) { r.rms.left_total = -55.0f; }, "silence", 0.5f,
     "silence", true},
    {"silence left -70", [](ResultRecords& r) { r.rms.left_total = -70.0f; }, "silence", 1.0f,
     "silence", true},
    {"silence peak below -50 scores the left level",
     [](ResultRecords& r) {
       // The low peak opens the check, but the score still comes from the left level. As that
       // level is NaN, the score is NaN as well and no tag is raised.
       r.rms.peak = -51.0f;
       r.rms.left_total = kNaN;
     },
     "silence", kNaN, "silence", false},
    {"silence NaN left level alone is not examined",
     [](ResultRecords& r) { r.rms.left_total = kNaN; }, "silence", 0.0f, "silence", false},
    {"silence right alone", [](ResultRecords& r) { r.rms.right_total = -55.0f; }, "silence",
     0.5f, "silence", true},
    {"silence right ignored in mono",
     [](ResultRecords& r) {
       // The right level would score 0.5 if it were looked at, so a 0 shows that the missing right
       // channel is respected.
       r.rms.has_right = false;
       r.rms.right_total = -55.0f;
     },
     "silence", 0.0f, "silence", false},
    {"silence both sides, the larger wins",
     [](ResultRecords& r) {
       // Left gives (-50 + 55) / 10 = 0.5 and right gives 8 / 10 = 0.8. The sides are neither
       // added nor averaged.
       r.rms.left_total = -55.0f;
       r.rms.right_total = -58.0f;
     },
     "silence", 0.8f, "silence", true},
    {"silence without level statistics",
     [](ResultRecords& r) {
       // The entry stays in the report with score 0, although the level in the invalid record
       // would score 1.
       r.rms.valid = false;
       r.rms.left_total = -70.0f;
     },
     "silence", 0.0f, "silence", false},

    // loudness: integrated or left level above -5.
    {"loudness integrated at -5",
     [](ResultRecords& r) { r.loudness.integrated_loudness = -5.0f; }, "loudness", 0.0f,
     "too_loud", false},
    {"loudness integrated just above -5",
     [](ResultRecords& r) { r.loudness.integrated_loudness = just_above(-5.0f); }, "loudness",
     1.0f / 3.0f, "too_loud", true},
    {"loudness integrated just below -5",
     [](ResultRecords& r) { r.loudness.integrated_loudness = just_below(-5.0f); }, "loudness",
     0.0f, "too_loud", false},
    {"loudness integrated -4.5",
     [](ResultRecords& r) { r.loudness.integrated_loudness = -4.5f; }, "loudness", 0.5f,
     "too_loud", true},
    {"loudness left level at -5", [](ResultRecords& r) { r.rms.left_total = -5.0f; },
     "loudness", 0.0f, "too_loud", false},
    {"loudness left level just above -5",
     [](ResultRecords& r) { r.rms.left_total = just_above(-5.0f); }, "loudness", 0.0f,
     "too_loud", true},
    {"loudness left level -4", [](ResultRecords& r) { r.rms.left_total = -4.0f; }, "loudness",
     0.5f, "too_loud", true},
    {"loudness right level alone does not open the check",
     [](ResultRecords& r) { r.rms.right_total = -4.0f; }, "loudness", 0.0f, "too_loud", false},
    {"loudness right level counts once opened",
     [](ResultRecords& r) {
       // The left level opens the check and scores 0.25. Only then does the right one count, and
       // its 1.5 / 2 = 0.75 wins.
       r.rms.left_total = -4.5f;
       r.rms.right_total = -3.5f;
     },
     "loudness", 0.75f, "too_loud", true},
    {"loudness integrated and left, the larger wins",
     [](ResultRecords& r) {
       // The same level of -4 gives different scores: 2 / 3 on the integrated ramp and 1 / 2 on
       // the ramp for the left level.
       r.loudness.integrated_loudness = -4.0f;
       r.rms.left_total = -4.0f;
     },
     "loudness", 2.0f / 3.0f, "too_loud", true},
    {"loudness without loudness record",
     [](ResultRecords& r) {
       // An integrated value of -1 would score 1, so the 0 shows that an invalid record is not
       // read.
       r.loudness.valid = false;
       r.loudness.integrated_loudness = -1.0f;
     },
     "loudness", 0.0f, "too_loud", false},
    {"loudness without level statistics",
     [](ResultRecords& r) {
       // The loudness record is valid and far too loud, but the check also needs the level
       // statistics and scores 0 without them.
       r.rms.valid = false;
       r.loudness.integrated_loudness = -1.0f;
     },
     "loudness", 0.0f, "too_loud", false},

    // snr: estimated SNR below 0, ramp (0, 0.1) falling.
    {"snr left at 0", [](ResultRecords& r) { r.rms.estimated_snr_left = 0.0f; }, "snr", 0.0f,
     "snr", false},
    {"snr left just below 0",
     [](ResultRecords& r) { r.rms.estimated_snr_left = just_below(0.0f); }, "snr", 1.0f, "snr",
     true},
    {"snr left just above 0 stays untriggered",
     [](ResultRecords& r) { r.rms.estimated_snr_left = just_above(0.0f); }, "snr", 0.0f, "snr",
     false},
    {"snr right alone", [](ResultRecords& r) { r.rms.estimated_snr_right = -1.0f; }, "snr",
     1.0f, "snr", true},
    {"snr right ignored in mono",
     [](ResultRecords& r) {
       // Keeps a negative right SNR in the record to show that it is skipped when there is no
       // right channel.
       r.rms.has_right = false;
       r.rms.estimated_snr_right = -1.0f;
     },
     "snr", 0.0f, "snr", false},
    {"snr without level statistics",
     [](ResultRecords& r) {
       r.rms.valid = false;
       r.rms.estimated_snr_left = -1.0f;
     },
     "snr", 0.0f, "snr", false},

    // clipping: rate above 5e-5 or left peak rate above 0.05; right peak
    // rate on its own.
    {"clipping rate at 5e-5", [](ResultRecords& r) { r.clip.rate = 5e-5f; }, "clipping", 0.0f,
     "clipping", false},
    {"clipping rate just above 5e-5",
     [](ResultRecords& r) { r.clip.rate = just_above(5e-5f); }, "clipping",
     (5e-5f - 1e-5f) / (0.001f - 1e-5f), "clipping", true},
    {"clipping rate just below 5e-5",
     [](ResultRecords& r) { r.clip.rate = just_below(5e-5f); }, "clipping", 0.0f, "clipping",
     false},
    {"clipping rate midway", [](ResultRecords& r) { r.clip.rate = 0.000505f; }, "clipping",
     0.5f, "clipping", true},
    {"clipping rate above the ramp", [](ResultRecords& r) { r.clip.rate = 0.25f; }, "clipping",
     1.0f, "clipping", true},
    {"clipping left peak rate at 0.05",
     [](ResultRecords& r) { r.clip.peak_rate_left = 0.05f; }, "clipping", 0.0f, "clipping",
     false},
    {"clipping left peak rate just above 0.05",
     [](ResultRecords& r) { r.clip.peak_rate_left = just_above(0.05f); }, "clipping", 0.0f,
     "clipping", true},
    {"clipping left peak rate 0.075",
     [](ResultRecords& r) { r.clip.peak_rate_left = 0.075f; }, "clipping", 0.5f, "clipping",
     true},
    {"clipping rate below its trigger counts once the peak rate opens",
     [](ResultRecords& r) {
       // The rate is below its own trigger of 5e-5, but the left peak rate opens the check for
       // both. The rate then scores 3e-5 / 9.9e-4, about 0.030, which beats the 0.02 of the peak
       // rate.
       r.clip.rate = 4e-5f;
       r.clip.peak_rate_left = 0.051f;
     },
     "clipping", (4e-5f - 1e-5f) / (0.001f - 1e-5f), "clipping", true},
    {"clipping rate below its trigger alone",
     [](ResultRecords& r) { r.clip.rate = 4e-5f; }, "clipping", 0.0f, "clipping", false},
    {"clipping right peak rate alone",
     [](ResultRecords& r) { r.clip.peak_rate_right = 0.075f; }, "clipping", 0.5f, "clipping",
     true},
    {"clipping right peak rate at 0.05",
     [](ResultRecords& r) { r.clip.peak_rate_right = 0.05f; }, "clipping", 0.0f, "clipping",
     false},
    {"clipping right peak rate without a right channel",
     [](ResultRecords& r) {
       // A right peak rate that would score 0.5 is left out once the record says there is no right
       // channel.
       r.clip.has_right = false;
       r.clip.peak_rate_right = 0.075f;
     },
     "clipping", 0.0f, "clipping", false},
    {"clipping before the detector's first block",
     [](ResultRecords& r) {
       // Without a left result the overall rate is ignored too, even at a value that would score
       // 1.
       r.clip.has_left = false;
       r.clip.rate = 0.25f;
     },
     "clipping", 0.0f, "clipping", false},

    // cutoff_frequency: low, confident, smooth band on the left side.
    {"cutoff left at 7000 Hz", [](ResultRecords& r) { r.cutoff.rel_left = 7000.0f; },
     "cutoff_frequency", 0.0f, "cutoff_frequency", false},
    {"cutoff left just below 7000 Hz",
     [](ResultRecords& r) { r.cutoff.rel_left = just_below(7000.0f); }, "cutoff_frequency",
     1.0f, "cutoff_frequency", true},
    {"cutoff confidence at 0.6",
     [](ResultRecords& r) {
       // The confidence must be strictly above 0.6, so the limit itself does not count although
       // the frequency is low enough.
       r.cutoff.rel_left = 5000.0f;
       r.cutoff.rel_left_conf = 0.6f;
     },
     "cutoff_frequency", 0.0f, "cutoff_frequency", false},
    {"cutoff confidence just above 0.6",
     [](ResultRecords& r) {
       // One float step more confidence flips the result from 0 to 1. The cutoff cases expect only
       // these two values, with nothing in between.
       r.cutoff.rel_left = 5000.0f;
       r.cutoff.rel_left_conf = just_above(0.6f);
     },
     "cutoff_frequency", 1.0f, "cutoff_frequency", true},
    {"cutoff band spread at 5",
     [](ResultRecords& r) {
       // The third condition is strict as well: a spread of exactly 5 already rules the check out.
       r.cutoff.rel_left = 5000.0f;
       r.cutoff.band_std_left = 5.0f;
     },
     "cutoff_frequency", 0.0f, "cutoff_frequency", false},
    {"cutoff band spread just below 5",
     [](ResultRecords& r) {
       r.cutoff.rel_left = 5000.0f;
       r.cutoff.band_std_left = just_below(5.0f);
     },
     "cutoff_frequency", 1.0f, "cutoff_frequency", true},
    {"cutoff right side alone is not examined",
     [](ResultRecords& r) { r.cutoff.rel_right = 5000.0f; }, "cutoff_frequency", 0.0f,
     "cutoff_frequency", false},
    {"cutoff without a record",
     [](ResultRecords& r) {
       // The frequency alone would trigger the check, so the 0 comes from the missing left result.
       r.cutoff.has_left = false;
       r.cutoff.rel_left = 5000.0f;
     },
     "cutoff_frequency", 0.0f, "cutoff_frequency", false},

    // dc_offset: signed left offset above 0.03, ramp (0.03, 0.1) rising.
    {"dc offset at 0.03", [](ResultRecords& r) { r.rms.dc_offset_left = 0.03f; }, "dc_offset",
     0.0f, "dc_offset", false},
    {"dc offset just above 0.03",
     [](ResultRecords& r) { r.rms.dc_offset_left = just_above(0.03f); }, "dc_offset", 0.0f,
     "dc_offset", true},
    {"dc offset just below 0.03",
     [](ResultRecords& r) { r.rms.dc_offset_left = just_below(0.03f); }, "dc_offset", 0.0f,
     "dc_offset", false},
    {"dc offset 0.065", [](ResultRecords& r) { r.rms.dc_offset_left = 0.065f; }, "dc_offset",
     0.5f, "dc_offset", true},
    {"dc offset negative never triggers",
     [](ResultRecords& r) { r.rms.dc_offset_left = -0.5f; }, "dc_offset", 0.0f, "dc_offset",
     false},
    {"dc offset right alone is not examined",
     [](ResultRecords& r) { r.rms.dc_offset_right = 0.065f; }, "dc_offset", 0.0f, "dc_offset",
     false},
    {"dc offset right counts once the left triggers",
     [](ResultRecords& r) {
       // Left scores 0.01 / 0.07, about 0.14, and opens the check. Right then reaches the end of
       // the ramp and sets the score to 1.
       r.rms.dc_offset_left = 0.04f;
       r.rms.dc_offset_right = 0.1f;
     },
     "dc_offset", 1.0f, "dc_offset", true},
    {"dc offset without level statistics has no entry",
     [](ResultRecords& r) {
       // Unlike the other level checks, which keep an entry with score 0, this one leaves its
       // entry out when the statistics are invalid.
       r.rms.valid = false;
       r.rms.dc_offset_left = 0.5f;
     },
     "dc_offset", kAbsent, "dc_offset", false},

    // dynamic_range: normed std below -19.5, ramp (-20, -19.5) falling.
    {"dynamic range at -19.5", [](ResultRecords& r) { r.rms.normed_std_left = -19.5f; },
     "dynamic_range", 0.0f, "dynamic_range", false},
    {"dynamic range just below -19.5",
     [](ResultRecords& r) { r.rms.normed_std_left = just_below(-19.5f); }, "dynamic_range",
     0.0f, "dynamic_range", true},
    {"dynamic range just above -19.5",
     [](ResultRecords& r) { r.rms.normed_std_left = just_above(-19.5f); }, "dynamic_range",
     0.0f, "dynamic_range", false},
    {"dynamic range -19.75", [](ResultRecords& r) { r.rms.normed_std_left = -19.75f; },
     "dynamic_range", 0.5f, "dynamic_range", true},
    {"dynamic range -25", [](ResultRecords& r) { r.rms.normed_std_left = -25.0f; },
     "dynamic_range", 1.0f, "dynamic_range", true},
    {"dynamic range right alone is not examined",
     [](ResultRecords& r) { r.rms.normed_std_right = -19.75f; }, "dynamic_range", 0.0f,
     "dynamic_range", false},
    {"dynamic range right counts once the left triggers",
     [](ResultRecords& r) {
       // Left scores 0.1 / 0.5 = 0.2 and opens the check, after which the right side's 0.25 / 0.5
       // = 0.5 is the larger.
       r.rms.normed_std_left = -19.6f;
       r.rms.normed_std_right = -19.75f;
     },
     "dynamic_range", 0.5f, "dynamic_range", true},

    // noise: SNR at most 10 over a floor above -45, on either side.
    {"noise snr at 10 is inclusive",
     [](ResultRecords& r) {
       // Both conditions are needed: an SNR of at most 10 and a noise floor above -45. The SNR
       // limit is inclusive, unlike the strict floor limit, and the expected score is a flat 1.
       r.rms.estimated_snr_left = 10.0f;
       r.rms.background_noise_left = -40.0f;
     },
     "noise", 1.0f, "noise", true},
    {"noise snr just above 10",
     [](ResultRecords& r) {
       r.rms.estimated_snr_left = just_above(10.0f);
       r.rms.background_noise_left = -40.0f;
     },
     "noise", 0.0f, "noise", false},
    {"noise floor at -45",
     [](ResultRecords& r) {
       // The SNR is well inside its limit, so the floor alone decides in this case and the next.
       r.rms.estimated_snr_left = 5.0f;
       r.rms.background_noise_left = -45.0f;
     },
     "noise", 0.0f, "noise", false},
    {"noise floor just above -45",
     [](ResultRecords& r) {
       r.rms.estimated_snr_left = 5.0f;
       r.rms.background_noise_left = just_above(-45.0f);
     },
     "noise", 1.0f, "noise", true},
    {"noise right alone",
     [](ResultRecords& r) {
       // The right side is enough by itself here, whereas DC offset and dynamic range look at it
       // only after the left has triggered.
       r.rms.estimated_snr_right = 5.0f;
       r.rms.background_noise_right = -40.0f;
     },
     "noise", 1.0f, "noise", true},
    {"noise right ignored in mono",
     [](ResultRecords& r) {
       r.rms.has_right = false;
       r.rms.estimated_snr_right = 5.0f;
       r.rms.background_noise_right = -40.0f;
     },
     "noise", 0.0f, "noise", false},
    {"noise without level statistics",
     [](ResultRecords& r) {
       // An SNR of 0 over a floor of 0 would meet both conditions if the record were valid.
       r.rms.valid = false;
       r.rms.estimated_snr_left = 0.0f;
       r.rms.background_noise_left = 0.0f;
     },
     "noise", 0.0f, "noise", false},

    // peak: sample peak above 3 dB, ramp (3, 9) rising.
    {"peak at 3", [](ResultRecords& r) { r.rms.peak = 3.0f; }, "peak", 0.0f, "peak", false},
    {"peak just above 3", [](ResultRecords& r) { r.rms.peak = just_above(3.0f); }, "peak", 0.0f,
     "peak", true},
    {"peak just below 3", [](ResultRecords& r) { r.rms.peak = just_below(3.0f); }, "peak", 0.0f,
     "peak", false},
    {"peak 6", [](ResultRecords& r) { r.rms.peak = 6.0f; }, "peak", 0.5f, "peak", true},
    {"peak 12", [](ResultRecords& r) { r.rms.peak = 12.0f; }, "peak", 1.0f, "peak", true},
    {"peak without level statistics",
     [](ResultRecords& r) {
       r.rms.valid = false;
       r.rms.peak = 12.0f;
     },
     "peak", 0.0f, "peak", false},

    // phase: down-mix level change beyond 3 dB, ramp (2, 5) rising.
    {"phase at -3", [](ResultRecords& r) { r.phase.rms_downmix_diff = -3.0f; }, "phase", 0.0f,
     "phase", false},
    {"phase just beyond -3",
     [](ResultRecords& r) { r.phase.rms_downmix_diff = just_below(-3.0f); }, "phase",
     1.0f / 3.0f, "phase", true},
    {"phase just inside -3",
     [](ResultRecords& r) { r.phase.rms_downmix_diff = just_above(-3.0f); }, "phase", 0.0f,
     "phase", false},
    {"phase +3.5", [](ResultRecords& r) { r.phase.rms_downmix_diff = 3.5f; }, "phase", 0.5f,
     "phase", true},
    {"phase -140", [](ResultRecords& r) { r.phase.rms_downmix_diff = -140.0f; }, "phase", 1.0f,
     "phase", true},
    {"phase NaN does not trigger", [](ResultRecords& r) { r.phase.rms_downmix_diff = kNaN; },
     "phase", 0.0f, "phase", false},
    {"phase without a record",
     [](ResultRecords& r) {
       // A change of -140 would score 1 in a valid record.
       r.phase.valid = false;
       r.phase.rms_downmix_diff = -140.0f;
     },
     "phase", 0.0f, "phase", false},

    // fake_stereo: down-mix level change below 0.001, ramp (1e-8, 0.001)
    // falling.
    {"fake stereo at 0.001", [](ResultRecords& r) { r.phase.rms_downmix_diff = 0.001f; },
     "fake_stereo", 0.0f, "fake_stereo", false},
    {"fake stereo just below 0.001",
     [](ResultRecords& r) { r.phase.rms_downmix_diff = just_below(0.001f); }, "fake_stereo",
     0.0f, "fake_stereo", true},
    {"fake stereo just above 0.001",
     [](ResultRecords& r) { r.phase.rms_downmix_diff = just_above(0.001f); }, "fake_stereo",
     0.0f, "fake_stereo", false},
    {"fake stereo -0.0005", [](ResultRecords& r) { r.phase.rms_downmix_diff = -0.0005f; },
     "fake_stereo", 0.500005f, "fake_stereo", true},
    {"fake stereo identical channels", [](ResultRecords& r) { r.phase.rms_downmix_diff = 0.0f; },
     "fake_stereo", 1.0f, "fake_stereo", true},
    {"fake stereo without a record",
     [](ResultRecords& r) {
       // A change of 0 means identical channels and would score 1, so a default of 0 in an invalid
       // record must not be taken for fake stereo.
       r.phase.valid = false;
       r.phase.rms_downmix_diff = 0.0f;
     },
     "fake_stereo", 0.0f, "fake_stereo", false},
};

TEST(Scoring, EachCheckAtAndAroundItsThresholds) {
  for (const CheckCase& c : kCheckCases) {
    // Built anew for each case, so edits do not add up.
    ResultRecords records = clean_stereo();
    c.edit(records);
    const json info = score(records);
    // Stops the test when the section was left out, because the lookups below would throw on null.
    ASSERT_TRUE(info.is_object()) << c.name;
    const std::string key = std::string("score_") + c.type;
    const json& scores = info.at("score");
    // The order of the branches matters. kAbsent is an ordinary number and would otherwise reach
    // the numeric comparison, while NaN needs isnan() because it is not equal even to itself.
    if (c.expected == kAbsent) {
      EXPECT_FALSE(scores.contains(key)) << c.name;
    } else if (std::isnan(c.expected)) {
      ASSERT_TRUE(scores.contains(key)) << c.name;
      // NaN is kept in the document and written out as null.
      EXPECT_TRUE(scores.at(key).is_number_float() &&
                  std::isnan(scores.at(key).get<double>()))
          << c.name << ": " << scores.at(key);
    } else {
      ASSERT_TRUE(scores.contains(key)) << c.name;
      // Just past a threshold a ramp gives a few ulps above 0.
      EXPECT_NEAR(scores.at(key).get<double>(), c.expected, 1e-5) << c.name;
    }
    EXPECT_EQ(has_tag(info, c.tag), c.tagged) << c.name << ": tags " << info.at("tag");
  }
}

TEST(Scoring, TagsFollowTheOrderOfTheChecks) {
  ResultRecords r = clean_stereo();
  // Silence and loudness can be raised together because silence uses the left level here and
  // loudness uses the integrated value.
  r.rms.left_total = -55.0f;                 // silence
  r.loudness.integrated_loudness = -4.0f;    // too_loud
  r.rms.estimated_snr_left = -1.0f;          // snr, noise
  r.rms.background_noise_left = -40.0f;
  r.clip.rate = 0.25f;                       // clipping
  r.cutoff.rel_left = 5000.0f;               // cutoff_frequency
  r.rms.dc_offset_left = 0.5f;               // dc_offset
  r.rms.normed_std_left = -25.0f;            // dynamic_range
  r.rms.peak = 12.0f;                        // peak
  r.phase.rms_downmix_diff = -6.0f;          // phase
  const json info = score(r);
  const std::vector<std::string> expected = {
      "silence",       "too_loud", "snr",  "clipping", "cutoff_frequency", "dc_offset",
      "dynamic_range", "noise",    "peak", "phase"};
  EXPECT_EQ(tags_of(info), expected);
  // Sorted by name, unlike the tags. Silence scores 0.5 and loudness 2 / 3, so they raise tags but
  // are not among the worst types, which all score 1.
  EXPECT_EQ(info.at("score").at("worst_type"),
            "clipping,cutoff_frequency,dc_offset,dynamic_range,noise,peak,phase,snr");
}

// Records that make every check score above 0 (the phase and fake-stereo
// checks exclude each other, so `downmix_diff` picks one).
ResultRecords everything_wrong(float downmix_diff) {
  ResultRecords r = clean_stereo();
  // Low enough for the silence check but far above -200, where a recording counts as pure silence
  // and gets no section at all.
  r.rms.left_total = -55.0f;
  // Loudness has to come from the integrated value, because one left level cannot be both below
  // -50 and above -5.
  r.loudness.integrated_loudness = -4.0f;
  r.rms.estimated_snr_left = -1.0f;
  r.rms.background_noise_left = -40.0f;
  r.clip.rate = 0.25f;
  r.cutoff.rel_left = 5000.0f;
  r.rms.dc_offset_left = 0.5f;
  r.rms.normed_std_left = -25.0f;
  r.rms.peak = 12.0f;
  // -6 triggers the phase check, 0 the fake-stereo check, and -0.5 neither of them.
  r.phase.rms_downmix_diff = downmix_diff;
  return r;
}

TEST(Scoring, EverySwitchTurnsItsEntryOff) {
  struct Case {
    // A pointer to member lets one loop body flip a different switch in each case.
    uint8_t ScoreConfig::*enabled;
    const char* type;
    const char* tag;  // nullptr: the entry never tags
    float downmix_diff;
  };
  const Case cases[] = {
      {&ScoreConfig::enable_pure_silence, "pure_silence", nullptr, -6.0f},
      {&ScoreConfig::enable_silence, "silence", "silence", -6.0f},
      {&ScoreConfig::enable_too_loud, "loudness", "too_loud", -6.0f},
      {&ScoreConfig::enable_snr_lte0, "snr", "snr", -6.0f},
      {&ScoreConfig::enable_clipping, "clipping", "clipping", -6.0f},
      {&ScoreConfig::enable_cutoff_frequency, "cutoff_frequency", "cutoff_frequency", -6.0f},
      {&ScoreConfig::enable_dc_offset, "dc_offset", "dc_offset", -6.0f},
      {&ScoreConfig::enable_dynamic_range, "dynamic_range", "dynamic_range", -6.0f},
      {&ScoreConfig::enable_noise, "noise", "noise", -6.0f},
      {&ScoreConfig::enable_peak_gt3, "peak", "peak", -6.0f},
      {&ScoreConfig::enable_phase, "phase", "phase", -6.0f},
      {&ScoreConfig::enable_fake_stereo, "fake_stereo", "fake_stereo", 0.0f},
  };
  for (const Case& c : cases) {
    const ResultRecords records = everything_wrong(c.downmix_diff);
    const json on = score(records);
    ScoreConfig config;
    config.*c.enabled = 0;
    const json off = score(records, config);

    const std::string key = std::string("score_") + c.type;
    ASSERT_TRUE(on.at("score").contains(key)) << c.type;
    EXPECT_FALSE(off.at("score").contains(key)) << c.type;
    EXPECT_FALSE(off.at("score_mean").contains(std::string("score_mean_") + c.type)) << c.type;
    // Only the switched-off entry and the list of worst types may differ. The worst score stays in
    // the comparison: several checks score 1, so removing any one of them must leave it at 1.
    json rest = on.at("score");
    rest.erase(key);
    rest.erase("worst_type");
    json off_rest = off.at("score");
    off_rest.erase("worst_type");
    EXPECT_EQ(off_rest, rest) << c.type << ": the other entries stay as they were";

    std::vector<std::string> expected_tags = tags_of(on);
    // pure_silence has no tag to take out, so there both runs must give the same list.
    if (c.tag != nullptr) {
      EXPECT_TRUE(has_tag(on, c.tag)) << c.type;
      expected_tags.erase(std::find(expected_tags.begin(), expected_tags.end(), c.tag));
    }
    // Compares the whole list, so a switch that also removed or moved another check's tag would
    // fail.
    EXPECT_EQ(tags_of(off), expected_tags) << c.type;
  }
}

TEST(Scoring, AllChecksOffLeavesOnlyTheWorstEntries) {
  ScoreConfig config;
  for (uint8_t ScoreConfig::*enabled :
       {&ScoreConfig::enable_fake_stereo, &ScoreConfig::enable_cutoff_frequency,
        &ScoreConfig::enable_clipping, &ScoreConfig::enable_pure_silence,
        &ScoreConfig::enable_silence, &ScoreConfig::enable_dc_offset,
        &ScoreConfig::enable_too_loud, &ScoreConfig::enable_dynamic_range,
        &ScoreConfig::enable_peak_gt3, &ScoreConfig::enable_snr_lte0,
        &ScoreConfig::enable_phase, &ScoreConfig::enable_noise}) {
    config.*enabled = 0;
  }
  // The whole text is compared. The worst entries, their means and the tag list are written even
  // when empty, so a reader of the report can count on these keys.
  EXPECT_EQ(score(everything_wrong(-6.0f), config).dump(),
            "{\"score\":{\"worst_score\":0.0,\"worst_type\":\"\"},"
            "\"score_mean\":{\"score_mean_worst_score\":0.0,\"score_mean_worst_type\":\"\"},"
            "\"tag\":[]}");
}

TEST(Scoring, WorstTypeNamesEveryTie) {
  // A ramp that hands the peak value through as its score, so that a case
  // can place a score at an exact distance from the worst one.
  ScoreConfig pass_through;
  // With the trigger at 0 and a ramp from 0 to 1, a peak of 0.75 scores exactly 0.75.
  pass_through.peak_min = 0.0f;
  pass_through.peak_ramp = ScoreRamp{0.0f, 1.0f, true};
  // Floats between 0.5 and 1 are 2^-24 apart, so both constants are exact. They lie on either side
  // of the tie tolerance of 1e-6.
  const float one_minus_16_ulp = 1.0f - 16.0f * std::ldexp(1.0f, -24);  // 9.5e-7 below 1
  const float one_minus_17_ulp = 1.0f - 17.0f * std::ldexp(1.0f, -24);  // 1.01e-6 below 1

  struct Case {
    const char* name;
    float clip_rate;  // the clipping score is 1 above 0.001
    float peak;       // the peak score under `pass_through`
    // A double, because the float score is widened in the report. The case with 1e-6f expects the
    // widened float and not the double 1e-6.
    double worst_score;
    const char* worst_type;
  };
  const Case cases[] = {
      {"two types both 1", 0.25f, 1.0f, 1.0, "clipping,peak"},
      {"9.5e-7 apart ties", 0.25f, one_minus_16_ulp, 1.0, "clipping,peak"},
      {"1.01e-6 apart does not", 0.25f, one_minus_17_ulp, 1.0, "clipping"},
      {"the larger alone", 0.0f, 0.75f, 0.75, "peak"},
      // The float nearest 1e-6 lies just below the double 1e-6, so the zero
      // scores tie with it.
      {"a worst score within the tolerance of zero", 0.0f, 1e-6f, 1e-6f,
       "clipping,cutoff_frequency,dc_offset,dynamic_range,fake_stereo,loudness,noise,peak,"
       "phase,pure_silence,silence,snr"},
      {"nothing wrong", 0.0f, 0.0f, 0.0, ""},
  };
  for (const Case& c : cases) {
    ResultRecords r = clean_stereo();
    r.clip.rate = c.clip_rate;
    r.rms.peak = c.peak;
    const json s = score(r, pass_through).at("score");
    EXPECT_EQ(s.at("worst_score").get<double>(), c.worst_score) << c.name;
    // Ties are joined by commas in alphabetical order, whichever check reached the score first.
    EXPECT_EQ(s.at("worst_type"), c.worst_type) << c.name;
  }
}

TEST(Scoring, UnscoredEntryNeverBecomesTheWorst) {
  ResultRecords r = clean_stereo();
  // Opens the silence check while the level is NaN, which leaves score_silence unscored. DC offset
  // at 0.065 then provides a real score of 0.5 that has to win.
  r.rms.peak = -51.0f;
  r.rms.left_total = kNaN;
  r.rms.dc_offset_left = 0.065f;
  const json s = score(r).at("score");
  EXPECT_TRUE(std::isnan(s.at("score_silence").get<double>()));
  // Comparisons with NaN are false, so a search for the largest score that started from NaN or
  // took it over would get stuck there.
  EXPECT_NEAR(s.at("worst_score").get<double>(), 0.5, 1e-6);
  EXPECT_EQ(s.at("worst_type"), "dc_offset");
}

TEST(Scoring, MeansDivideByTheNumberOfCalls) {
  ResultRecords r = clean_stereo();
  r.clip.rate = 0.25f;                // clipping 1
  r.rms.dc_offset_left = 0.065f;      // dc_offset 0.5
  r.rms.normed_std_left = -19.6f;     // dynamic_range 0.2
  // The counter starts at 2 and is raised before the division, so the divisor is 3. What gets
  // divided is the score of this call, since no other scores are passed in.
  const json info = score(r, ScoreConfig{}, 2);  // the third call
  const json& s = info.at("score");
  const json& mean = info.at("score_mean");
  // Every score, including the two worst entries, has a counterpart among the means.
  ASSERT_EQ(mean.size(), s.size());
  for (const auto& entry : s.items()) {
    // Holds text, which cannot be divided. It is checked by itself after the loop.
    if (entry.key() == "worst_type") continue;
    // Dropping the six characters of "score_" turns score_clipping into score_mean_clipping. The
    // key worst_score lacks that prefix and needs its own name.
    const std::string mean_key = entry.key() == "worst_score"
                                     ? "score_mean_worst_score"
                                     : "score_mean_" + entry.key().substr(6);
    // Divided in float and widened afterwards, as the report does. Dividing in double would give
    // other digits for 1 / 3 and fail the exact comparison.
    const float expected = entry.value().get<float>() / 3.0f;
    EXPECT_EQ(mean.at(mean_key).get<double>(), static_cast<double>(expected)) << mean_key;
  }
  EXPECT_EQ(mean.at("score_mean_clipping").get<double>(), static_cast<double>(1.0f / 3.0f));
  EXPECT_EQ(mean.at("score_mean_worst_type"), "clipping");
}

TEST(Scoring, CounterCountsEveryCallAndNeverResets) {
  ResultRecords silent;
  silent.rms.valid = true;
  // Far below the pure-silence limit of -200, so the two calls below write no section.
  silent.rms.left_total = -300.0f;
  uint64_t counter = 0;
  json report = json::object();
  get_score_result(report, silent, ScoreConfig{}, counter);
  get_score_result(report, silent, ScoreConfig{}, counter);
  EXPECT_FALSE(report.contains("anomaly_info"));
  ResultRecords records = clean_stereo();
  records.clip.rate = 0.25f;
  get_score_result(report, records, ScoreConfig{}, counter);
  EXPECT_EQ(counter, 3u);
  // The two silent calls count in the divisor, so a clipping score of 1 gives 1 / 3.
  EXPECT_EQ(report["anomaly_info"]["score_mean"]["score_mean_worst_score"].get<double>(),
            static_cast<double>(1.0f / 3.0f));

  // Far beyond any stream's number of reports the counter still divides.
  uint64_t many = uint64_t{1} << 40;
  get_score_result(report, records, ScoreConfig{}, many);
  EXPECT_EQ(report["anomaly_info"]["score_mean"]["score_mean_clipping"].get<double>(),
            static_cast<double>(1.0f / static_cast<float>((uint64_t{1} << 40) + 1)));
}

TEST(Scoring, PureSilence) {
  struct Case {
    const char* name;
    bool rms_valid;
    float left_total;
    // Decides only whether the score entry is written. Detection, the warning and the omission of
    // the section do not depend on it, as the second case shows.
    bool enable_pure_silence;
    bool silent;  // no "anomaly_info" and the warning line
  };
  const Case cases[] = {
      {"zeros", true, -300.0f, true, true},
      {"zeros, switch off", true, -300.0f, false, true},
      {"just below -200", true, just_below(-200.0f), true, true},
      {"at -200", true, -200.0f, true, false},
      {"at -200, switch off", true, -200.0f, false, false},
      {"no level statistics", false, -300.0f, true, false},
  };
  for (const Case& c : cases) {
    ResultRecords r = clean_stereo();
    r.rms.valid = c.rms_valid;
    r.rms.left_total = c.left_total;
    ScoreConfig config;
    config.enable_pure_silence = c.enable_pure_silence ? 1 : 0;

    // Has to exist before the scoring call, because the warning is written to stderr during that
    // call.
    aml_test::StderrCapture capture;
    const json info = score(r, config);
    const std::string log = capture.take();

    // The text between the comma and the closing bracket is left unchecked, so the match does not
    // depend on it.
    const bool warned =
        log.find("[peltra][NORVACORE: get_score_result@scoring.cpp,") != std::string::npos &&
        log.find("] is_pure_silence\n") != std::string::npos;
    EXPECT_EQ(warned, c.silent) << c.name << ": " << log;
    EXPECT_EQ(info.is_null(), c.silent) << c.name;
    // In the silent cases `info` is null and has nothing to look up.
    if (!c.silent) {
      const json& s = info.at("score");
      EXPECT_EQ(s.contains("score_pure_silence"), c.enable_pure_silence) << c.name;
      if (c.enable_pure_silence) {
        EXPECT_EQ(s.at("score_pure_silence"), 0.0) << c.name;
      }
      // The log must be completely empty, not just free of the silence warning.
      EXPECT_TRUE(log.empty()) << c.name << ": " << log;
    }
  }
}

TEST(Scoring, WithoutLevelStatistics) {
  // Records of a stream with the RMS measurement switched off: whatever
  // its fields hold, the level checks score 0 and DC has no entry.
  ResultRecords r = everything_wrong(-0.5f);
  // The left level of -55 and the other bad level values stay in the record. Only the flag says
  // they must not be used.
  r.rms.valid = false;
  // This and the next two lines put back the values that do not come from the level statistics.
  // Any tag still raised would then have to stem from the invalid level fields.
  r.clip.rate = 0.0f;
  r.cutoff.rel_left = 16000.0f;
  r.loudness.integrated_loudness = -23.0f;
  const json info = score(r);
  const json& s = info.at("score");
  for (const char* type : {"silence", "loudness", "snr", "dynamic_range", "noise", "peak"}) {
    EXPECT_EQ(s.at(std::string("score_") + type), 0.0) << type;
  }
  // Absent rather than 0, in contrast to the six level checks above.
  EXPECT_FALSE(s.contains("score_dc_offset"));
  EXPECT_EQ(s.at("score_pure_silence"), 0.0);
  EXPECT_TRUE(tags_of(info).empty()) << info.at("tag");
}

TEST(Scoring, AddsOnlyAnomalyInfo) {
  // Stands for a report that other parts have already filled in. These entries must survive the
  // scoring unchanged.
  json report = {{"version", "1.4.3"}, {"rms_stats", {{"peak", -6.0}}}};
  uint64_t counter = 0;
  get_score_result(report, clean_stereo(), ScoreConfig{}, counter);
  EXPECT_EQ(report.size(), 3u);
  EXPECT_EQ(report.at("version"), "1.4.3");
  EXPECT_EQ(report.at("rms_stats").at("peak"), -6.0);
  // The three members are the scores, their means and the tags.
  EXPECT_EQ(report.at("anomaly_info").size(), 3u);
}

}  // namespace
