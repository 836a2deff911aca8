// Loudness meter: the loudness core behind the processor interface.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H
#define AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class LoudnessMeter : public AudioMetricProcessor {
 public:
  explicit LoudnessMeter(bool vectorized);
  ~LoudnessMeter() override;

  std::string name() const override;
  void prepare(const ProcessParams& params) override;
  void reset() override;
  void process(const AudioBlock& block) override;
  FeatureMap get_results() override;
  FeatureMap get_features() override;

  float integrated_loudness() const;
  float loudness_range() const;
  float lra_end() const;
  float lra_start() const;
  float max_mom_loud() const;
  float max_short_term_loud() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H
