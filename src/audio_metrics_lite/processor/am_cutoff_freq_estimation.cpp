#include "processor/am_cutoff_freq_estimation.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// Below this a sum of energies counts as no energy at all.
constexpr double kNoEnergy = 1e-15;

// speaker_weight: the ramp starts 8 dB down at 10 Hz and reaches 0 dB at
// 100 Hz; above 2000 Hz the weight is +5 dB (the weights scale power).
constexpr float kSpeakerLowEdgeHz = 10.0f;
constexpr float kSpeakerRampEndHz = 100.0f;
constexpr float kSpeakerFlatEndHz = 2000.0f;
constexpr float kSpeakerHighEdgeHz = 16000.0f;
constexpr float kSpeakerRampDepthDb = 8.0f;
constexpr float kSpeakerHighWeight = 3.1623f;
// Shares of weighted energy below 1 % give no speaker figure.
constexpr double kSpeakerMinShare = 0.01;

// band_std splits the spectrum above bin 0 into this many bands.
constexpr int kBandsPerSpectrum = 16;

// A peak bin stands this much above the tolerance over the mean of its
// neighbours on either side.
constexpr float kPeakMarginDb = 1.0f;
// Runs whose post-levels differ by less than this belong to one group.
constexpr float kGroupPostLevelDb = 1.0f;
// Share of the level excess that defines the fallback frequency.
constexpr float kExcessShare = 0.99f;
// The smoothed levels average 10: 4 before the bin, the bin, 5 after.
constexpr int kSmoothLength = 10;
constexpr int kSmoothBefore = 4;
// A ripple stretch counts when it rises or falls by at least this much.
constexpr float kRippleStepDb = 4.0f;
// The first two stretches of a ripple count are free.
constexpr int kRippleFreeStretches = 2;
// Steepness: a fall of more than kSteepFallDb over kSteepSpan smoothed bins.
constexpr float kSteepFallDb = 4.0f;
constexpr int kSteepSpan = 6;
// A group is flat when its post-level is at most this far above the next
// group's pre-level.
constexpr float kFlatMarginDb = 10.0f;
// Groups in [14, 15) kHz are taken only as the last group.
constexpr float kSuspectBandLowHz = 14000.0f;
constexpr float kSuspectBandHighHz = 15000.0f;
// Decision limits of a confirmed drop.
constexpr float kMaxRiseRate = 2.0f;
constexpr float kMaxSwingRate = 1.5f;
constexpr float kRatioClearlyAbove = 0.03f;
constexpr float kRatioNearFloor = 0.1f;
constexpr float kMaxPeakShare = 0.1f;

// Allowed share of the excess at or above a group, by the group's position
// relative to the 99 % frequency (edges are multiples of it).
struct RatioThreshold {
  float lower;
  float upper;
  float threshold;
};
constexpr RatioThreshold kRatioThresholds[] = {
    {0.312f, 0.437f, 0.33f}, {0.437f, 0.56f, 0.27f}, {0.56f, 0.68f, 0.23f}, {0.68f, 0.75f, 0.19f},
    {0.75f, 0.82f, 0.14f},   {0.82f, 0.88f, 0.08f},  {0.88f, 0.94f, 0.05f}, {0.94f, 1.0f, 0.04f},
};
constexpr float kNoThresholdRow = 1.0f;

int clamp_index(int index, int last) { return std::min(std::max(index, 0), last); }

// nyquist / (n - 2), divided in double precision.
float bin_step(float nyquist, std::size_t n) {
  return static_cast<float>(static_cast<double>(nyquist) / (static_cast<double>(n) - 2.0));
}

struct Search {
  int sample_rate;
  int fft_size;
  float min_cutoff_hz;
  float min_drop_db;
  int drop_span;
  int neighbour_bins;
  float level_tolerance_db;
  float floor_margin_db;
};

// Bins standing out from both sides of their neighbourhood, as a lookup
// table and as an ascending list.
struct PeakBins {
  std::vector<bool> is_peak;
  std::vector<int> ascending;
};

