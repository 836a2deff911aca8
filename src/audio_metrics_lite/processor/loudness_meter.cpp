/*
 * Forwards the processor interface to one LoudnessAnalyzer and packs its readings into feature
 * maps keyed by number. Blocks go in through process, and the getters read what the analyser holds
 * at that moment without changing it. Until prepare is called the analyser runs with its
 * constructed setup, 44.1 kHz stereo, so any other stream needs prepare before its first block.
 */
#include "processor/loudness_meter.h"

#include "processor/loudness_analyzer.h"

namespace NORVA {
namespace RadizIzedevuDaza {

namespace {

// Feature identifiers of the loudness values.
constexpr int kMomentaryLoudnessId = 2;
constexpr int kShortTermLoudnessId = 3;
constexpr int kMaxMomentaryLoudnessId = 4;
constexpr int kMaxShortTermLoudnessId = 5;
constexpr int kIntegratedLoudnessId = 6;

// Wraps a scalar as a series of length one, the form in which both maps carry their values.
FeatureSeries single_value(float value) {
  FeatureSeries series;
  series.values.push_back(value);
  return series;
}

}  // namespace

class LoudnessMeter::Impl {
 public:
  LoudnessAnalyzer analyzer_;
};

LoudnessMeter::LoudnessMeter(bool /*vectorized*/) : impl_(std::make_shared<Impl>()) {}

LoudnessMeter::~LoudnessMeter() = default;

std::string LoudnessMeter::name() const { return "loudness_meter"; }

void LoudnessMeter::set_zero_padded_gating(bool on) {
  impl_->analyzer_.set_zero_padded_gating(on);
}

void LoudnessMeter::prepare(const ProcessParams& params) {
  // The rate also fixes how often readings change: 44100 Hz gives steps of 4410 samples, so after
  // 10000 samples the readings cover two steps and 1180 samples wait for the third.
  impl_->analyzer_.setup(static_cast<double>(params.sample_rate), params.num_channels);
}

void LoudnessMeter::reset() { impl_->analyzer_.reset(); }

void LoudnessMeter::process(const AudioBlock& block) {
  impl_->analyzer_.process(block.channels, block.num_samples, block.num_channels);
}

// The map is built anew on each call, so every identifier holds exactly one series however often
// this is called.
FeatureMap LoudnessMeter::get_results() {
  const LoudnessAnalyzer& analyzer = impl_->analyzer_;
  FeatureMap results;
  results[kMomentaryLoudnessId].push_back(single_value(analyzer.momentary_loudness()));
  results[kShortTermLoudnessId].push_back(single_value(analyzer.short_term_loudness()));
  return results;
}

// The loudness range and its two ends are not in this map; they are reachable only through the
// accessors below.
FeatureMap LoudnessMeter::get_features() {
  const LoudnessAnalyzer& analyzer = impl_->analyzer_;
  FeatureMap features;
  features[kMaxMomentaryLoudnessId].push_back(single_value(analyzer.max_momentary_loudness()));
  features[kMaxShortTermLoudnessId].push_back(single_value(analyzer.max_short_term_loudness()));
  features[kIntegratedLoudnessId].push_back(single_value(analyzer.integrated_loudness()));
  return features;
}

float LoudnessMeter::integrated_loudness() const { return impl_->analyzer_.integrated_loudness(); }

float LoudnessMeter::loudness_range() const { return impl_->analyzer_.loudness_range(); }

float LoudnessMeter::lra_end() const { return impl_->analyzer_.lra_end(); }

float LoudnessMeter::lra_start() const { return impl_->analyzer_.lra_start(); }

float LoudnessMeter::max_mom_loud() const { return impl_->analyzer_.max_momentary_loudness(); }

float LoudnessMeter::max_short_term_loud() const {
  return impl_->analyzer_.max_short_term_loudness();
}

float LoudnessMeter::momentary_loudness() const { return impl_->analyzer_.momentary_loudness(); }

float LoudnessMeter::short_term_loudness() const {
  return impl_->analyzer_.short_term_loudness();
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
