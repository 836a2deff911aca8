#include "processor/am_rms.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "dravik/level_scan.h"
#include "log_print.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

using dravik::BlockSums;

constexpr float kNoLevel = -300.0f;
// Linear values (amplitudes, energies, variances) at or below this have no
// level in dB.
constexpr double kLevelFloor = 1e-15;
// A block is silent below an energy of 1e-15 per sample (-150 dB); the
// background-noise floor starts from this seed, meaning "not seeded".
constexpr double kSilentEnergyPerSample = 1e-15;
constexpr float kFloorSeed = 1e-15f;
// Mean magnitude per sample above which a block counts as audible.
constexpr float kLoudThreshold = 0.0003f;
// Length of the tail window by expected stream duration.
constexpr int32_t kLongTailSeconds = 10;   // streams above 300 s
constexpr int32_t kMediumTailSeconds = 5;  // streams above 30 s

// Mean and population variance of a sequence (Welford). Carried in double
// precision so that hours of blocks neither drift the mean nor invent a
// spread for a steady signal, in constant memory.
class RunningSpread {
 public:
  void add(float value) {
    ++count_;
    const double delta = value - mean_;
    mean_ += delta / static_cast<double>(count_);
    m2_ += delta * (value - mean_);
  }
  double variance() const { return count_ > 0 ? m2_ / static_cast<double>(count_) : 0.0; }

 private:
  int64_t count_ = 0;
  double mean_ = 0.0;
  double m2_ = 0.0;
};

float amplitude_level(float amplitude) {
  return static_cast<double>(amplitude) > kLevelFloor ? 20.0f * std::log10(amplitude) : kNoLevel;
}

float block_energy_level(float energy, float block_length) {
  return static_cast<double>(energy) > kLevelFloor ? 10.0f * std::log10(energy / block_length)
                                                   : kNoLevel;
}

// The larger of a peak and a magnitude; a NaN magnitude leaves the peak.
float raise_peak(float peak, float magnitude) { return magnitude > peak ? magnitude : peak; }

void put_series(FeatureMap& map, int id, std::vector<float> values) {
  FeatureSeries series;
  series.values = std::move(values);
  map[id].push_back(std::move(series));
}

}  // namespace

// The measurement state. Extremes, totals and block statistics only grow
// between resets; reading them never changes them.
class RMS::Impl {
 public:
  explicit Impl(bool vectorized) : vectorized_(vectorized) {}

  void prepare(const ProcessParams& params);
  void reset() { *this = Impl(vectorized_); }
  void process(const AudioBlock& block);
  FeatureMap getOverallFeatures() const;

  int32_t num_channels() const { return num_channels_; }

 private:
  // The plain loops of the extremes.
  void track_extremes(const float* x, const float* y, int32_t n);
  // The stream's first sample seeds the extremes.
  void seed_extremes(const float* x, const float* y);
  // The extremes' one-by-one loop over samples i .. n-1, then the members
  // set from the running values.
  void finish_extremes(const float* x, const float* y, int32_t i, int32_t n, float peak,
                       float min_nonzero);
  void add_block_statistics(int c, const BlockSums& sums, int32_t n, int32_t k);

  // Samples per channel; 64 bits hold far more than a day of audio.
  int64_t samples_cnt_ = 0;
  // Running totals in double precision: a float total of a steady signal
  // stops growing long before 600 s. Each block's sums stay single precision.
  std::array<double, 2> sum_square_{};
  int32_t num_channels_ = 0;
  // Over all analysed channels.
  float peak_ = 0.0f;
  // Seeded by the first sample; 1.0 (0 dB) while no non-zero one was seen.
  float min_nonzero_ = 1.0f;
  std::array<double, 2> sum_{};
  std::array<float, 2> max_block_energy_{};
  // Below the silence threshold of a block until a non-silent full block
  // has been seen.
  std::array<float, 2> min_block_energy_{};
  std::array<float, 2> floor_energy_{kFloorSeed, kFloorSeed};
  int32_t block_size_ = 0;
  double sample_rate_ = 0.0;
  // One-way latch: an audible full block has been seen.
  bool loud_seen_ = false;
  int32_t max_samples_ = 0;
  int32_t tail_seconds_ = kMediumTailSeconds;
  // One-way latch, cleared once the stream reaches the tail window.
  bool before_tail_ = true;
  // Spread of the per-block mean magnitude, per channel.
  std::array<RunningSpread, 2> block_mean_abs_{};
  bool vectorized_;
};