PeakBins find_peak_bins(const std::vector<float>& level, const Search& search) {
  const int n = static_cast<int>(level.size());
  const int w = search.neighbour_bins;
  const float margin = search.level_tolerance_db + kPeakMarginDb;
  PeakBins peaks;
  peaks.is_peak.assign(level.size(), false);
  for (int i = w; i < n - w; ++i) {
    float left = 0.0f;
    for (int k = i - w; k < i; ++k) left += level[k];
    left /= static_cast<float>(w);
    float right = 0.0f;
    for (int k = i + 1; k <= i + w; ++k) right += level[k];
    right /= static_cast<float>(w);
    const float threshold = level[i] - margin;
    if (left < threshold && right < threshold) {
      peaks.is_peak[i] = true;
      peaks.ascending.push_back(i);
    }
  }
  return peaks;
}

// E[0] = 0, E[j + 1] = E[j] + the excess of bin j over the floor, for the
// first `positions` bins.
std::vector<float> cumulative_excess(const std::vector<float>& level, int positions, float floor) {
  std::vector<float> excess(static_cast<std::size_t>(positions) + 1, 0.0f);
  for (int j = 0; j < positions; ++j) {
    excess[j + 1] = excess[j] + (std::max(level[j], floor) - floor);
  }
  return excess;
}

// Mean of up to `wanted` non-peak levels met walking from `start` by `step`
// while inside the spectrum; false when none was met.
bool walk_mean(const std::vector<float>& level, const PeakBins& peaks, int start, int step,
               int wanted, float& mean) {
  const int n = static_cast<int>(level.size());
  float sum = 0.0f;
  int taken = 0;
  for (int k = start; k >= 0 && k < n && taken < wanted; k += step) {
    if (peaks.is_peak[k]) continue;
    sum += level[k];
    ++taken;
  }
  if (taken == 0) return false;
  mean = sum / static_cast<float>(taken);
  return true;
}

struct DropRun {
  float frequency;   // mean of the candidates' frequencies
  float pre_level;   // level just below the last candidate
  float post_level;  // level at the bottom of the last candidate's drop
};

// Runs of consecutive steep drops that start from a plateau and end on a
// low side, each at or above the minimum cutoff frequency.
std::vector<DropRun> find_drop_runs(const std::vector<float>& level, const PeakBins& peaks,
                                    int positions, const Search& search) {
  const int n = static_cast<int>(level.size());
  const int d = search.drop_span;
  const int w = search.neighbour_bins;
  const float tol = search.level_tolerance_db;
  const float fft_size = static_cast<float>(search.fft_size);

  std::vector<DropRun> runs;
  float frequency_sum = 0.0f;
  int candidates = 0;
  int last_candidate = 0;
  for (int j = 0; j < positions; ++j) {
    const float top = level[j];
    const float bottom = level[j + d - 1];
    const float drop = top - bottom;
    if (drop >= search.min_drop_db) {
      // 64-bit: the product overflows 32 bits at sample rates above 4 MHz.
      const int64_t centre = int64_t{j + d / 2} * search.sample_rate;
      const float frequency = static_cast<float>(centre) / fft_size;
      float plateau = 0.0f;
      float low_side = 0.0f;
      if (frequency >= search.min_cutoff_hz && walk_mean(level, peaks, j - 1, -1, w, plateau) &&
          plateau >= top - tol && walk_mean(level, peaks, j + 1, +1, w, low_side) &&
          low_side <= bottom + tol) {
        frequency_sum += frequency;
        ++candidates;
        last_candidate = j;
      }
      continue;  // a drop without a candidate keeps the run open
    }
    if (candidates > 0) {
      const DropRun run{frequency_sum / static_cast<float>(candidates),
                        level[clamp_index(last_candidate - 1, n - 1)],
                        level[clamp_index(last_candidate + d - 1, n - 1)]};
      runs.push_back(run);
      frequency_sum = 0.0f;
      candidates = 0;
    }
  }
  return runs;  // a run still open at the top is dropped
}

