// Clip detection: runs of samples stuck at the block extremes.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H
#define AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H

#include <cstdint>
#include <memory>
#include <vector>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class ClipDetection : public AudioMetricProcessor {
 public:
  explicit ClipDetection(bool vectorized);
  ~ClipDetection() override;

  std::string name() const override;
  void prepare(const ProcessParams& params) override;
  void reset() override;
  void process(const AudioBlock& block) override;
  FeatureMap get_results() override;

  // Clip events per channel since reset; empty until the first block.
  std::vector<uint32_t> clip_counts() const;
  // Absolute positions of the clip events per channel; empty until the
  // first block.
  std::vector<std::vector<uint32_t>> clip_positions() const;
  // Share of the stream's samples that lie in clipped runs.
  float clip_rate() const;
  // Share of samples near the block extremes, left and right.
  std::vector<float> peak_rates() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H
