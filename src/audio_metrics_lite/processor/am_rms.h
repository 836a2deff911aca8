// RMS statistics: levels, peak, DC offset, block-level spread, dynamic
// range, SNR estimate and background noise of a mono or stereo stream.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H
#define AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

// Feature identifiers of RMS::get_features. Each holds one series; the
// per-channel ones hold one value for mono and two (left, right) for stereo.
enum RmsFeature : int {
  RMS_FEATURE_TOTAL = 11,             // overall RMS level per channel, dB
  RMS_FEATURE_PEAK = 12,              // sample peak over all channels, dB
  RMS_FEATURE_MINIMUM = 13,           // smallest non-zero magnitude, dB
  RMS_FEATURE_DC_OFFSET = 14,         // mean sample value per channel, linear
  RMS_FEATURE_STD = 15,               // variance of the block mean magnitudes, dB
  RMS_FEATURE_LOUDEST_BLOCK = 16,     // level of the loudest full block, dB
  RMS_FEATURE_QUIETEST_BLOCK = 17,    // level of the quietest non-silent full block, dB
  RMS_FEATURE_DYNAMIC_RANGE = 18,     // loudest minus quietest block, dB
  RMS_FEATURE_BACKGROUND_NOISE = 19,  // noise floor after the signal became audible, dB
};

// Level statistics over everything fed since the last reset. Channel 0 and,
// for two-channel blocks, channel 1 are analysed; further channels are
// ignored. -300 stands for a level that does not exist.
//
// `vectorized` selects the lane pass (dravik::LevelScan, in the fastest form
// this CPU runs): block sums in four lanes, which the plain loops give up to
// the order of the single-precision additions, and the same extremes.
class RMS : public AudioMetricProcessor {
 public:
  explicit RMS(bool vectorized);
  ~RMS() override;

  std::string name() const override;
  void prepare(const ProcessParams& params) override;
  // Back to the constructed state; prepare must follow before process.
  void reset() override;
  // Accepts blocks of 1 to block_size samples per channel.
  void process(const AudioBlock& block) override;
  FeatureMap get_features() override;

  // Each accessor computes the features afresh. Without data they return
  // the no-data values (-300 for the totals, peak and minimum, 0 for the
  // others); a right-channel accessor of a mono stream returns its default
  // without computing anything.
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

  // The value of `channel` in the series of `id`, or `fallback` when the
  // stream has too few channels or the series holds no such value.
  float feature_value(int id, int channel, float fallback) const;

  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_AM_RMS_H