// Smallest k with excess[k] >= target by bisection; the array never
// decreases. NaN targets give 0.
int first_index_reaching(const std::vector<float>& excess, float target) {
  int lo = 0;
  int hi = static_cast<int>(excess.size()) - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (excess[mid] < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

struct DropGroup {
  float frequency;
  float pre_level;
  float post_level;
  int bin;
};

// Consecutive runs whose post-levels stay within 1 dB of each other.
std::vector<DropGroup> group_runs(const std::vector<DropRun>& runs, const Search& search,
                                  int last_bin) {
  std::vector<DropGroup> groups;
  std::size_t first = 0;
  while (first < runs.size()) {
    std::size_t end = first + 1;
    while (end < runs.size() &&
           std::fabs(runs[end].post_level - runs[end - 1].post_level) < kGroupPostLevelDb) {
      ++end;
    }
    float frequency = 0.0f;
    float pre = 0.0f;
    float post = 0.0f;
    for (std::size_t r = first; r < end; ++r) {
      frequency += runs[r].frequency;
      post += runs[r].post_level;
      pre += runs[r].pre_level;
    }
    const float count = static_cast<float>(end - first);
    DropGroup group;
    group.frequency = frequency / count;
    group.post_level = post / count;
    group.pre_level = pre / count;
    group.bin = truncate_to_index(group.frequency * static_cast<float>(search.fft_size) /
                                      static_cast<float>(search.sample_rate),
                                  0, last_bin);
    groups.push_back(group);
    first = end;
  }
  return groups;
}

// Ten-bin moving average with the ends mirrored: 4 bins repeated in front,
// 5 reversed at the back.
std::vector<float> smoothed_levels(const std::vector<float>& level) {
  const int n = static_cast<int>(level.size());
  std::vector<float> extended;
  extended.reserve(level.size() + kSmoothLength - 1);
  for (int i = 0; i < kSmoothBefore; ++i) extended.push_back(level[clamp_index(i, n - 1)]);
  extended.insert(extended.end(), level.begin(), level.end());
  for (int i = 1; i <= kSmoothLength - 1 - kSmoothBefore; ++i) {
    extended.push_back(level[clamp_index(n - i, n - 1)]);
  }
  std::vector<float> smoothed(level.size());
  for (int k = 0; k < n; ++k) {
    float sum = 0.0f;
    for (int i = 0; i < kSmoothLength; ++i) sum += extended[k + i];
    smoothed[k] = sum / static_cast<float>(kSmoothLength);
  }
  return smoothed;
}

struct RippleRates {
  float rise = 0.0f;   // rises of >= 4 dB per kHz, the first two free
  float swing = 0.0f;  // rises or falls of >= 4 dB per kHz, the first two free
};

// Counts the monotone stretches of the unsmoothed levels from `bin` to
// `upper`.
RippleRates ripple_rates(const std::vector<float>& level, int bin, int upper,
                         const Search& search) {
  const int n = static_cast<int>(level.size());
  RippleRates rates;
  if (upper <= bin || bin >= n - 1) return rates;
  int rises = 0;
  int swings = 0;
  int i = bin;
  while (true) {
    int e = i;
    bool stretch = true;
    if (level[i + 1] > level[i]) {
      while (e <= upper && e + 1 < n && level[e + 1] > level[e]) ++e;
    } else if (level[i + 1] < level[i]) {
      while (e <= upper && e + 1 < n && level[e + 1] < level[e]) ++e;
    } else {
      e = i + 1;  // equal or not comparable: nothing counted
      stretch = false;
    }
    if (stretch) {
      const float change = level[e] - level[i];
      if (change >= kRippleStepDb) {
        ++rises;
        ++swings;
      } else if (change <= -kRippleStepDb) {
        ++swings;
      }
    }
    if (e >= n - 1 || e > upper) break;
    i = e;
  }
  const int64_t width = int64_t{upper - bin + 1} * (search.sample_rate / search.fft_size);  // Hz
  const float width_hz = static_cast<float>(width);
  rates.rise =
      static_cast<float>((std::max(rises, kRippleFreeStretches) - kRippleFreeStretches) * 1000) /
      width_hz;
  rates.swing =
      static_cast<float>((std::max(swings, kRippleFreeStretches) - kRippleFreeStretches) * 1000) /
      width_hz;
  return rates;
}

// A fall of more than 4 dB over 6 smoothed bins within the neighbourhood.
bool is_steep(const std::vector<float>& smoothed, int bin, int neighbour_bins) {
  const int last = static_cast<int>(smoothed.size()) - 1;
  for (int t = -neighbour_bins; t < neighbour_bins; ++t) {
    const float fall =
        smoothed[clamp_index(bin + t, last)] - smoothed[clamp_index(bin + t + kSteepSpan, last)];
    if (fall > kSteepFallDb) return true;
  }
  return false;
}

float ratio_threshold(float frequency, float frequency_99) {
  for (const RatioThreshold& row : kRatioThresholds) {
    if (frequency_99 * row.lower <= frequency && frequency < frequency_99 * row.upper) {
      return row.threshold;
    }
  }
  return kNoThresholdRow;
}

}  // namespace

// Truncates toward zero into [lo, hi]; NaN gives lo. Spectra of hostile
// input carry NaN and infinities, whose conversion to int is undefined.
int truncate_to_index(float value, int lo, int hi) {
  if (!(value >= static_cast<float>(lo))) return lo;
  if (value >= static_cast<float>(hi)) return hi;
  return static_cast<int>(value);
}

float spectral_centroid(std::vector<float> magnitude, float nyquist) {
  const std::size_t n = magnitude.size();
  if (n == 0 || static_cast<double>(nyquist) < kNoEnergy) return -1.0f;
  float sum = 0.0f;
  for (std::size_t k = 1; k < n; ++k) sum += magnitude[k];
  if (static_cast<double>(sum) < kNoEnergy) return -1.0f;
  // The step divides by n - 2 and the frequency is a running sum: both are
  // part of the published value.
  const float step = bin_step(nyquist, n);
  float frequency = 0.0f;
  float weighted = 0.0f;
  for (std::size_t k = 1; k < n; ++k) {
    frequency += step;
    weighted += frequency * magnitude[k];
  }
  return weighted / sum;
}

float speaker_weight(float frequency) {
  if (frequency < kSpeakerLowEdgeHz || frequency >= kSpeakerHighEdgeHz) return 0.0f;
  if (frequency < kSpeakerRampEndHz) {
    const float db = (frequency - kSpeakerLowEdgeHz) * kSpeakerRampDepthDb /
                         (kSpeakerRampEndHz - kSpeakerLowEdgeHz) -
                     kSpeakerRampDepthDb;
    return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 10.0));
  }
  if (frequency <= kSpeakerFlatEndHz) return 1.0f;
  if (frequency < kSpeakerHighEdgeHz) return kSpeakerHighWeight;
  return 0.0f;  // NaN
}

