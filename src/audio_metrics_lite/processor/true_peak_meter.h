// True peak: the largest level of the waveform a converter rebuilds from
// the samples, in dBTP, per channel and over all channels.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_TRUE_PEAK_METER_H
#define AUDIO_METRICS_LITE_PROCESSOR_TRUE_PEAK_METER_H

#include <cstdint>
#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Oversampling of the true-peak measurement: 4 below 96 kHz, 2 below
// 192 kHz, 1 (the sample peak) at and above, so that the reconstruction is
// always examined at 192 kHz or more.
int32_t true_peak_oversampling(int32_t sample_rate);

// Each channel is oversampled by polyphase interpolation and its largest
// absolute value kept, the samples' own included (dravik::OversampledPeak).
// A NaN or infinite sample counts as silence. The stream is taken as
// preceded and followed by silence, so the values between the newest
// samples and the end count as soon as they are read.
class TruePeakMeter : public AudioMetricProcessor {
 public:
  // vectorized is accepted for the common constructor shape; the
  // interpolator always runs four lanes.
  explicit TruePeakMeter(bool vectorized);
  ~TruePeakMeter() override;

  // "true_peak_meter".
  std::string name() const override;
  // Designs the interpolator for the sample rate, one per channel, and
  // clears the peaks.
  void prepare(const ProcessParams& params) override;
  // Clears the peaks and the interpolators' history.
  void reset() override;
  // Measures one block of any length; channels beyond the prepared count
  // are ignored.
  void process(const AudioBlock& block) override;

  // dBTP (20·log10 of the peak, 0 dBTP is full scale); -300 before any
  // sample and for digital silence.
  float true_peak() const;
  float true_peak_left() const;
  // -300 for a mono stream.
  float true_peak_right() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_TRUE_PEAK_METER_H
