/*
 * Measures true peak by giving every prepared channel its own oversampling detector and converting
 * the linear peaks to dB only when a level is asked for. prepare creates the detectors and has to
 * come before process, which skips channels that have none. reset keeps the detectors and their
 * factor but clears what they have measured.
 */
#include "processor/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "dravik/oversampled_peak.h"

namespace NORVA {
namespace RadizIzedevuDaza {

namespace {

// No peak yet (or digital silence): the -300 the loudness section reports
// for a value that does not exist, so that the section reads alike.
constexpr float kNoPeakDb = -300.0f;

float to_dbtp(float peak) {
  // The negated comparison also catches NaN, and keeps zero away from log10, which would return
  // minus infinity.
  if (!(peak > 0.0f)) return kNoPeakDb;
  const double level = 20.0 * std::log10(static_cast<double>(peak));
  // A peak of 0.5 gives about -6.02; a peak under 1e-15 would fall below -300 and is raised to it,
  // so no reading is lower than the "no peak" value.
  return static_cast<float>(std::max(level, static_cast<double>(kNoPeakDb)));
}

}  // namespace

int32_t true_peak_oversampling(int32_t sample_rate) {
  if (sample_rate < 96000) return 4;
  if (sample_rate < 192000) return 2;
  return 1;
}

class TruePeakMeter::Impl {
 public:
  float channel_peak(std::size_t channel) const {
    // A channel that was not prepared reads as peak 0, which to_dbtp turns into -300; this is how
    // true_peak_right answers for mono.
    return channel < channels_.size() ? channels_[channel].peak() : 0.0f;
  }

  std::vector<dravik::OversampledPeak> channels_;
};

TruePeakMeter::TruePeakMeter(bool /*vectorized*/) : impl_(std::make_shared<Impl>()) {}

TruePeakMeter::~TruePeakMeter() = default;

std::string TruePeakMeter::name() const { return "true_peak_meter"; }

void TruePeakMeter::prepare(const ProcessParams& params) {
  // A negative count becomes 0 before the cast, which would otherwise wrap it to a huge size.
  // assign replaces every detector, so no peak survives from an earlier configuration.
  impl_->channels_.assign(static_cast<std::size_t>(std::max(params.num_channels, 0)),
                          dravik::OversampledPeak());
  const int factor = true_peak_oversampling(params.sample_rate);
  for (dravik::OversampledPeak& channel : impl_->channels_) channel.prepare(factor);
}

void TruePeakMeter::reset() {
  for (dravik::OversampledPeak& channel : impl_->channels_) channel.reset();
}

void TruePeakMeter::process(const AudioBlock& block) {
  // A block with fewer channels than prepared leaves the remaining detectors untouched.
  const std::size_t channels =
      std::min(impl_->channels_.size(), static_cast<std::size_t>(std::max(block.num_channels, 0)));
  for (std::size_t c = 0; c < channels; ++c) {
    impl_->channels_[c].process(block.channels[c], block.num_samples);
  }
}

float TruePeakMeter::true_peak() const {
  float peak = 0.0f;
  for (const dravik::OversampledPeak& channel : impl_->channels_) {
    // Channels are compared as linear peaks, so a single conversion to dB follows the loop.
    peak = std::max(peak, channel.peak());
  }
  return to_dbtp(peak);
}

float TruePeakMeter::true_peak_left() const { return to_dbtp(impl_->channel_peak(0)); }

float TruePeakMeter::true_peak_right() const { return to_dbtp(impl_->channel_peak(1)); }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