float speaker_gain(std::vector<float> magnitude, float nyquist, float corner) {
  const std::size_t n = magnitude.size();
  if (n == 0 || static_cast<double>(nyquist) < kNoEnergy) return 0.0f;
  const float step = bin_step(nyquist, n);
  float frequency = 0.0f;
  float total = 0.0f;
  float below = 0.0f;
  bool past_corner = false;
  for (std::size_t k = 1; k < n; ++k) {
    frequency += step;
    total += magnitude[k] * magnitude[k] * speaker_weight(frequency);
    if (!past_corner && frequency > corner) past_corner = true;
    if (!past_corner) below = total;
  }
  if (static_cast<double>(total) < kNoEnergy) return 0.0f;
  if (static_cast<double>(below) < kNoEnergy) return 0.0f;
  const float share = below / total;
  if (share > 1.0f) return 0.0f;
  if (static_cast<double>(share) < kSpeakerMinShare) return 0.0f;
  return static_cast<float>(-10.0 * std::log10(1.0 - static_cast<double>(share)));
}

float band_std(std::vector<float> level, int cutoff_bin) {
  if (level.empty()) return 0.0f;
  float largest = level[0];
  for (const float value : level) {
    if (value > largest) largest = value;
  }
  if (largest == 0.0f) return 0.0f;

  const int last = static_cast<int>(level.size()) - 1;
  const int band = std::max(last / kBandsPerSpectrum, 1);
  const int bands = clamp_index(cutoff_bin, last) / band + 1;
  const float band_size = static_cast<float>(band);
  float std_sum = 0.0f;
  for (int j = 0; j < bands; ++j) {
    float sum = 0.0f;
    for (int i = 0; i < band; ++i) sum += level[std::min(j * band + i, last)];
    const float mean = sum / band_size;
    float squares = 0.0f;
    for (int i = 0; i < band; ++i) {
      const float deviation = level[std::min(j * band + i, last)] - mean;
      squares += deviation * deviation;
    }
    std_sum += std::sqrt(squares / band_size);
  }
  return std_sum / static_cast<float>(bands);
}

