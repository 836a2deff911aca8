#include "scoring.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "log_print.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

using nlohmann::json;

// Scores closer to the worst one than this count as equally bad.
constexpr double kWorstTieTolerance = 1e-6;

// The larger score; a side that could not be scored (NaN) leaves the
// whole check unscored instead of being dropped silently.
float max_score(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<float>::quiet_NaN();
  return a > b ? a : b;
}

// The scores of one call, ordered by type name, and its tags in the order
// they were raised.
struct ScoreSheet {
  std::map<std::string, float> scores;
  std::vector<std::string> tags;

  void set(const char* type, float score) { scores[type] = score; }
  void set_tagged_if_positive(const char* type, float score) {
    set(type, score);
    if (score > 0.0f) tags.emplace_back(type);
  }
};

bool is_pure_silence(const RmsResult& rms, const ScoreConfig& config) {
  return rms.valid && rms.left_total < config.pure_silence_level_max;
}

// The checks below run in this order; each writes its own entry.

void score_silence(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  if (!rms.valid) {
    sheet.set("silence", 0.0f);
    return;
  }
  const bool left_silent =
      rms.peak < c.silence_peak_max || rms.left_total < c.silence_level_max;
  const float left = left_silent ? c.silence_ramp.score(rms.left_total) : 0.0f;
  const float right = rms.has_right && rms.right_total < c.silence_level_max
                          ? c.silence_ramp.score(rms.right_total)
                          : 0.0f;
  sheet.set_tagged_if_positive("silence", max_score(left, right));
}

void score_loudness(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  const LoudnessResult& loudness = r.loudness;
  if (!loudness.valid || !rms.valid ||
      !(loudness.integrated_loudness > c.too_loud_integrated_min ||
        rms.left_total > c.too_loud_left_min)) {
    sheet.set("loudness", 0.0f);
    return;
  }
  const float integrated = c.too_loud_integrated_ramp.score(loudness.integrated_loudness);
  const float left = c.too_loud_level_ramp.score(rms.left_total);
  const float right = rms.has_right && rms.right_total > c.too_loud_right_min
                          ? c.too_loud_level_ramp.score(rms.right_total)
                          : 0.0f;
  sheet.set("loudness", max_score(integrated, max_score(left, right)));
  sheet.tags.emplace_back("too_loud");
}

void score_snr(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  if (!rms.valid) {
    sheet.set("snr", 0.0f);
    return;
  }
  const float left =
      rms.estimated_snr_left < c.snr_max ? c.snr_ramp.score(rms.estimated_snr_left) : 0.0f;
  const float right = rms.has_right && rms.estimated_snr_right < c.snr_max
                          ? c.snr_ramp.score(rms.estimated_snr_right)
                          : 0.0f;
  sheet.set_tagged_if_positive("snr", max_score(left, right));
}

void score_clipping(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const ClipResult& clip = r.clip;
  if (!clip.has_left) {
    sheet.set("clipping", 0.0f);
    return;
  }
  float rate = 0.0f;
  float left = 0.0f;
  if (clip.rate > c.clip_rate_min || clip.peak_rate_left > c.peak_rate_left_min) {
    rate = c.clip_rate_ramp.score(clip.rate);
    left = c.peak_rate_ramp.score(clip.peak_rate_left);
  }
  // The right channel's peak rate counts on its own, whatever the left says.
  const float right = clip.has_right && clip.peak_rate_right > c.peak_rate_right_min
                          ? c.peak_rate_ramp.score(clip.peak_rate_right)
                          : 0.0f;
  sheet.set_tagged_if_positive("clipping", max_score(rate, max_score(left, right)));
}

void score_cutoff_frequency(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const CutoffResult& cutoff = r.cutoff;
  const bool left_low = cutoff.rel_left < c.rel_left_max &&
                        cutoff.rel_left_conf > c.rel_left_conf_min &&
                        cutoff.band_std_left < c.band_std_left_max;
  // Only a low left band opens the check; the right side cannot on its own.
  if (!cutoff.has_left || !left_low) {
    sheet.set("cutoff_frequency", 0.0f);
    return;
  }
  const bool right_low = cutoff.has_right && cutoff.rel_right < c.rel_right_max &&
                         cutoff.rel_right_conf > c.rel_right_conf_min &&
                         cutoff.band_std_right < c.band_std_right_max;
  const float left = c.cutoff_ramp.score(cutoff.rel_left);
  const float right = right_low ? c.cutoff_ramp.score(cutoff.rel_right) : 0.0f;
  sheet.set("cutoff_frequency", max_score(left, right));
  sheet.tags.emplace_back("cutoff_frequency");
}

void score_dc_offset(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  // Without level statistics there is nothing to say about DC: no entry.
  if (!rms.valid) return;
  // The signed offset is compared: a negative offset never triggers.
  if (!(rms.dc_offset_left > c.dc_offset_left_min)) {
    sheet.set("dc_offset", 0.0f);
    return;
  }
  const float left = c.dc_offset_ramp.score(rms.dc_offset_left);
  const float right = rms.has_right && rms.dc_offset_right > c.dc_offset_right_min
                          ? c.dc_offset_ramp.score(rms.dc_offset_right)
                          : 0.0f;
  sheet.set("dc_offset", max_score(left, right));
  sheet.tags.emplace_back("dc_offset");
}

