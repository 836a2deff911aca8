// Phase check: does the mono down-mix of a stereo stream lose level?
#ifndef AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H
#define AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class PhaseCheck : public AudioMetricProcessor {
 public:
  explicit PhaseCheck(bool vectorized);
  ~PhaseCheck() override;

  std::string name() const override;
  void reset() override;
  void process(const AudioBlock& block) override;
  FeatureMap get_features() override;

  bool has_phase_issue();
  float rms_before_downmix();
  float rms_after_downmix();

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H
