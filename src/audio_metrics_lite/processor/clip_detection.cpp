#include "processor/clip_detection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "dravik/vector_kernels.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr int kMaxAnalysedChannels = 2;
// Run length at 44.1 kHz, scaled with the sample rate; never below 3.
constexpr double kRunLengthAt44k = 6.0;
constexpr double kReferenceRate = 44100.0;
constexpr uint32_t kShortestRun = 3;
// The block ceiling is at least this fraction of full scale above zero,
// the floor at least this much below, so quiet signals never clip.
constexpr float kMinClipLevel = 0.5f;
// How far the samples after the first of a run may stray from the extreme.
constexpr float kFlatTolerance = 0.01f;
constexpr float kFullScale = 1.0f;
// A jump into or out of a run is this many flat tolerances.
constexpr float kJumpFactor = 10.0f;
// Relative distance from an extreme within which a sample is a peak sample.
constexpr float kPeakWindow = 0.1f;
// A sample lies at an extreme when it is this close to it.
constexpr double kAtExtreme = 1e-6;
// Extremes below this share of the amplitude mean the block cannot be
// judged (magnitudes of about 500,000 x full scale, or infinities).
constexpr double kAmplitudeGuard = 1e-6;

// The block ceiling and floor never come closer to zero than this.
constexpr float kClipLevel = kMinClipLevel * kFullScale;

void plain_min_max(const float* x, int32_t n, float& lowest, float& highest) {
  lowest = std::numeric_limits<float>::max();
  highest = -std::numeric_limits<float>::max();
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] > highest) highest = x[i];
    if (x[i] < lowest) lowest = x[i];
  }
}

// The largest float x with |ceiling - x| >= window (single-precision
// subtraction), for every x up to a finite ceiling and a window above 0:
// the rounded difference falls as x rises, so the samples near the
// ceiling are exactly those above this bound. Starts from the rounded
// ceiling - window and steps to the boundary, a float step or two away.
float near_ceiling_bound(float ceiling, float window) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  auto near = [&](float x) { return ceiling - x < window; };
  float bound = ceiling - window;
  while (near(bound)) bound = std::nextafter(bound, -kInfinity);
  while (!near(std::nextafter(bound, kInfinity))) bound = std::nextafter(bound, kInfinity);
  return bound;
}

// The smallest float x with |floor - x| >= window, for every x down to a
// finite floor: the samples near the floor are exactly those below it.
float near_floor_bound(float floor, float window) {
  return -near_ceiling_bound(-floor, window);
}

// Number of values two increasing lists have in common.
size_t count_common(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t common = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++common;
      ++i;
      ++j;
    }
  }
  return common;
}

}  // namespace

class ClipDetection::Impl {
 public:
  explicit Impl(bool vectorized) : vectorized_(vectorized) {}

  void prepare(const ProcessParams& params);
  void reset();
  void process(const AudioBlock& block);
  FeatureMap get_results() const;

  const std::vector<uint32_t>& clip_counts() const { return clip_counts_; }
  const std::vector<std::vector<uint64_t>>& clip_positions() const { return clip_positions_; }
  float clip_rate() const;
  std::vector<float> peak_rates() const;

 private:
  void clear_block_results();
  void count_peaks(int ch, const float* x, int32_t n, float hi, float lo);
  void search_runs(int ch, const float* x, int32_t n, float hi, float lo, float& prev, float& next);
  void record_event(int ch, int32_t i);

  // The most recent block: where its events start, and how many there are.
  std::vector<std::vector<uint32_t>> block_positions_;
  std::vector<uint32_t> block_counts_;
  bool vectorized_;
  // The level kernels in the fastest form this CPU runs; the CPU does not
  // change, so they are chosen once, when the detector is built.
  const dravik::LevelKernels* const kernels_ = &dravik::fastest_level_kernels();
  uint32_t run_length_ = static_cast<uint32_t>(kRunLengthAt44k);
  std::vector<uint32_t> clip_counts_;
  std::vector<std::vector<uint64_t>> clip_positions_;
  // Events found at the same position in both channels.
  uint64_t shared_events_ = 0;
  // 64-bit counters hold far more than a day of audio.
  int64_t total_samples_ = 0;
  std::array<int64_t, 2> peak_counts_{};
  ProcessParams params_;
};

void ClipDetection::Impl::prepare(const ProcessParams& params) {
  params_ = params;
  const int analysed = std::clamp(params.num_channels, 0, kMaxAnalysedChannels);
  block_positions_.resize(analysed);
  block_counts_.resize(analysed, 0);
  // The first block sizes these; reserved here so that it cannot run out
  // of memory.
  clip_positions_.reserve(analysed);
  clip_counts_.reserve(kMaxAnalysedChannels);

  const double run = params.sample_rate / kReferenceRate * kRunLengthAt44k;
  run_length_ = run > kShortestRun ? static_cast<uint32_t>(run) : kShortestRun;

  // Sized for a full block here, so that process allocates nothing.
  if (params.block_size > 0) {
    const auto block = static_cast<size_t>(params.block_size);
    for (auto& positions : block_positions_) positions.reserve(block / run_length_ + 1);
  }
}

