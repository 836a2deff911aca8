#include "processor/loudness_analyzer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace NORVA {
namespace RadizIzedevuDaza {

namespace {

// K-weighting at 48 kHz after ITU-R BS.1770: the high-shelf pre-filter...
constexpr double kPreFilterB0 = 1.53512485958697;
constexpr double kPreFilterB1 = -2.69169618940638;
constexpr double kPreFilterB2 = 1.19839281085285;
constexpr double kPreFilterA1 = -1.69065929318241;
constexpr double kPreFilterA2 = 0.73248077421585;
// ...and the high-pass (RLB weighting).
constexpr double kHighPassB0 = 1.0;
constexpr double kHighPassB1 = -2.0;
constexpr double kHighPassB2 = 1.0;
constexpr double kHighPassA1 = -1.99004745483398;
constexpr double kHighPassA2 = 0.99007225036621;

// BS.1770: loudness = -0.691 + 10 log10(weighted mean square).
constexpr double kLoudnessOffset = -0.691;
// BS.1770 weight of the surround channels (channels 3 and 4 of an
// L, R, C, Ls, Rs layout).
constexpr double kSurroundWeight = 1.41;
constexpr int kFirstSurroundChannel = 3;
constexpr int kLastSurroundChannel = 4;

// EBU R 128 gates: blocks at or below -70 LUFS are discarded; the relative
// gate lies 10 LU (integrated) or 20 LU (range) below the mean of the
// blocks above the absolute gate. The offsets include kLoudnessOffset.
constexpr double kAbsoluteGate = -70.0;
constexpr double kIntegratedGateOffset = -10.691;
constexpr double kRangeGateOffset = -20.691;
// Blocks at or below this level do not enter the histograms.
constexpr double kHistogramFloor = -100.0;
// Histogram resolution: keys are loudness values in tenths of LU.
constexpr double kBinsPerLu = 10.0;
constexpr double kLuPerBin = 0.1;
// EBU Tech 3342: the range runs from the 10th to the 95th percentile.
constexpr double kRangeLowShare = 0.1;
constexpr double kRangeHighShare = 0.05;

// Window lengths as fractions of a second; the products are truncated.
constexpr double kMomentarySeconds = 0.4;
constexpr double kGateIntervalSeconds = 0.1;
constexpr int kStepsPerSecond = 10;

// Samples per channel filtered at a time when more than two channels are
// measured.
constexpr int kSliceSamples = 1024;

constexpr float kNoValue = -300.0f;
constexpr float kLoudnessFloor = -120.0f;

constexpr double kInitialRelativeGate = -70.0;

// The stream the analyser is configured for before any setup.
constexpr double kDefaultSampleRate = 44100.0;
constexpr int kDefaultChannels = 2;

double loudness_of(double weighted_mean_square) {
  return kLoudnessOffset + 10.0 * std::log10(weighted_mean_square);
}

// Current loudness of a window, floored at -120: a window without energy
// reads -120 as well (-300 is left for the time before the first step).
float floored_loudness(double weighted_mean_square) {
  const float value =
      weighted_mean_square <= 0.0
          ? kNoValue
          : std::max(static_cast<float>(loudness_of(weighted_mean_square)), kNoValue);
  return std::max(value, kLoudnessFloor);
}

// Truncates a loudness in tenths of LU toward zero into a histogram key.
// Converting a value outside the int range, or a NaN, to int is undefined,
// so such values (infinite energies from overflowing samples, NaN input)
// get no key at all.
bool truncated_key(double tenths, int* key) {
  constexpr double kBelowMinKey = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
  constexpr double kAboveMaxKey = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  if (!(tenths > kBelowMinKey && tenths < kAboveMaxKey)) return false;
  *key = static_cast<int>(tenths);
  return true;
}

// Bin of a block loudness: tenths of LU rounded half away from zero.
bool bin_key(double loudness, int* key) {
  const double tenths = loudness * kBinsPerLu;
  return truncated_key(tenths > 0.0 ? tenths + 0.5 : tenths - 0.5, key);
}

// Lowest key a histogram can be given: blocks at or below the floor are not
// counted, and rounding half away from zero takes -99.95 LUFS to -1000.
constexpr int kLowestKey = static_cast<int>(kHistogramFloor * kBinsPerLu);

// Highest key a finite block loudness can reach with these channel weights:
// every squared sample is a float, so a channel's mean square is at most the
// largest float, and the weighted sum at most that times the weights. Twice
// that leaves room for the rounding of the double sums.
int highest_reachable_key(const std::vector<double>& weights) {
  double weight = 0.0;
  for (const double w : weights) weight += w;
  const double largest = static_cast<double>(std::numeric_limits<float>::max());
  int key = 0;
  bin_key(loudness_of(2.0 * std::max(weight, 1.0) * largest), &key);
  return key + 1;
}

void count_block(LoudnessHistogram& histogram, double loudness) {
  int key = 0;
  if (bin_key(loudness, &key)) histogram.count(key);
}

// The histogram takes part in the result once the relative gate lies below
// its loudest bin.
bool gate_below_loudest_bin(const LoudnessHistogram& histogram, double gate) {
  return !histogram.empty() && gate < static_cast<double>(histogram.highest_counted()) * kLuPerBin;
}

// First key at or above the relative gate (the gate truncated to a key);
// past the loudest bin when no key is.
int first_gated_key(const LoudnessHistogram& histogram, double gate) {
  int key = 0;
  if (!truncated_key(gate * kBinsPerLu, &key)) return histogram.highest_counted() + 1;
  return std::max(key, histogram.lowest_counted());
}

double weighted_sum(const std::vector<double>& weights, const std::vector<double>& values,
                    int num_channels) {
  double sum = 0.0;
  for (int c = 0; c < num_channels; ++c) sum += weights[c] * values[c];
  return sum;
}

}  // namespace

LoudnessAnalyzer::LoudnessAnalyzer()
    : pre_filter_(kPreFilterB0, kPreFilterB1, kPreFilterB2, kPreFilterA1, kPreFilterA2),
      high_pass_(kHighPassB0, kHighPassB1, kHighPassB2, kHighPassA1, kHighPassA2),
      relative_gate_(kInitialRelativeGate),
      st_relative_gate_(kInitialRelativeGate),
      integrated_loudness_(kNoValue),
      short_term_loudness_(kNoValue),
      max_short_term_loudness_(kNoValue),
      momentary_loudness_(kNoValue),
      max_momentary_loudness_(kNoValue),
      lra_start_(kNoValue),
      lra_end_(kNoValue) {
  setup(kDefaultSampleRate, kDefaultChannels);
}

void LoudnessHistogram::set_range(int lowest, int highest) {
  lowest_ = lowest;
  bins_.assign(static_cast<std::size_t>(std::max(highest - lowest + 1, 0)), 0);
  lowest_counted_ = 1;
  highest_counted_ = 0;
}

void LoudnessHistogram::clear() {
  std::fill(bins_.begin(), bins_.end(), 0);
  lowest_counted_ = 1;
  highest_counted_ = 0;
}

void LoudnessHistogram::count(int key) {
  // 64 bits: the difference of two ints may not fit one.
  const int64_t index = int64_t{key} - lowest_;
  if (index < 0 || index >= static_cast<int64_t>(bins_.size())) return;
  ++bins_[static_cast<std::size_t>(index)];
  if (empty()) {
    lowest_counted_ = highest_counted_ = key;
  } else {
    lowest_counted_ = std::min(lowest_counted_, key);
    highest_counted_ = std::max(highest_counted_, key);
  }
}

void LoudnessAnalyzer::setup(double sample_rate, int num_channels) {
  num_channels_ = std::max(num_channels, 0);
  pre_filter_.design(sample_rate, num_channels_);
  high_pass_.design(sample_rate, num_channels_);

  // Rates that cannot be truncated to an int leave the analyser without
  // steps (process then measures nothing).
  const bool rate_in_range = sample_rate >= 1.0 && sample_rate < 2147483648.0;
  constexpr int rate = kStepsPerSecond;

  ring_steps_ = short_term_seconds_ * rate;
  step_samples_ =
      rate_in_range ? static_cast<int>(sample_rate / static_cast<double>(rate)) : 0;
  momentary_steps_ = static_cast<int>(static_cast<double>(rate) * kMomentarySeconds);
  gate_interval_steps_ = static_cast<int>(static_cast<double>(rate) * kGateIntervalSeconds);
  short_term_steps_ = short_term_seconds_ * rate;
  momentary_samples_ = int64_t{momentary_steps_} * step_samples_;
  short_term_samples_ = int64_t{short_term_steps_} * step_samples_;

  ring_position_ = 0;
  step_fill_ = 0;
  gate_countdown_ = 1;
  completed_steps_ = 0;

  energy_ring_.assign(num_channels_, std::vector<double>(ring_steps_, 0.0));
  short_term_ms_.assign(num_channels_, 0.0);
  momentary_ms_.assign(num_channels_, 0.0);
  channel_weights_.assign(num_channels_, 1.0);
  for (int c = kFirstSurroundChannel; c <= kLastSurroundChannel && c < num_channels_; ++c) {
    channel_weights_[c] = kSurroundWeight;
  }

  slice_.assign(static_cast<std::size_t>(num_channels_) * kSliceSamples, 0.0f);
  slice_channels_.assign(static_cast<std::size_t>(num_channels_), nullptr);
  for (std::size_t c = 0; c < slice_channels_.size(); ++c) {
    slice_channels_[c] = slice_.data() + c * kSliceSamples;
  }

  const int highest_key = highest_reachable_key(channel_weights_);
  momentary_histogram_.set_range(kLowestKey, highest_key);
  short_term_histogram_.set_range(kLowestKey, highest_key);
  bin_energies_.resize(static_cast<std::size_t>(highest_key - kLowestKey + 1));
  for (int key = kLowestKey; key <= highest_key; ++key) {
    const double level = static_cast<double>(key) * kLuPerBin;
    bin_energies_[static_cast<std::size_t>(key - kLowestKey)] =
        std::pow(10.0, (level - kLoudnessOffset) * 0.1);
  }

  reset();
}

void LoudnessAnalyzer::reset() {
  for (std::vector<double>& row : energy_ring_) std::fill(row.begin(), row.end(), 0.0);
  std::fill(short_term_ms_.begin(), short_term_ms_.end(), 0.0);
  std::fill(momentary_ms_.begin(), momentary_ms_.end(), 0.0);

  gated_block_count_ = 0;
  gated_energy_sum_ = 0.0;
  relative_gate_ = kInitialRelativeGate;
  st_block_count_ = 0;
  st_energy_sum_ = 0.0;
  st_relative_gate_ = kInitialRelativeGate;
  gate_countdown_ = 1;
  completed_steps_ = 0;
  momentary_histogram_.clear();
  short_term_histogram_.clear();

  integrated_loudness_ = kNoValue;
  lra_start_ = kNoValue;
  lra_end_ = kNoValue;
  short_term_loudness_ = kNoValue;
  max_short_term_loudness_ = kNoValue;
  momentary_loudness_ = kNoValue;
  max_momentary_loudness_ = kNoValue;
}

void LoudnessAnalyzer::process(const float* const* channels, int num_samples, int num_channels) {
  if (channels == nullptr || num_samples <= 0 || step_samples_ <= 0) return;
  assert(num_channels <= num_channels_);
  // The ring, the mean squares and the weights exist for the configured
  // channels only.
  const int used_channels = std::min(num_channels, num_channels_);
  if (used_channels <= 0) return;

  int offset = 0;
  while (offset < num_samples) {
    assert(step_fill_ < step_samples_);
    const int piece = std::min(num_samples - offset, step_samples_ - step_fill_);
    add_energies(channels, offset, piece, used_channels);
    step_fill_ += piece;
    offset += piece;

    if (step_fill_ == step_samples_) {
      complete_step(used_channels);
      ring_position_ = (ring_position_ + 1) % ring_steps_;
      for (int c = 0; c < used_channels; ++c) energy_ring_[c][ring_position_] = 0.0;
      step_fill_ = 0;
    }
  }
}

// Adds the squared K-weighted samples offset .. offset + piece - 1 of each
// channel to the step being filled: both K-weighting stages run in one pass,
// each square in single precision, summed in double in sample order.
void LoudnessAnalyzer::add_energies(const float* const* channels, int offset, int piece,
                                    int num_channels) {
  if (num_channels <= 2) {
    const float* piece_channels[2] = {channels[0] + offset,
                                      num_channels == 2 ? channels[1] + offset : nullptr};
    double energies[2] = {energy_ring_[0][ring_position_],
                          num_channels == 2 ? energy_ring_[1][ring_position_] : 0.0};
    if (dravik::SecondOrderIIRFilter::cascade_energy(pre_filter_, high_pass_, piece_channels,
                                                     piece, num_channels, energies)) {
      for (int c = 0; c < num_channels; ++c) energy_ring_[c][ring_position_] = energies[c];
      return;
    }
  }
  // Filtered in place in a copy, a slice at a time.
  for (int done = 0; done < piece; done += kSliceSamples) {
    const int length = std::min(piece - done, kSliceSamples);
    for (int c = 0; c < num_channels; ++c) {
      std::copy_n(channels[c] + offset + done, length, slice_channels_[c]);
    }
    dravik::SecondOrderIIRFilter::process_cascade(pre_filter_, high_pass_, slice_channels_.data(),
                                                  length, num_channels);
    for (int c = 0; c < num_channels; ++c) {
      const float* filtered = slice_channels_[c];
      double energy = energy_ring_[c][ring_position_];
      for (int i = 0; i < length; ++i) {
        const float square = filtered[i] * filtered[i];
        energy += static_cast<double>(square);
      }
      energy_ring_[c][ring_position_] = energy;
    }
  }
}

void LoudnessAnalyzer::complete_step(int num_channels) {
  if (completed_steps_ < short_term_steps_) ++completed_steps_;
  for (int c = 0; c < num_channels; ++c) {
    const std::vector<double>& ring = energy_ring_[c];
    double short_term_energy = 0.0;
    double momentary_energy = 0.0;
    // Walk back from the step just completed; steps not seen since setup
    // or reset are zero, which pads both windows at the start.
    for (int j = 0; j < short_term_steps_; ++j) {
      int index = ring_position_ - j;
      if (index < 0) index += ring_steps_;
      short_term_energy += ring[index];
      if (j < momentary_steps_) momentary_energy += ring[index];
    }
    short_term_ms_[c] = short_term_energy / static_cast<double>(short_term_samples_);
    momentary_ms_[c] = momentary_energy / static_cast<double>(momentary_samples_);
  }

  short_term_loudness_ =
      floored_loudness(weighted_sum(channel_weights_, short_term_ms_, num_channels));
  if (short_term_loudness_ > max_short_term_loudness_) {
    max_short_term_loudness_ = short_term_loudness_;
  }
  momentary_loudness_ =
      floored_loudness(weighted_sum(channel_weights_, momentary_ms_, num_channels));
  if (momentary_loudness_ > max_momentary_loudness_) {
    max_momentary_loudness_ = momentary_loudness_;
  }

  if (gate_countdown_ == gate_interval_steps_) {
    gate_countdown_ = 1;
    if (gates_window(momentary_steps_)) update_integrated(num_channels);
    if (gates_window(short_term_steps_)) update_range(num_channels);
  } else {
    ++gate_countdown_;
  }
}

void LoudnessAnalyzer::update_integrated(int num_channels) {
  const double energy = weighted_sum(channel_weights_, momentary_ms_, num_channels);
  // -inf for silence, which passes neither gate.
  const double loudness = loudness_of(energy);
  if (loudness > kAbsoluteGate) {
    ++gated_block_count_;
    gated_energy_sum_ += energy;
    relative_gate_ = kIntegratedGateOffset +
                     10.0 * std::log10(gated_energy_sum_ / static_cast<double>(gated_block_count_));
  }
  if (loudness > kHistogramFloor) count_block(momentary_histogram_, loudness);

  const LoudnessHistogram& histogram = momentary_histogram_;
  if (!gate_below_loudest_bin(histogram, relative_gate_)) return;
  // The energy mean of the bin values above the relative gate.
  double bin_energy = 0.0;
  int64_t blocks = 0;
  for (int key = first_gated_key(histogram, relative_gate_); key <= histogram.highest_counted();
       ++key) {
    const int count = histogram[key];
    if (count == 0) continue;
    bin_energy +=
        static_cast<double>(count) * bin_energies_[static_cast<std::size_t>(key - kLowestKey)];
    blocks += count;
  }
  integrated_loudness_ =
      blocks > 0 ? static_cast<float>(loudness_of(bin_energy / static_cast<double>(blocks)))
                 : kNoValue;
}

void LoudnessAnalyzer::update_range(int num_channels) {
  const double energy = weighted_sum(channel_weights_, short_term_ms_, num_channels);
  const double loudness = loudness_of(energy);
  if (loudness > kAbsoluteGate) {
    ++st_block_count_;
    st_energy_sum_ += energy;
    st_relative_gate_ = kRangeGateOffset +
                        10.0 * std::log10(st_energy_sum_ / static_cast<double>(st_block_count_));
  }
  if (loudness > kHistogramFloor) count_block(short_term_histogram_, loudness);

  const LoudnessHistogram& histogram = short_term_histogram_;
  if (!gate_below_loudest_bin(histogram, st_relative_gate_)) return;
  const int first = first_gated_key(histogram, st_relative_gate_);
  const int last = histogram.highest_counted();
  int64_t blocks = 0;
  for (int key = first; key <= last; ++key) blocks += histogram[key];
  if (blocks == 0) return;
  const double total = static_cast<double>(blocks);

  int64_t below = 0;
  for (int key = first; key <= last; ++key) {
    const int count = histogram[key];
    if (count == 0) continue;
    below += count;
    if (static_cast<double>(below) >= kRangeLowShare * total) {
      lra_start_ = static_cast<float>(static_cast<double>(key) * kLuPerBin);
      break;
    }
  }
  int64_t above = 0;
  for (int key = last; key >= histogram.lowest_counted(); --key) {
    const int count = histogram[key];
    if (count == 0) continue;
    above += count;
    if (static_cast<double>(above) >= kRangeHighShare * total) {
      lra_end_ = static_cast<float>(static_cast<double>(key) * kLuPerBin);
      break;
    }
  }
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