FeatureMap RMS::Impl::getOverallFeatures() const {
  const int analysed = num_channels_ == 2 ? 2 : 1;
  std::array<float, 2> std_level{};
  for (int c = 0; c < analysed; ++c) {
    const float variance = static_cast<float>(block_mean_abs_[c].variance());
    std_level[c] =
        static_cast<double>(variance) < kLevelFloor ? kNoLevel : 10.0f * std::log10(variance);
  }

  FeatureMap map;
  if (num_channels_ < 1 || samples_cnt_ <= 0) {
    NORVA_LOG(kLogError, "getOverallFeatures",
              "Error samples_cnt_(%" PRId64 ") <= 0 || num_channels_(%d) < 1", samples_cnt_,
              num_channels_);
    put_series(map, RMS_FEATURE_TOTAL, {kNoLevel, kNoLevel});
    put_series(map, RMS_FEATURE_PEAK, {kNoLevel});
    put_series(map, RMS_FEATURE_MINIMUM, {kNoLevel});
    for (int id = RMS_FEATURE_DC_OFFSET; id <= RMS_FEATURE_BACKGROUND_NOISE; ++id) {
      put_series(map, id, {0.0f, 0.0f});
    }
    return map;
  }

  const float count = static_cast<float>(samples_cnt_);
  const float block_length = static_cast<float>(block_size_);
  std::vector<float> total, dc_offset, spread, loudest, quietest, dynamic_range, noise;
  for (int c = 0; c < analysed; ++c) {
    const float mean_square = static_cast<float>(sum_square_[c]) / count;
    total.push_back(amplitude_level(std::sqrt(mean_square)));
    dc_offset.push_back(static_cast<float>(sum_[c]) / count);
    spread.push_back(std_level[c]);
    const float loud = block_energy_level(max_block_energy_[c], block_length);
    const float quiet = block_energy_level(min_block_energy_[c], block_length);
    loudest.push_back(loud);
    quietest.push_back(quiet);
    dynamic_range.push_back(loud - quiet);
    const bool seeded =
        std::fabs(static_cast<double>(floor_energy_[c]) - kSilentEnergyPerSample) > kLevelFloor;
    noise.push_back(seeded ? 10.0f * std::log10(floor_energy_[c] / block_length) : kNoLevel);
  }
  put_series(map, RMS_FEATURE_TOTAL, std::move(total));
  put_series(map, RMS_FEATURE_DC_OFFSET, std::move(dc_offset));
  put_series(map, RMS_FEATURE_STD, std::move(spread));
  put_series(map, RMS_FEATURE_LOUDEST_BLOCK, std::move(loudest));
  put_series(map, RMS_FEATURE_QUIETEST_BLOCK, std::move(quietest));
  put_series(map, RMS_FEATURE_DYNAMIC_RANGE, std::move(dynamic_range));
  put_series(map, RMS_FEATURE_BACKGROUND_NOISE, std::move(noise));
  put_series(map, RMS_FEATURE_PEAK, {amplitude_level(peak_)});
  put_series(map, RMS_FEATURE_MINIMUM, {amplitude_level(min_nonzero_)});
  return map;
}

