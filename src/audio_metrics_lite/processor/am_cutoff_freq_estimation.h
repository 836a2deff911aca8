// Bandwidth estimation from one channel's long-term spectrum: the steps that
// ComputeRealFc chains, exposed for their tests. Callers use ComputeRealFc
// (am_cutoff_freq.h).
//
// Every function takes its own copy of the spectrum it reads. Arithmetic is
// single precision unless a comment says otherwise; sums run in index order.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_ESTIMATION_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_ESTIMATION_H

#include <vector>

namespace NORVA {
namespace RadizIzedevuDaza {

// Magnitude-weighted mean frequency of bins 1 .. n-1, bin k at the running
// sum of k steps of nyquist / (n - 2). -1 when the spectrum is empty or
// holds no energy above bin 0.
float spectral_centroid(std::vector<float> magnitude, float nyquist);

// Weight of a frequency in the speaker figures: 0 outside [10, 16000) Hz,
// a ramp from -8 dB at 10 Hz to 0 dB at 100 Hz, 1 up to 2000 Hz and
// 3.1623 (+5 dB) above.
float speaker_weight(float frequency);

// Weighted energy at or below `corner` Hz as the loss in dB that removing
// it would cause: -10 log10(1 - r) for the share r. 0 when r < 1 % or
// there is no energy, +infinity when r = 1.
float speaker_gain(std::vector<float> magnitude, float nyquist, float corner);

// Mean standard deviation, in dB, of the level spectrum in bands of
// (n - 1) / 16 bins, from bin 0 up to the band that holds `cutoff_bin`.
// 0 when the largest level is exactly 0 dB.
float band_std(std::vector<float> level, int cutoff_bin);

// Truncates toward zero into [lo, hi]; NaN gives lo. Spectra of hostile
// input carry NaN and infinities, whose conversion to int is undefined.
int truncate_to_index(float value, int lo, int hi);

struct CutoffEstimate {
  float frequency = 0.0f;   // Hz
  float confidence = 0.0f;  // 1 for a confirmed drop, 0 for the 99 % point
};

// The frequency above which the level spectrum (dB, bins 0 .. n-1 of an
// `fft_size`-point transform at `sample_rate`) has fallen away: the first
// confirmed group of steep drops at or above `min_cutoff_hz`, else the
// frequency below which 99 % of the level excess over the top bin lies.
CutoffEstimate estimate_cutoff(std::vector<float> level, int sample_rate, int fft_size,
                               float min_cutoff_hz, float min_drop_db, int drop_span,
                               int neighbour_bins, float level_tolerance_db, float floor_margin_db);

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_CUTOFF_FREQ_ESTIMATION_H