void score_dynamic_range(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  if (!rms.valid || !(rms.normed_std_left < c.normed_std_left_max)) {
    sheet.set("dynamic_range", 0.0f);
    return;
  }
  const float left = c.dynamic_range_ramp.score(rms.normed_std_left);
  const float right = rms.has_right && rms.normed_std_right < c.normed_std_right_max
                          ? c.dynamic_range_ramp.score(rms.normed_std_right)
                          : 0.0f;
  sheet.set("dynamic_range", max_score(left, right));
  sheet.tags.emplace_back("dynamic_range");
}

void score_noise(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  // A high noise floor with little signal above it, on either side.
  const bool left_noisy = rms.estimated_snr_left <= c.noise_snr_max &&
                          rms.background_noise_left > c.noise_floor_min;
  const bool right_noisy = rms.has_right && rms.estimated_snr_right <= c.noise_snr_max &&
                           rms.background_noise_right > c.noise_floor_min;
  const bool noisy = rms.valid && (left_noisy || right_noisy);
  sheet.set_tagged_if_positive("noise", noisy ? 1.0f : 0.0f);
}

void score_peak(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const RmsResult& rms = r.rms;
  if (!rms.valid || !(rms.peak > c.peak_min)) {
    sheet.set("peak", 0.0f);
    return;
  }
  sheet.set("peak", c.peak_ramp.score(rms.peak));
  sheet.tags.emplace_back("peak");
}

void score_phase(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  const float diff = std::fabs(r.phase.rms_downmix_diff);
  if (!r.phase.valid || !(diff > c.phase_diff_min)) {
    sheet.set("phase", 0.0f);
    return;
  }
  sheet.set("phase", c.phase_ramp.score(diff));
  sheet.tags.emplace_back("phase");
}

void score_fake_stereo(const ResultRecords& r, const ScoreConfig& c, ScoreSheet& sheet) {
  // A down-mix exactly as loud as the channels: both carry the same signal.
  const float diff = std::fabs(r.phase.rms_downmix_diff);
  if (!r.phase.valid || !(diff < c.fake_stereo_diff_max)) {
    sheet.set("fake_stereo", 0.0f);
    return;
  }
  sheet.set("fake_stereo", c.fake_stereo_ramp.score(diff));
  sheet.tags.emplace_back("fake_stereo");
}

struct Check {
  uint8_t ScoreConfig::*enabled;
  void (*run)(const ResultRecords&, const ScoreConfig&, ScoreSheet&);
};

// The order in which the checks run, and so the order of the tags.
constexpr Check kChecks[] = {
    {&ScoreConfig::enable_silence, score_silence},
    {&ScoreConfig::enable_too_loud, score_loudness},
    {&ScoreConfig::enable_snr_lte0, score_snr},
    {&ScoreConfig::enable_clipping, score_clipping},
    {&ScoreConfig::enable_cutoff_frequency, score_cutoff_frequency},
    {&ScoreConfig::enable_dc_offset, score_dc_offset},
    {&ScoreConfig::enable_dynamic_range, score_dynamic_range},
    {&ScoreConfig::enable_noise, score_noise},
    {&ScoreConfig::enable_peak_gt3, score_peak},
    {&ScoreConfig::enable_phase, score_phase},
    {&ScoreConfig::enable_fake_stereo, score_fake_stereo},
};

// "score", "score_mean" and "tag" from the finished sheet; `calls` counts
// this call too.
json build_anomaly_info(const ScoreSheet& sheet, uint64_t calls) {
  // An unscored (NaN) entry never becomes the worst one.
  float worst = 0.0f;
  for (const auto& entry : sheet.scores) {
    if (entry.second > worst) worst = entry.second;
  }
  std::string worst_type;
  if (worst > 0.0f) {
    for (const auto& entry : sheet.scores) {
      const float gap = worst - entry.second;
      if (static_cast<double>(gap) < kWorstTieTolerance) {
        if (!worst_type.empty()) worst_type += ',';
        worst_type += entry.first;
      }
    }
  }

  const float n = static_cast<float>(calls);
  json score = json::object();
  json score_mean = json::object();
  for (const auto& entry : sheet.scores) {
    score["score_" + entry.first] = entry.second;
    score_mean["score_mean_" + entry.first] = entry.second / n;
  }
  score["worst_score"] = worst;
  score["worst_type"] = worst_type;
  score_mean["score_mean_worst_score"] = worst / n;
  score_mean["score_mean_worst_type"] = worst_type;

  json info = json::object();
  info["score"] = std::move(score);
  info["score_mean"] = std::move(score_mean);
  info["tag"] = sheet.tags;
  return info;
}

}  // namespace

void get_score_result(json& report, const ResultRecords& records, const ScoreConfig& config,
                      uint64_t& call_counter) {
  ++call_counter;

  if (is_pure_silence(records.rms, config)) {
    // Whatever the switch says: digital silence has nothing left to score.
    NORVA_LOG(kLogWarning, "get_score_result", "is_pure_silence");
    return;
  }
  ScoreSheet sheet;
  if (config.enable_pure_silence) sheet.set("pure_silence", 0.0f);

  for (const Check& check : kChecks) {
    if (config.*check.enabled) check.run(records, config, sheet);
  }
  report["anomaly_info"] = build_anomaly_info(sheet, call_counter);
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