void RMS::Impl::prepare(const ProcessParams& params) {
  block_size_ = params.block_size;
  max_samples_ = params.max_samples;
  sample_rate_ = static_cast<double>(params.sample_rate);
  num_channels_ = params.num_channels;
  if (params.sample_rate < 1) return;

  // Expected duration in seconds.
  const float duration =
      static_cast<float>(params.max_samples) / static_cast<float>(params.sample_rate);
  if (duration > 300.0f) {
    tail_seconds_ = kLongTailSeconds;
  } else if (duration > 30.0f) {
    tail_seconds_ = kMediumTailSeconds;
  } else {
    tail_seconds_ = static_cast<int32_t>(std::max(duration / 10.0f, 1.0f));
  }
}

namespace {

void add_sample(BlockSums& sums, float x) {
  sums.sum += x;
  sums.magnitude += std::fabs(x);
  sums.energy += x * x;
}

BlockSums plain_block_sums(const float* x, int32_t n) {
  BlockSums sums;
  for (int32_t i = 0; i < n; ++i) add_sample(sums, x[i]);
  return sums;
}

}  // namespace

void RMS::Impl::process(const AudioBlock& block) {
  const int32_t k = block.num_channels;
  const int32_t n = block.num_samples;
  if (k < 1 || n < 1 || block.channels == nullptr) return;
  num_channels_ = k;

  // The last seconds before the expected end no longer lower the noise
  // floor (fade-outs are not background noise).
  const int64_t tail_samples =
      static_cast<int64_t>(tail_seconds_) * static_cast<int64_t>(std::trunc(sample_rate_));
  if (static_cast<int64_t>(max_samples_) - samples_cnt_ < tail_samples) before_tail_ = false;

  const float* x = block.channels[0];
  const float* y = k == 2 ? block.channels[1] : nullptr;
  const int analysed = k == 2 ? 2 : 1;
  std::array<BlockSums, 2> block_sums{};
  if (vectorized_) {
    if (samples_cnt_ == 0) seed_extremes(x, y);
    // Kept in registers: stores to the members would alias the samples.
    float peak = peak_;
    float min_nonzero = min_nonzero_;
    const int32_t done = dravik::fastest_level_scan().extremes_and_sums(
        x, y, n, peak, min_nonzero, block_sums[0], block_sums[1]);
    finish_extremes(x, y, done, n, peak, min_nonzero);
  } else {
    track_extremes(x, y, n);
    for (int c = 0; c < analysed; ++c) block_sums[c] = plain_block_sums(block.channels[c], n);
  }

  for (int c = 0; c < analysed; ++c) {
    const BlockSums& sums = block_sums[c];
    sum_[c] += sums.sum;
    sum_square_[c] += sums.energy;
    if (n == block_size_) add_block_statistics(c, sums, n, k);
    block_mean_abs_[c].add(sums.magnitude / static_cast<float>(n));
  }
  samples_cnt_ += n;
}

void RMS::Impl::seed_extremes(const float* x, const float* y) {
  const float ax = std::fabs(x[0]);
  const float ay = y != nullptr ? std::fabs(y[0]) : ax;
  // A NaN sample is no magnitude: it neither seeds nor replaces the peak.
  peak_ = raise_peak(raise_peak(0.0f, ax), ay);
  min_nonzero_ = std::min(ax, ay);
  if (!(min_nonzero_ > 0.0f)) min_nonzero_ = 1.0f;
}

void RMS::Impl::track_extremes(const float* x, const float* y, int32_t n) {
  int32_t i = 0;
  if (samples_cnt_ == 0) {
    seed_extremes(x, y);
    i = 1;
  }
  finish_extremes(x, y, i, n, peak_, min_nonzero_);
}

void RMS::Impl::finish_extremes(const float* x, const float* y, int32_t i, int32_t n, float peak,
                                float min_nonzero) {
  if (y == nullptr) {
    for (; i < n; ++i) {
      const float ax = std::fabs(x[i]);
      peak = std::max(peak, ax);
      if (x[i] != 0.0f && !std::isnan(x[i])) min_nonzero = std::min(min_nonzero, ax);
    }
  } else {
    for (; i < n; ++i) {
      const float ax = std::fabs(x[i]);
      const float ay = std::fabs(y[i]);
      peak = raise_peak(raise_peak(peak, ax), ay);
      // A pair with a zero sample in either channel says nothing about the
      // smallest level.
      const float smaller = std::min(ax, ay);
      if (smaller > 0.0f) min_nonzero = std::min(min_nonzero, smaller);
    }
  }
  peak_ = peak;
  min_nonzero_ = min_nonzero;
}

