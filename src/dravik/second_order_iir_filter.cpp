/*
 * Re-derives a second-order section for a sample rate from coefficients given at reference_rate,
 * then filters float channels in place with it. The constructor turns the reference coefficients
 * into rate-independent parameters, and design maps those back to coefficients and builds new
 * engines. Until design has run, process leaves the samples untouched. One channel, two channels
 * and larger counts use separate engines, each with its own delay state, so a stream should keep
 * its channel count between designs.
 */
#include "dravik/second_order_iir_filter.h"

#include <cmath>

namespace dravik {

namespace {

// Form selectors of the engine's coefficient list.
constexpr float kMonoForm = 1.0f;
constexpr float kStereoForm = 2.0f;

std::shared_ptr<IIR<float>> make_engine(const std::vector<float>& coefficients) {
  auto engine = std::make_shared<IIR<float>>();
  engine->set_coefficients(coefficients);
  return engine;
}

}  // namespace

// Inverts the bilinear formulas of design. With a1 = -1 and a2 = 0.5, f is 0.5 and g is 2.5, so k
// = sqrt(0.2), about 0.447, and q_factor_ = 0.447 / 0.4, about 1.118. f / g must be positive and
// a2 must differ from 1, which holds for any stable section.
SecondOrderIIRFilter::SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2)
    : reference_{b0, b1, b2, a1, a2}, current_(reference_), one_channel_(1), two_channels_(2) {
  // The denominator at z = 1 and at z = -1.
  const double f = (a1 + a2) + 1.0;
  const double g = (a2 - a1) + 1.0;
  const double k = std::sqrt(f / g);
  q_factor_ = k / ((2.0 - 2.0 * a2) / g);
  warped_angle_ = std::atan(k);
  // The gains at z = -1 and z = 1 are gain_high_ and gain_low_; gain_band_ weights the k / Q term
  // of the numerator.
  gain_high_ = ((b0 - b1) + b2) / g;
  gain_band_ = (b0 - b2) / (1.0 - a2);
  gain_low_ = ((b0 + b1) + b2) / f;
}

SecondOrderIIRFilter::~SecondOrderIIRFilter() = default;

void SecondOrderIIRFilter::design(double sample_rate, int num_channels) {
  num_channels_ = num_channels;
  // The exact match keeps the given coefficients bit for bit, without the rounding of atan
  // followed by tan.
  if (sample_rate == reference_rate) {
    current_ = reference_;
  } else {
    // The angle scales inversely with the rate: k = 1 at the reference (pi / 4) becomes tan(pi /
    // 8), about 0.414, at twice that rate. The scaled angle must stay below pi / 2.
    const double k = std::tan(warped_angle_ * reference_rate / sample_rate);
    const double k2 = k * k;
    const double k_over_q = k / q_factor_;
    const double c = 1.0 / ((k2 + k_over_q) + 1.0);
    const double band = gain_band_ * k / q_factor_;
    current_.b0 = c * ((gain_high_ + band) + gain_low_ * k2);
    current_.b1 = c * 2.0 * (gain_low_ * k2 - gain_high_);
    current_.b2 = c * ((gain_high_ - band) + gain_low_ * k2);
    current_.a1 = c * 2.0 * (k2 - 1.0);
    current_.a2 = c * ((k2 - k_over_q) + 1.0);
  }
  // New engines start from zero state.
  stereo_iir_ = make_engine(engine_coefficients(kStereoForm));
  // Assigned after the stereo engine, since the other methods test only mono_iir_ to tell that
  // both exist.
  mono_iir_ = make_engine(engine_coefficients(kMonoForm));
  channel_iirs_.clear();
  ensure_channel_engines(num_channels);
}

void SecondOrderIIRFilter::process(float** channels, int num_samples, int num_channels) {
  if (channels == nullptr || num_channels <= 0 || !mono_iir_) return;
  if (num_channels == 1) {
    one_channel_[0] = channels[0];
    mono_iir_->process(one_channel_, one_channel_, num_samples);
  } else if (num_channels == 2) {
    two_channels_[0] = channels[0];
    two_channels_[1] = channels[1];
    stereo_iir_->process(two_channels_, two_channels_, num_samples);
  } else {
    // Allocates only when the count exceeds the engines already built.
    ensure_channel_engines(num_channels);
    for (int ch = 0; ch < num_channels; ++ch) {
      one_channel_[0] = channels[ch];
      channel_iirs_[ch]->process(one_channel_, one_channel_, num_samples);
    }
  }
}

void SecondOrderIIRFilter::process_cascade(SecondOrderIIRFilter& first,
                                           SecondOrderIIRFilter& second, float** channels,
                                           int num_samples, int num_channels) {
  const bool designed = first.mono_iir_ && second.mono_iir_;
  // Larger counts run as two full passes, and process itself handles null or undesigned input.
  if (channels == nullptr || !designed || num_channels < 1 || num_channels > 2) {
    first.process(channels, num_samples, num_channels);
    second.process(channels, num_samples, num_channels);
    return;
  }
  if (num_channels == 1) {
    first.one_channel_[0] = channels[0];
    IIR<float>::process_cascade(*first.mono_iir_, *second.mono_iir_, first.one_channel_,
                                first.one_channel_, num_samples);
  } else {
    first.two_channels_[0] = channels[0];
    first.two_channels_[1] = channels[1];
    IIR<float>::process_cascade(*first.stereo_iir_, *second.stereo_iir_, first.two_channels_,
                                first.two_channels_, num_samples);
  }
}

std::vector<float> SecondOrderIIRFilter::engine_coefficients(float form) const {
  // a0 is 1: the coefficients are normalised.
  return {form,
          static_cast<float>(current_.b0),
          static_cast<float>(current_.b1),
          static_cast<float>(current_.b2),
          1.0f,
          static_cast<float>(current_.a1),
          static_cast<float>(current_.a2)};
}

// Grows the list without shrinking it: going from 6 to 8 channels adds two engines with zero
// state, and the first six keep theirs.
void SecondOrderIIRFilter::ensure_channel_engines(int num_channels) {
  if (num_channels <= 2) return;
  const std::vector<float> coefficients = engine_coefficients(kMonoForm);
  while (channel_iirs_.size() < static_cast<std::size_t>(num_channels)) {
    channel_iirs_.push_back(make_engine(coefficients));
  }
}

bool SecondOrderIIRFilter::cascade_energy(SecondOrderIIRFilter& first,
                                          SecondOrderIIRFilter& second,
                                          const float* const* channels, int num_samples,
                                          int num_channels, double* energies) {
  const bool designed = first.mono_iir_ && second.mono_iir_;
  // A refusal leaves energies as it was.
  if (channels == nullptr || !designed || num_channels < 1 || num_channels > 2) return false;
  if (num_channels == 1) {
    return IIR<float>::cascade_energy(*first.mono_iir_, *second.mono_iir_, channels, num_samples,
                                      energies);
  }
  return IIR<float>::cascade_energy(*first.stereo_iir_, *second.stereo_iir_, channels,
                                    num_samples, energies);
}

}  // namespace dravik
