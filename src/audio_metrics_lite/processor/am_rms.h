// RMS statistics: levels, peak, DC offset, block-level spread, dynamic
// range, SNR estimate and background noise.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class RMS : public AudioMetricProcessor {
 public:
  explicit RMS(bool vectorized);
  ~RMS() override;

  std::string name() const override;
  void prepare(const ProcessParams& params) override;
  void reset() override;
  void process(const AudioBlock& block) override;
  FeatureMap get_features() override;

  float left_total() const;
  float right_total() const;
  float peak() const;
  float minimum() const;
  float dc_offset_left() const;
  float dc_offset_right() const;
  float std_left() const;
  float std_right() const;
  float quietest_block_left() const;
  float quietest_block_right() const;
  float dynamic_range_left() const;
  float dynamic_range_right() const;
  float background_noise_left() const;
  float background_noise_right() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H