void ClipDetection::Impl::reset() {
  clear_block_results();
  run_length_ = static_cast<uint32_t>(kRunLengthAt44k);
  clip_counts_.clear();
  clip_positions_.clear();
  shared_events_ = 0;
  total_samples_ = 0;
  peak_counts_ = {};
}

void ClipDetection::Impl::clear_block_results() {
  for (auto& positions : block_positions_) positions.clear();
  std::fill(block_counts_.begin(), block_counts_.end(), 0u);
}

void ClipDetection::Impl::process(const AudioBlock& block) {
  const int32_t n = block.num_samples;
  if (block.num_channels < 1 || n < 1 || block.channels == nullptr) return;
  const int analysed = std::min(block.num_channels, kMaxAnalysedChannels);
  // Only a caller that prepared for fewer channels than it feeds gets here.
  if (static_cast<int>(block_positions_.size()) < analysed) {
    block_positions_.resize(analysed);
    block_counts_.resize(analysed, 0);
  }

  clear_block_results();
  if (clip_counts_.empty()) {
    clip_positions_.resize(analysed);
    clip_counts_.assign(2, 0);
  } else if (static_cast<int>(clip_positions_.size()) < analysed) {
    clip_positions_.resize(analysed);
  }

  // The neighbours a run is entered from and left to. Deliberately carried
  // from one channel to the next within the block: the right channel's
  // first run in a stream's first block is judged against where the left
  // channel's search ended, not against zero.
  float prev = 0.0f;
  float next = 0.0f;
  for (int ch = 0; ch < analysed; ++ch) {
    const float* x = block.channels[ch];
    float lowest = 0.0f;
    float highest = 0.0f;
    if (vectorized_) {
      kernels_->min_max(x, &lowest, &highest, static_cast<size_t>(n));
    } else {
      plain_min_max(x, n, lowest, highest);
    }
    const float hi = std::max(highest, kClipLevel);
    const float lo = std::min(lowest, -kClipLevel);

    count_peaks(ch, x, n, hi, lo);

    const float amplitude = (std::fabs(hi) + std::fabs(lo)) * 0.5f;
    const auto guard =
        static_cast<float>(static_cast<double>(std::max(amplitude, kFullScale)) * kAmplitudeGuard);
    // A block that cannot be judged (infinite samples) reports no events in
    // either channel, even those the left channel already found: one
    // channel's events alone would misstate the block.
    if (hi < guard || lo > -guard) {
      clear_block_results();
      continue;
    }
    search_runs(ch, x, n, hi, lo, prev, next);
  }

  // Positions of both channels lie in this block, so counting each shared
  // position once needs only this block's two increasing lists.
  if (analysed == 2) shared_events_ += count_common(block_positions_[0], block_positions_[1]);
  total_samples_ += n;
}

void ClipDetection::Impl::count_peaks(int ch, const float* x, int32_t n, float hi, float lo) {
  const float hi_window = hi * kPeakWindow;
  const float lo_window = std::fabs(lo * kPeakWindow);
  int64_t peaks = 0;
  if (vectorized_) {
    // Every sample lies between the floor and the ceiling, so each
    // distance's sign is known and the test becomes one comparison with a
    // bound. An infinite extreme has no sample near it: |inf - x| is
    // infinite or NaN, never below an infinite window.
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float above = std::isfinite(hi) ? near_ceiling_bound(hi, hi_window) : kInfinity;
    const float below = std::isfinite(lo) ? near_floor_bound(lo, lo_window) : -kInfinity;
    peaks = static_cast<int64_t>(kernels_->count_outside(x, static_cast<size_t>(n), below, above));
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (std::fabs(hi - x[i]) < hi_window || std::fabs(lo - x[i]) < lo_window) ++peaks;
    }
  }
  peak_counts_[ch] += peaks;
}

