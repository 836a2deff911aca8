// Clip detection: runs of samples stuck at the block extremes.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H
#define AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Feature identifiers of ClipDetection::get_results, both about the most
// recent block: one series per channel each.
enum ClipFeature : int {
  CLIP_FEATURE_COUNT = 8,  // "clip count": the number of events
  CLIP_FEATURE_INDEX = 9,  // "clip index": where the events start in the block
};

// Finds clip events in channel 0 (left) and channel 1 (right); further
// channels are ignored. A clip event is a run of samples at the block's
// maximum or minimum, entered or left with a jump. Independently counts the
// samples within 10 % of the block extremes.
//
// `vectorized` finds the extremes and the distances from them with the
// four-lane kernels; the plain loops give identical results.
class ClipDetection : public AudioMetricProcessor {
 public:
  // Event positions kept per channel. Counts and rates stay exact beyond
  // it; only the position history stops growing, so that a pathological
  // stream (a clipped square wave has an event every few samples) cannot
  // exhaust memory.
  static constexpr std::size_t kMaxKeptPositions = std::size_t{1} << 18;

  explicit ClipDetection(bool vectorized);
  ~ClipDetection() override;

  std::string name() const override;
  void prepare(const ProcessParams& params) override;
  // Clears all results; prepare must follow before process.
  void reset() override;
  // Accepts blocks of 1 to block_size samples per channel.
  void process(const AudioBlock& block) override;
  FeatureMap get_results() override;

  // Clip events per channel since reset (two entries); empty until the
  // first block.
  const std::vector<uint32_t>& clip_counts() const;
  // Absolute positions (samples per channel since reset) at which events
  // started, increasing, per analysed channel; the first kMaxKeptPositions
  // of each channel. Empty until the first block.
  const std::vector<std::vector<uint64_t>>& clip_positions() const;
  // Share of the stream's samples that lie in clipped runs; an event at the
  // same position in both channels counts once. -1 before the first block.
  float clip_rate() const;
  // Share of samples near the block extremes, left and right (0 for mono).
  std::vector<float> peak_rates() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_CLIP_DETECTION_H
