// Loudness meter: the loudness analyser behind the processor interface. The
// analyser only reads the engine's samples, so they stay untouched for the
// processors that run after it.
#ifndef AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H
#define AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H

#include <memory>

#include "processor/audio_metric_processor.h"

namespace NORVA {
namespace RadizIzedevuDaza {

class LoudnessMeter : public AudioMetricProcessor {
 public:
  // vectorized is accepted for the common constructor shape and not used.
  explicit LoudnessMeter(bool vectorized);
  ~LoudnessMeter() override;

  // "loudness_meter".
  std::string name() const override;
  // Whether the gating also takes the zero-padded windows of the first
  // 3 s (see LoudnessAnalyzer); off by default, kept through prepare and
  // reset.
  void set_zero_padded_gating(bool on);
  // Configures steps of a tenth of a second for the stream and clears all
  // measurements.
  void prepare(const ProcessParams& params) override;
  // Clears all measurements.
  void reset() override;
  // Measures one block; it must not carry more channels than prepared.
  void process(const AudioBlock& block) override;
  // {2: momentary loudness, 3: short-term loudness} of the last completed
  // step, one value each.
  FeatureMap get_results() override;
  // {4: largest momentary, 5: largest short-term, 6: integrated loudness}.
  FeatureMap get_features() override;

  // Report values, read from the analyser at the moment of the call. LUFS,
  // except loudness_range (LU); -300 while a value does not exist yet.
  float integrated_loudness() const;
  // lra_end - lra_start in single precision.
  float loudness_range() const;
  float lra_end() const;
  float lra_start() const;
  float max_mom_loud() const;
  float max_short_term_loud() const;
  // Loudness of the last completed step, floored at -120 LUFS; -300
  // before the first step.
  float momentary_loudness() const;
  float short_term_loudness() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace RadizIzedevuDaza
}  // namespace NORVA

#endif  // AUDIO_METRICS_LITE_PROCESSOR_LOUDNESS_METER_H