CutoffEstimate estimate_cutoff(std::vector<float> level, int sample_rate, int fft_size,
                               float min_cutoff_hz, float min_drop_db, int drop_span,
                               int neighbour_bins, float level_tolerance_db,
                               float floor_margin_db) {
  assert(fft_size > 0 && drop_span >= 1 && neighbour_bins >= 1);
  if (level.empty() || fft_size <= 0 || drop_span < 1 || neighbour_bins < 1) return {};
  const Search search{sample_rate, fft_size,       min_cutoff_hz,      min_drop_db,
                      drop_span,   neighbour_bins, level_tolerance_db, floor_margin_db};
  const int n = static_cast<int>(level.size());
  const float floor = level[n - 1];

  // Peak bins, drop runs and the 99 % point.
  const PeakBins peaks = find_peak_bins(level, search);
  const int positions = std::max(n - (drop_span + neighbour_bins), 0);
  const std::vector<float> excess = cumulative_excess(level, positions, floor);
  const std::vector<DropRun> runs = find_drop_runs(level, peaks, positions, search);
  const float total = excess[positions];
  const int k99 = first_index_reaching(excess, total * kExcessShare);
  const float frequency_99 =
      (static_cast<float>(sample_rate) * static_cast<float>(k99)) / static_cast<float>(fft_size);
  if (runs.empty()) return {frequency_99, 0.0f};

  // Groups of runs and smoothed levels.
  const std::vector<DropGroup> groups = group_runs(runs, search, n - 1);
  const std::vector<float> smoothed = smoothed_levels(level);

  // The first group whose features confirm a drop.
  const std::size_t count = groups.size();
  for (std::size_t g = 0; g < count; ++g) {
    const DropGroup& group = groups[g];
    const bool last = g + 1 == count;
    // Bins past the last excess entry hold no excess (ratio 0).
    const float ratio = 1.0f - excess[std::min(group.bin, positions)] / total;
    float peak_share = -1.0f;
    if (!peaks.ascending.empty()) {
      const auto from = std::lower_bound(peaks.ascending.begin(), peaks.ascending.end(), group.bin);
      peak_share = static_cast<float>(peaks.ascending.end() - from) /
                   static_cast<float>(peaks.ascending.size());
    }
    const int upper = last ? k99 : groups[g + 1].bin;
    const RippleRates ripple = ripple_rates(level, group.bin, upper, search);
    const bool steep = is_steep(smoothed, group.bin, neighbour_bins);
    const bool flat = last || group.post_level <= groups[g + 1].pre_level + kFlatMarginDb;
    const float threshold = ratio_threshold(group.frequency, frequency_99);

    const bool in_suspect_band =
        group.frequency >= kSuspectBandLowHz && group.frequency < kSuspectBandHighHz;
    const bool few_peaks = peak_share <= kMaxPeakShare;
    const bool confirmed = ratio < kRatioClearlyAbove || (few_peaks && !last && (steep || flat)) ||
                           (few_peaks && last && steep) ||
                           (ratio < kRatioNearFloor && group.post_level < floor + floor_margin_db);
    if (ratio <= threshold && (last || !in_suspect_band) && ripple.rise < kMaxRiseRate &&
        ripple.swing < kMaxSwingRate && confirmed) {
      return {group.frequency, 1.0f};
    }
  }
  return {frequency_99, 0.0f};
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
