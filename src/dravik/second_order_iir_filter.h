// One biquad defined by its coefficients at 48 kHz and re-designed for any
// sample rate.
//
// The constructor recovers the analog prototype behind the 48 kHz section
// (corner term, quality factor and the gains towards Nyquist, of the band
// term and at DC) by inverting the bilinear transform; design() maps it back
// for the requested rate in double precision. Filtering runs in single
// precision on the IIR engine: one channel on its mono form, two channels
// as the two lanes of its stereo form, and more channels each on a mono
// engine of its own, every channel with its own delay state.
//
// Calling order: construct, design() at least once, then process() any
// number of times; each design() restarts from zero state.
#ifndef DRAVIK_SECOND_ORDER_IIR_FILTER_H
#define DRAVIK_SECOND_ORDER_IIR_FILTER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "dravik/iir.h"

namespace dravik {

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

class SecondOrderIIRFilter {
 public:
  // The rate the constructor's coefficients belong to.
  static constexpr double reference_rate = 48000.0;

  SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2);
  virtual ~SecondOrderIIRFilter();
  SecondOrderIIRFilter(const SecondOrderIIRFilter&) = delete;
  SecondOrderIIRFilter& operator=(const SecondOrderIIRFilter&) = delete;

  // Computes the coefficients for sample_rate (> 0; 48000 exactly keeps the
  // constructor's) and rebuilds the engines with zero state. num_channels
  // sizes the engines for blocks of more than two channels.
  virtual void design(double sample_rate, int num_channels);
  virtual void finish() {}

  // Filters num_samples samples of channels[0 .. num_channels-1] in place.
  // A null channel array, num_channels <= 0 or a call before design() does
  // nothing.
  void process(float** channels, int num_samples, int num_channels);

  // first.process and then second.process over the same channels, for one
  // or two channels in a single pass that runs both sections at each sample
  // (the same values, with the two recurrences overlapping).
  static void process_cascade(SecondOrderIIRFilter& first, SecondOrderIIRFilter& second,
                              float** channels, int num_samples, int num_channels);

  // The pass of process_cascade for one or two channels without writing the
  // filtered samples: adds each channel's sum of squared filtered samples to
  // energies[c] (see IIRDRAVIK::cascade_energy). False, with nothing done,
  // for other channel counts or before design().
  static bool cascade_energy(SecondOrderIIRFilter& first, SecondOrderIIRFilter& second,
                             const float* const* channels, int num_samples, int num_channels,
                             double* energies);

  // The coefficients in effect, before their rounding to float.
  const BiquadCoefficients& coefficients() const { return current_; }

 private:
  std::vector<float> engine_coefficients(float form) const;
  void ensure_channel_engines(int num_channels);

  const BiquadCoefficients reference_;
  BiquadCoefficients current_;

  // Analog prototype, from the reference coefficients.
  double q_factor_ = 0;
  double gain_high_ = 0;     // towards the Nyquist end
  double gain_band_ = 0;     // of the band term
  double gain_low_ = 0;      // at DC
  double warped_angle_ = 0;  // atan of the corner term

  // The channel count given to the last design().
  std::int32_t num_channels_ = 0;
  std::shared_ptr<IIR<float>> stereo_iir_;
  std::shared_ptr<IIR<float>> mono_iir_;
  // One mono engine per channel for blocks of more than two channels.
  std::vector<std::shared_ptr<IIR<float>>> channel_iirs_;

  // Channel lists handed to the engines, kept so that process() does not
  // allocate.
  std::vector<float*> one_channel_;
  std::vector<float*> two_channels_;
};

}  // namespace dravik

#endif  // DRAVIK_SECOND_ORDER_IIR_FILTER_H