void RMS::Impl::add_block_statistics(int c, const BlockSums& sums, int32_t n, int32_t k) {
  const float energy = sums.energy;
  const double silence = static_cast<double>(n) * kSilentEnergyPerSample;
  const float silence_f = static_cast<float>(silence);

  max_block_energy_[c] = std::max(max_block_energy_[c], energy);
  if (energy > silence_f) {
    min_block_energy_[c] =
        min_block_energy_[c] < silence_f ? energy : std::min(min_block_energy_[c], energy);
  }
  // The first block often holds a fade-in or a click: it never seeds the
  // noise floor.
  if (samples_cnt_ == 0) return;

  if (sums.magnitude > kLoudThreshold * static_cast<float>(n) && !loud_seen_) {
    floor_energy_[c] = energy;
    // A stereo stream is audible once its right channel has been.
    if (c == 1 || k == 1) loud_seen_ = true;
  }
  if (static_cast<double>(energy) > silence && before_tail_) {
    floor_energy_[c] = std::min(floor_energy_[c], energy);
  }
}

RMS::RMS(bool vectorized) : impl_(std::make_shared<Impl>(vectorized)) {}
RMS::~RMS() = default;

std::string RMS::name() const { return "rms"; }
void RMS::prepare(const ProcessParams& params) { impl_->prepare(params); }
void RMS::reset() { impl_->reset(); }
void RMS::process(const AudioBlock& block) { impl_->process(block); }
FeatureMap RMS::get_features() { return impl_->getOverallFeatures(); }

float RMS::feature_value(int id, int channel, float fallback) const {
  if (impl_->num_channels() < channel + 1) return fallback;
  const FeatureMap features = impl_->getOverallFeatures();
  const auto found = features.find(id);
  if (found == features.end() || found->second.empty()) return fallback;
  const std::vector<float>& values = found->second.front().values;
  return static_cast<size_t>(channel) < values.size() ? values[channel] : fallback;
}

float RMS::left_total() const { return feature_value(RMS_FEATURE_TOTAL, 0, kNoLevel); }
float RMS::right_total() const { return feature_value(RMS_FEATURE_TOTAL, 1, kNoLevel); }
float RMS::peak() const { return feature_value(RMS_FEATURE_PEAK, 0, kNoLevel); }
float RMS::minimum() const { return feature_value(RMS_FEATURE_MINIMUM, 0, kNoLevel); }
float RMS::dc_offset_left() const { return feature_value(RMS_FEATURE_DC_OFFSET, 0, 0.0f); }
float RMS::dc_offset_right() const { return feature_value(RMS_FEATURE_DC_OFFSET, 1, 0.0f); }
float RMS::std_left() const { return feature_value(RMS_FEATURE_STD, 0, 0.0f); }
float RMS::std_right() const { return feature_value(RMS_FEATURE_STD, 1, 0.0f); }
float RMS::quietest_block_left() const {
  return feature_value(RMS_FEATURE_QUIETEST_BLOCK, 0, 0.0f);
}
float RMS::quietest_block_right() const {
  return feature_value(RMS_FEATURE_QUIETEST_BLOCK, 1, 0.0f);
}
float RMS::dynamic_range_left() const { return feature_value(RMS_FEATURE_DYNAMIC_RANGE, 0, 0.0f); }
float RMS::dynamic_range_right() const { return feature_value(RMS_FEATURE_DYNAMIC_RANGE, 1, 0.0f); }
float RMS::background_noise_left() const {
  return feature_value(RMS_FEATURE_BACKGROUND_NOISE, 0, 0.0f);
}
float RMS::background_noise_right() const {
  return feature_value(RMS_FEATURE_BACKGROUND_NOISE, 1, 0.0f);
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
