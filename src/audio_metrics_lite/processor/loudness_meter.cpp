#include "processor/loudness_meter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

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

// Pointer slots a fresh copy holds before its first block.
constexpr std::size_t kInitialChannelSlots = 32;

FeatureSeries single_value(float value) {
  FeatureSeries series;
  series.values.push_back(value);
  return series;
}

}  // namespace

class LoudnessMeter::Impl {
 public:
  // The analyser filters and squares in place, so it is fed this copy.
  struct BlockCopy {
    int32_t num_channels = 0;
    int32_t num_samples = 0;
    // One pointer per channel into samples, then a null.
    std::vector<float*> channels = std::vector<float*>(kInitialChannelSlots, nullptr);
    // Channel after channel.
    std::vector<float> samples;
  };

  void copy(const AudioBlock& block) {
    const int32_t num_channels = std::max<int32_t>(block.num_channels, 0);
    const int32_t num_samples = std::max<int32_t>(block.num_samples, 0);
    block_copy_.num_channels = num_channels;
    block_copy_.num_samples = num_samples;
    const std::size_t length = static_cast<std::size_t>(num_samples);
    // Every value is overwritten by the copy below; the storage is kept
    // from block to block.
    block_copy_.samples.resize(static_cast<std::size_t>(num_channels) * length);
    block_copy_.channels.resize(static_cast<std::size_t>(num_channels) + 1);
    for (int32_t c = 0; c < num_channels; ++c) {
      float* destination = block_copy_.samples.data() + static_cast<std::size_t>(c) * length;
      block_copy_.channels[c] = destination;
      if (length > 0) std::copy_n(block.channels[c], length, destination);
    }
    block_copy_.channels[num_channels] = nullptr;
  }

  LoudnessAnalyzer analyzer_;
  BlockCopy block_copy_;
};

LoudnessMeter::LoudnessMeter(bool /*vectorized*/) : impl_(std::make_shared<Impl>()) {}

LoudnessMeter::~LoudnessMeter() = default;

std::string LoudnessMeter::name() const { return "loudness_meter"; }

void LoudnessMeter::prepare(const ProcessParams& params) {
  impl_->analyzer_.setup(static_cast<double>(params.sample_rate), params.num_channels);
  // Room for the copy of a whole block, so that process does not allocate.
  const std::size_t channels = static_cast<std::size_t>(std::max(params.num_channels, 0));
  impl_->block_copy_.samples.reserve(channels *
                                     static_cast<std::size_t>(std::max(params.block_size, 0)));
  impl_->block_copy_.channels.reserve(channels + 1);
}

void LoudnessMeter::reset() { impl_->analyzer_.reset(); }

void LoudnessMeter::process(const AudioBlock& block) {
  // Only a block longer than the one prepared for can need memory here;
  // without it the block goes unmeasured rather than the exception leaving
  // the engine's process.
  try {
    impl_->copy(block);
  } catch (const std::bad_alloc&) {
    return;
  }
  Impl::BlockCopy& copy = impl_->block_copy_;
  // The pointer list is handed over as it is: the analyser reads its first
  // num_channels entries, and no list is built per block.
  impl_->analyzer_.process(copy.channels.data(), copy.num_samples, copy.num_channels);
}

FeatureMap LoudnessMeter::get_results() {
  const LoudnessAnalyzer& analyzer = impl_->analyzer_;
  FeatureMap results;
  results[kMomentaryLoudnessId].push_back(single_value(analyzer.momentary_loudness()));
  results[kShortTermLoudnessId].push_back(single_value(analyzer.short_term_loudness()));
  return results;
}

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

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
