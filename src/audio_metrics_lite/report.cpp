/*
 * Turns the figures held by the processors into one JSON report and its text form. Most section
 * builders first copy the figures into a plain result record, which the scoring reads later, and
 * then write the section from that record, so report and scores rest on the same numbers. The
 * true-peak builder has no record and adds its keys to the loudness section, so it has to run
 * after the loudness builder. Serialising comes last, once all sections are in place.
 */
#include "report.h"

#include "processor/am_cutoff_freq.h"
#include "processor/am_rms.h"
#include "processor/clip_detection.h"
#include "processor/loudness_meter.h"
#include "processor/phase_check.h"
#include "processor/true_peak_meter.h"

namespace NORVA {
namespace RadizIzedevuDaza {

using nlohmann::json;

// The extern declaration in report.h gives this array external linkage; a const at namespace scope
// would otherwise be private to this source file.
const char kLibraryVersion[] = "1.4.3";

// Every object below starts as json::object() rather than as a null value
// that its first operator[] turns into an object: if that conversion cannot
// allocate, the value is left typed as an object without storage, which its
// destructor would then dereference. Built this way, running out of memory
// while building a report is an ordinary std::bad_alloc.

void add_report_frame(json& report, int32_t num_channels, int32_t sample_rate) {
  report["version"] = kLibraryVersion;
  json audio_params = json::object();
  audio_params["num_channel"] = num_channels;
  audio_params["sample_rate"] = sample_rate;
  report["audio_params"] = std::move(audio_params);
}

// Returning early leaves out the "clipping" key and does not touch the record. If has_left is
// false there, the scoring gives clipping a plain 0.
void add_clipping_section(json& report, const ClipDetection& clip, ClipResult& result) {
  // Both lists stay empty until the detector's first block.
  if (clip.clip_counts().empty()) return;
  if (clip.clip_positions().empty()) return;

  result.rate = clip.clip_rate();
  const std::vector<float> peak_rates = clip.peak_rates();
  if (!peak_rates.empty()) {
    result.has_left = true;
    result.peak_rate_left = peak_rates[0];
  }
  // Only exactly two rates fill the right side: one rate is mono, and with three or more only the
  // first is reported.
  if (peak_rates.size() == 2) {
    result.has_right = true;
    result.peak_rate_right = peak_rates[1];
  }

  json section = json::object();
  // JSON numbers are stored as doubles, so a float is widened exactly and prints with the digits
  // of that double: 0.1f appears as 0.10000000149011612.
  section["rate"] = result.rate;
  if (result.has_left) section["peak_rate_left"] = result.peak_rate_left;
  if (result.has_right) section["peak_rate_right"] = result.peak_rate_right;
  report["clipping"] = std::move(section);
}

void add_loudness_section(json& report, const LoudnessMeter& meter,
                          const LoudnessOptions& options, LoudnessResult& result) {
  // Set without looking at the figures: it says that the meter was read, and the loudness check
  // scores 0 unless it is set.
  result.valid = true;
  result.integrated_loudness = meter.integrated_loudness();
  result.loudness_range = meter.loudness_range();
  result.lra_end = meter.lra_end();
  result.lra_start = meter.lra_start();
  result.max_mom_loud = meter.max_mom_loud();
  result.max_short_term_loud = meter.max_short_term_loud();
  // How far the loudest short-term stretch rises above the whole programme: a maximum of -10
  // against an integrated -14 gives 4.
  result.delta_loudness = result.max_short_term_loud - result.integrated_loudness;

  json section = json::object();
  section["delta_loudness"] = result.delta_loudness;
  section["integrated_loudness"] = result.integrated_loudness;
  section["loudness_range"] = result.loudness_range;
  section["lra_end"] = result.lra_end;
  section["lra_start"] = result.lra_start;
  section["max_mom_loud"] = result.max_mom_loud;
  section["max_short_term_loud"] = result.max_short_term_loud;
  // These two go straight from the meter into the section; the record has no part in them, so the
  // scoring does not depend on this option.
  if (options.current_loudness) {
    section["momentary_loudness"] = meter.momentary_loudness();
    section["short_term_loudness"] = meter.short_term_loudness();
  }
  report["loudness"] = std::move(section);
}

void add_true_peak_keys(json& report, const TruePeakMeter& meter, int32_t num_channels) {
  // at() throws when the key is missing, where operator[] would quietly create it. The reference
  // lets the keys land in the section already stored in the report.
  json& section = report.at("loudness");
  section["true_peak"] = meter.true_peak();
  section["true_peak_left"] = meter.true_peak_left();
  if (num_channels == 2) section["true_peak_right"] = meter.true_peak_right();
}

void add_phase_check_section(json& report, PhaseCheck& phase, PhaseResult& result) {
  result.valid = true;
  result.has_phase_issue = phase.has_phase_issue();
  result.rms_before_downmix = phase.rms_before_downmix();
  result.rms_after_downmix = phase.rms_after_downmix();
  // The sign is kept, so a loss in the down-mix is negative: -14 before and -20 after give -6. The
  // scoring takes the magnitude: 6 is above the default phase threshold of 3, while a difference
  // under 0.001 points to fake stereo.
  result.rms_downmix_diff = result.rms_after_downmix - result.rms_before_downmix;

  json section = json::object();
  section["has_phase_issue"] = result.has_phase_issue;
  section["rms_before_downmix"] = result.rms_before_downmix;
  section["rms_after_downmix"] = result.rms_after_downmix;
  section["rms_downmix_diff"] = result.rms_downmix_diff;
  report["phase_check"] = std::move(section);
}

void add_rms_stats_section(json& report, const RMS& rms, int32_t num_channels,
                           RmsResult& result) {
  result.valid = true;
  result.background_noise_left = rms.background_noise_left();
  result.dc_offset_left = rms.dc_offset_left();
  result.dynamic_range_left = rms.dynamic_range_left();
  // A difference of two levels: a total of -20 over a quietest block of -70 gives 50. The noise
  // check looks for small values here, the SNR check for negative ones.
  result.estimated_snr_left = rms.left_total() - rms.quietest_block_left();
  result.left_total = rms.left_total();
  result.minimum = rms.minimum();
  // The spread relative to the channel's own level, so that overall gain cancels out: -40 against
  // a total of -20 gives -20, which is below the default trigger of -19.5 and scores 1 on the
  // dynamic-range ramp.
  result.normed_std_left = rms.std_left() - rms.left_total();
  result.peak = rms.peak();
  result.std_left = rms.std_left();
  // For any other channel count has_right and the right-hand fields keep the values the record
  // came in with, and the right-hand keys are omitted when has_right is false.
  if (num_channels == 2) {
    result.has_right = true;
    result.background_noise_right = rms.background_noise_right();
    result.dc_offset_right = rms.dc_offset_right();
    result.dynamic_range_right = rms.dynamic_range_right();
    result.estimated_snr_right = rms.right_total() - rms.quietest_block_right();
    result.normed_std_right = rms.std_right() - rms.right_total();
    result.std_right = rms.std_right();
    result.right_total = rms.right_total();
    // Positive when the left channel is louder: -18 against -21 gives 3. Both totals must already
    // be in the record.
    result.left_right_diff = result.left_total - result.right_total;
  } else {
    result.left_right_diff = 0.0f;
  }

  json section = json::object();
  section["background_noise_left"] = result.background_noise_left;
  section["dc_offset_left"] = result.dc_offset_left;
  section["dynamic_range_left"] = result.dynamic_range_left;
  section["estimated_snr_left"] = result.estimated_snr_left;
  section["left_total"] = result.left_total;
  section["minimum"] = result.minimum;
  section["normed_std_left"] = result.normed_std_left;
  section["peak"] = result.peak;
  section["std_left"] = result.std_left;
  // Present for mono too, where it is 0, so a reader cannot tell from it alone that a right
  // channel exists.
  section["left_right_diff"] = result.left_right_diff;
  if (result.has_right) {
    section["background_noise_right"] = result.background_noise_right;
    section["dc_offset_right"] = result.dc_offset_right;
    section["dynamic_range_right"] = result.dynamic_range_right;
    section["estimated_snr_right"] = result.estimated_snr_right;
    section["normed_std_right"] = result.normed_std_right;
    section["std_right"] = result.std_right;
    section["right_total"] = result.right_total;
  }
  report["rms_stats"] = std::move(section);
}

void add_cutoff_frequency_section(json& report, CutoffFreq& cutoff, CutoffResult& result) {
  // Computed once and kept, since both channel blocks below read from the same list.
  const std::vector<CutoffChannelResult> records = cutoff.compute_results();
  // "left" and "right" stay 0: no figure fills them.
  if (!records.empty()) {
    const CutoffChannelResult& left = records[0];
    result.has_left = true;
    result.rel_left = left.cutoff_frequency;
    result.rel_left_conf = left.confidence;
    result.band_std_left = left.band_roughness;
    result.f_centroid_left = left.spectral_centroid;
    // The speaker gains have no side of their own: the left channel's values stand unless a second
    // record replaces them with the mean of both.
    result.spkr_gain_200hz = left.speaker_gain_200hz;
    result.spkr_gain_150hz = left.speaker_gain_150hz;
    result.spkr_gain_100hz = left.speaker_gain_100hz;
  }
  if (records.size() == 2) {
    const CutoffChannelResult& left = records[0];
    const CutoffChannelResult& right = records[1];
    result.has_right = true;
    result.rel_right = right.cutoff_frequency;
    result.rel_right_conf = right.confidence;
    result.band_std_right = right.band_roughness;
    result.f_centroid_right = right.spectral_centroid;
    // Arithmetic mean of the two channels, overwriting the left-only value set above: -6 and -10
    // give -8.
    result.spkr_gain_200hz = (left.speaker_gain_200hz + right.speaker_gain_200hz) * 0.5f;
    result.spkr_gain_150hz = (left.speaker_gain_150hz + right.speaker_gain_150hz) * 0.5f;
    result.spkr_gain_100hz = (left.speaker_gain_100hz + right.speaker_gain_100hz) * 0.5f;
  }

  json section;  // stays null without a record
  if (result.has_left) {
    section = json::object();
    section["left"] = result.left;
    section["rel_left"] = result.rel_left;
    section["rel_left_conf"] = result.rel_left_conf;
    section["band_std_left"] = result.band_std_left;
    section["f_centroid_left"] = result.f_centroid_left;
    if (result.has_right) {
      section["right"] = result.right;
      section["rel_right"] = result.rel_right;
      section["rel_right_conf"] = result.rel_right_conf;
      section["band_std_right"] = result.band_std_right;
      section["f_centroid_right"] = result.f_centroid_right;
    }
    section["spkr_gain_200hz"] = result.spkr_gain_200hz;
    section["spkr_gain_150hz"] = result.spkr_gain_150hz;
    section["spkr_gain_100hz"] = result.spkr_gain_100hz;
  }
  // Written in every case: with no records the key is there and holds null, unlike "clipping",
  // which is left out when nothing was measured.
  report["cutoff_frequency"] = std::move(section);
}

std::string serialize_report(const json& report) {
  // Every string of the report is ASCII; replacing invalid UTF-8 only keeps
  // serialisation from throwing whatever happens.
  return report.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
