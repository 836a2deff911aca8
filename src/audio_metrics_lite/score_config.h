// Which quality checks the scoring performs, and its fixed thresholds.
#ifndef AUDIO_METRICS_LITE_SCORE_CONFIG_H
#define AUDIO_METRICS_LITE_SCORE_CONFIG_H

#include <cstdint>

namespace NORVA {
namespace RadizIzedevuDaza {

// Maps a value onto a score in [0, 1]: a rising ramp gives 0 below lo, 1
// above hi and a straight line between; a falling ramp the mirror image.
struct ScoreRamp {
  float lo;
  float hi;
  bool rising;

  // Single precision throughout; a NaN value gives NaN.
  float score(float x) const {
    if (rising) {
      if (x < lo) return 0.0f;
      if (x > hi) return 1.0f;
      return (x - lo) / (hi - lo);
    }
    if (x < lo) return 1.0f;
    if (x > hi) return 0.0f;
    return (hi - x) / (hi - lo);
  }
};

struct ScoreConfig {
  // Switches, in the order of the "business_param" keys.
  uint8_t enable_fake_stereo = 1;
  uint8_t enable_cutoff_frequency = 1;
  uint8_t enable_clipping = 1;
  uint8_t enable_pure_silence = 1;
  uint8_t enable_silence = 1;
  uint8_t enable_dc_offset = 1;
  uint8_t enable_too_loud = 1;
  uint8_t enable_dynamic_range = 1;
  uint8_t enable_peak_gt3 = 1;
  uint8_t enable_snr_lte0 = 1;
  uint8_t enable_phase = 1;
  uint8_t enable_noise = 1;
  uint8_t enable_calc_badrate = 0;
  uint8_t enable_calc_score = 1;
  uint8_t enable_out_src_metrics = 1;

  // Trigger thresholds.
  float clip_rate_min = 5e-5f;
  float peak_rate_left_min = 0.05f;
  float peak_rate_right_min = 0.05f;
  float rel_left_max = 7000.0f;
  float rel_left_conf_min = 0.6f;
  float band_std_left_max = 5.0f;
  float rel_right_max = 7000.0f;
  float rel_right_conf_min = 0.6f;
  float band_std_right_max = 5.0f;
  float dc_offset_left_min = 0.03f;
  float dc_offset_right_min = 0.03f;
  float too_loud_left_min = -5.0f;
  float silence_level_max = -50.0f;
  float normed_std_left_max = -19.5f;
  float normed_std_right_max = -19.5f;
  float peak_min = 3.0f;
  float too_loud_right_min = -5.0f;
  float phase_diff_min = 3.0f;
  float fake_stereo_diff_max = 0.001f;
  float too_loud_integrated_min = -5.0f;
  float pure_silence_level_max = -200.0f;
  float silence_peak_max = -50.0f;
  float snr_max = 0.0f;
  float noise_snr_max = 10.0f;
  float noise_floor_min = -45.0f;

  // Score ramps.
  ScoreRamp silence_ramp{-60.0f, -50.0f, false};
  ScoreRamp cutoff_ramp{10000.0f, 15000.0f, false};
  ScoreRamp too_loud_integrated_ramp{-6.0f, -3.0f, true};
  ScoreRamp too_loud_level_ramp{-5.0f, -3.0f, true};
  ScoreRamp fake_stereo_ramp{1e-8f, 0.001f, false};
  ScoreRamp phase_ramp{2.0f, 5.0f, true};
  ScoreRamp dc_offset_ramp{0.03f, 0.1f, true};
  ScoreRamp dynamic_range_ramp{-20.0f, -19.5f, false};
  ScoreRamp peak_ramp{3.0f, 9.0f, true};
  ScoreRamp clip_rate_ramp{1e-5f, 0.001f, true};
  ScoreRamp peak_rate_ramp{0.05f, 0.1f, true};
  ScoreRamp snr_ramp{0.0f, 0.1f, false};
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_SCORE_CONFIG_H
