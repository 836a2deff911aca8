// The values of each report section, kept by the engine between the
// processors and the document; the scoring reads them.
#ifndef AUDIO_METRICS_LITE_RESULT_RECORDS_H
#define AUDIO_METRICS_LITE_RESULT_RECORDS_H

namespace NORVA {
namespace RadizIzedevuDaza {

// Has no valid flag: has_left takes that role, and score_clipping enters 0 without it.
struct ClipResult {
  bool has_left = false;
  bool has_right = false;
  float rate = 0.0f;
  float peak_rate_left = 0.0f;
  float peak_rate_right = 0.0f;
};

// The zero defaults do not stand for silence: 0 lies above the too-loud threshold of -5, so valid
// must be tested before any level is used.
struct LoudnessResult {
  bool valid = false;
  float delta_loudness = 0.0f;
  float integrated_loudness = 0.0f;
  float loudness_range = 0.0f;
  float lra_end = 0.0f;
  float lra_start = 0.0f;
  float max_mom_loud = 0.0f;
  float max_short_term_loud = 0.0f;
};

// A default rms_downmix_diff of 0 would look like identical channels to score_fake_stereo; only
// valid tells it from a measured 0.
struct PhaseResult {
  bool valid = false;
  bool has_phase_issue = false;
  float rms_before_downmix = 0.0f;
  float rms_after_downmix = 0.0f;
  float rms_downmix_diff = 0.0f;
};

// Right-hand fields mean something only when has_right is set; otherwise they keep 0, which is
// itself a possible level.
struct RmsResult {
  bool valid = false;
  bool has_right = false;
  float background_noise_left = 0.0f;
  float dc_offset_left = 0.0f;
  float dynamic_range_left = 0.0f;
  float estimated_snr_left = 0.0f;
  float left_total = 0.0f;
  float minimum = 0.0f;
  float normed_std_left = 0.0f;
  float peak = 0.0f;
  float std_left = 0.0f;
  // Filled for mono too, as 0.
  float left_right_diff = 0.0f;
  float background_noise_right = 0.0f;
  float dc_offset_right = 0.0f;
  float dynamic_range_right = 0.0f;
  float estimated_snr_right = 0.0f;
  float normed_std_right = 0.0f;
  float std_right = 0.0f;
  float right_total = 0.0f;
};

// has_left doubles as the sign that any record was produced.
struct CutoffResult {
  bool has_left = false;
  bool has_right = false;
  float left = 0.0f;
  float rel_left = 0.0f;
  float rel_left_conf = 0.0f;
  float band_std_left = 0.0f;
  float f_centroid_left = 0.0f;
  float right = 0.0f;
  float rel_right = 0.0f;
  float rel_right_conf = 0.0f;
  float band_std_right = 0.0f;
  float f_centroid_right = 0.0f;
  // The left channel's gains, or the mean of both channels in stereo.
  float spkr_gain_200hz = 0.0f;
  float spkr_gain_150hz = 0.0f;
  float spkr_gain_100hz = 0.0f;
};

// The five records, replaced together by prepare and reset.
struct ResultRecords {
  // The builders set the flags to true but never back to false, so a record must be replaced by a
  // default one before a new stream; otherwise right-hand values of an earlier stereo stream would
  // show up in a mono report.
  ClipResult clip;
  LoudnessResult loudness;
  PhaseResult phase;
  RmsResult rms;
  CutoffResult cutoff;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_RESULT_RECORDS_H
