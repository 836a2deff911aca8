// The largest magnitude of a sampled signal and of its reconstruction
// between the samples, found by oversampling with a polyphase interpolator.
//
// The sample peak under-reads the waveform a converter rebuilds from the
// samples by up to about 3 dB (a quarter-rate sine whose peaks fall midway
// between samples). Oversampling by 2 or 4 and taking the largest absolute
// value of the interpolated signal reads those peaks within a fraction of a
// dB.
#ifndef DRAVIK_OVERSAMPLED_PEAK_H
#define DRAVIK_OVERSAMPLED_PEAK_H

#include <array>
#include <vector>

namespace dravik {

// Taps of every interpolating phase (the phase on the samples has one more).
constexpr int kInterpolatorTapsPerPhase = 12;
// The largest oversampling factor.
constexpr int kMaxOversampling = 4;

// The interpolation low-pass for `factor` (1 to kMaxOversampling), at the
// oversampled rate: factor × kInterpolatorTapsPerPhase + 1 taps, symmetric,
// centred on tap factor × kInterpolatorTapsPerPhase / 2. Factor 1 gives the
// single tap 1. See the .cpp for its design.
std::vector<double> design_interpolation_filter(int factor);

// One channel. prepare designs the filter; process and peak allocate
// nothing and keep the state between calls, so any cut of the stream into
// blocks gives the same peak.
class OversampledPeak {
 public:
  // Input samples of history each interpolated value needs besides the
  // newest one.
  static constexpr int kHistory = kInterpolatorTapsPerPhase - 1;
  // Samples taken into the delay line per pass.
  static constexpr int kChunk = 128;
  // Samples per skip test within a pass; at least kHistory, so that a
  // segment's window lies within it and the segment before.
  static constexpr int kSegment = 32;

  // Which form of the interpolator's scan prepare chooses: the fastest this
  // CPU runs (AVX2's eight lanes on x86-64 CPUs that have them), or the
  // four-lane form, which tests compare it with. Both give the same bits.
  enum class ScanForm { kFastest, kFourLanes };

  // Designs the interpolator for `factor` (1 to kMaxOversampling; 1 reads
  // the sample peak) and clears the state.
  void prepare(int factor, ScanForm form = ScanForm::kFastest);
  // Clears the delay line and the peak.
  void reset();
  // Feeds n samples. A NaN or infinite sample counts as 0 (a converter
  // cannot play it): it neither sets the peak nor reaches the filter, whose
  // state therefore stays finite.
  void process(const float* samples, int n);
  // The largest absolute value of the samples and of the interpolated
  // signal so far, the stream taken as preceded and followed by silence
  // (the values between the last samples and that silence included); 0
  // before any sample. Linear, 1.0 is full scale.
  float peak() const;

  int factor() const { return factor_; }

 private:
  // Interpolating phases of line_[kHistory .. kHistory + count), into peak.
  float scan(const float* line, int count, float peak) const;

  int factor_ = 1;
  // The scan of factor_'s phases in the form prepare chose.
  float (*phase_scan_)(const float* line, int count, const float* lane_taps, float peak) = nullptr;
  // The interpolating phases folded by the filter's symmetry (see the
  // .cpp): per pair of mirrored phases the coefficients of the pair sums,
  // then of the pair differences, then those of the middle phase, each
  // repeated over four lanes.
  std::array<float, (kMaxOversampling - 1) * kInterpolatorTapsPerPhase / 2 * 4> lane_taps_{};
  // No interpolated value exceeds this times the largest input magnitude
  // in its window (the largest sum of |taps| of a phase, rounded up).
  float gain_bound_ = 1.0f;
  // kHistory samples of history, then the samples of the current pass.
  std::array<float, kHistory + kChunk> line_{};
  float peak_ = 0.0f;
};

}  // namespace dravik

#endif  // DRAVIK_OVERSAMPLED_PEAK_H