void ClipDetection::Impl::search_runs(int ch, const float* x, int32_t n, float hi, float lo,
                                      float& prev, float& next) {
  const auto run = static_cast<int64_t>(run_length_);
  if (run >= n) return;
  const float jump = kFlatTolerance * kJumpFactor;
  const float hi_tolerance = hi * kFlatTolerance;
  // In the first block of a stream there is nothing before the run, so
  // prev stays 0 and a run at its start is entered with a jump.
  const bool has_history = total_samples_ >= run;
  // Every sample within kAtExtreme of the ceiling lies at or above
  // hi_candidate, every one near the floor at or below lo_candidate (two
  // float steps of slack over the double-precision test). Only those
  // samples can start a run, so the search skips the others in a cheap
  // float scan and applies the exact test to the few it stops at.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const float hi_candidate = std::nextafter(
      std::nextafter(static_cast<float>(static_cast<double>(hi) - kAtExtreme), -kInfinity),
      -kInfinity);
  const float lo_candidate = std::nextafter(
      std::nextafter(static_cast<float>(static_cast<double>(lo) + kAtExtreme), kInfinity),
      kInfinity);
  const int64_t end = n - run;

  int64_t i = 0;
  while (i < end) {
    int64_t candidate = i;
    if (vectorized_) {
      candidate += static_cast<int64_t>(kernels_->find_outside(
          x + i, static_cast<size_t>(end - i), lo_candidate, hi_candidate));
    } else {
      while (candidate < end && !(x[candidate] >= hi_candidate || x[candidate] <= lo_candidate)) {
        ++candidate;
      }
    }
    if (candidate > i) {
      // The skipped positions only moved the neighbours. prev is set again
      // wherever it is read; next stays from the last position that still
      // had a sample two runs on, possibly a skipped one.
      const int64_t last_with_next = std::min(candidate - 1, n - 2 * run - 1);
      if (last_with_next >= i) next = x[last_with_next + 2 * run];
      i = candidate;
      if (i >= end) break;
    }

    if (has_history) prev = i > run ? x[i - run] : x[0];
    if (i + 2 * run < n) next = x[i + 2 * run];
    const float c = x[i];
    auto jumps = [&]() {
      return std::fabs(c - prev) >= jump || std::fabs(next - x[i + run - 1]) >= jump;
    };

    bool event = false;
    if (std::fabs(static_cast<double>(c) - static_cast<double>(hi)) < kAtExtreme) {
      bool flat = true;
      for (int64_t j = 1; j < run && flat; ++j) flat = std::fabs(x[i + j] - hi) < hi_tolerance;
      event = flat && jumps() && !(c < prev);
    } else if (std::fabs(static_cast<double>(c) - static_cast<double>(lo)) < kAtExtreme) {
      // The floor's tolerance is absolute, the ceiling's relative.
      bool flat = true;
      for (int64_t j = 1; j < run && flat; ++j) flat = std::fabs(x[i + j] - lo) < kFlatTolerance;
      event = flat && jumps() && c <= prev;
    }

    if (event) {
      record_event(ch, static_cast<int32_t>(i));
      i += run;
    } else {
      ++i;
    }
  }
}

void ClipDetection::Impl::record_event(int ch, int32_t i) {
  block_counts_[ch] += 1;
  block_positions_[ch].push_back(static_cast<uint32_t>(i));
  clip_counts_[ch] += 1;
  std::vector<uint64_t>& positions = clip_positions_[ch];
  if (positions.size() < kMaxKeptPositions) {
    // The history grows as events come; without memory for it the event
    // still counts, only its position is not kept.
    try {
      positions.push_back(static_cast<uint64_t>(total_samples_) + static_cast<uint64_t>(i));
    } catch (const std::bad_alloc&) {
    }
  }
}

float ClipDetection::Impl::clip_rate() const {
  if (clip_counts_.empty() || clip_positions_.empty()) return -1.0f;
  uint64_t events = clip_counts_[0];
  if (params_.num_channels >= 2) events += clip_counts_[1] - shared_events_;
  return static_cast<float>(events * run_length_) / static_cast<float>(total_samples_);
}

std::vector<float> ClipDetection::Impl::peak_rates() const {
  const auto total = static_cast<float>(total_samples_);
  return {static_cast<float>(peak_counts_[0]) / total, static_cast<float>(peak_counts_[1]) / total};
}

FeatureMap ClipDetection::Impl::get_results() const {
  FeatureMap map;
  for (const uint32_t count : block_counts_) {
    FeatureSeries series;
    series.values = {static_cast<float>(count)};
    series.name = "clip count";
    map[CLIP_FEATURE_COUNT].push_back(std::move(series));
  }
  // Offsets within the block are exact as floats; absolute positions would
  // not be beyond 2^24 samples (about six minutes).
  for (const std::vector<uint32_t>& positions : block_positions_) {
    FeatureSeries series;
    series.values.assign(positions.begin(), positions.end());
    series.name = "clip index";
    map[CLIP_FEATURE_INDEX].push_back(std::move(series));
  }
  return map;
}

ClipDetection::ClipDetection(bool vectorized) : impl_(std::make_shared<Impl>(vectorized)) {}
ClipDetection::~ClipDetection() = default;

std::string ClipDetection::name() const { return "clip_detection"; }
void ClipDetection::prepare(const ProcessParams& params) { impl_->prepare(params); }
void ClipDetection::reset() { impl_->reset(); }
void ClipDetection::process(const AudioBlock& block) { impl_->process(block); }
FeatureMap ClipDetection::get_results() { return impl_->get_results(); }

const std::vector<uint32_t>& ClipDetection::clip_counts() const { return impl_->clip_counts(); }
const std::vector<std::vector<uint64_t>>& ClipDetection::clip_positions() const {
  return impl_->clip_positions();
}
float ClipDetection::clip_rate() const { return impl_->clip_rate(); }
std::vector<float> ClipDetection::peak_rates() const { return impl_->peak_rates(); }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
