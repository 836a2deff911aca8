// Phase check: does the mono down-mix of a stereo stream lose level?
#ifndef AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H
#define AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Feature identifier of PhaseCheck::get_features: one series of three
// values, the issue flag (1 or 0), the level before and the level after the
// down-mix in dB.
enum PhaseFeature : int {
  PHASE_FEATURE_DOWNMIX = 10,
};

// Compares the mean of the two channels' RMS levels with the RMS level of
// the down-mix (L + R) / 2 over everything fed since the last reset; a
// down-mix at least 3 dB quieter is a phase issue (the channels partly
// cancel). Blocks that are not stereo are ignored.
//
// `vectorized` updates the three sums of a sample position as one four-lane
// multiply-add; the sums are identical to the plain loop's.
class PhaseCheck : public AudioMetricProcessor {
 public:
  explicit PhaseCheck(bool vectorized);
  ~PhaseCheck() override;

  std::string name() const override;
  void reset() override;
  void process(const AudioBlock& block) override;
  // Computes the levels afresh (and keeps them as the latest levels).
  // Without samples it prints a message to standard output and reports no
  // issue and the levels of the log floor.
  FeatureMap get_features() override;

  // Each accessor calls get_features.
  bool has_phase_issue();
  float rms_before_downmix();
  float rms_after_downmix();

 private:
  class Impl;

  float feature_value(int index);

  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_PHASE_CHECK_H
