#include "processor/am_cutoff_freq.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "dravik/fft.h"
#include "dravik/vector_kernels.h"
#include "log_print.h"
#include "processor/am_cutoff_freq_estimation.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Symmetric Hamming window: 0.54 - 0.46 cos(2 pi i / (N - 1)).
constexpr double kHammingOffset = 0.54;
constexpr double kHammingDepth = 0.46;

// Between calls a ring holds less than one frame: what an ordinary block
// leaves after its last full hop, or what the last block leaves unanalysed.
constexpr int kMaxCarried = CutoffFreq::kFrameLength - 1;
// Far beyond any block the engine delivers; keeps the frame arithmetic in int.
constexpr int kMaxRingCapacity = INT_MAX / 2;

// A ring that takes a whole block on top of the carried samples, so that
// no push is ever refused at high sample rates.
int ring_capacity(int block_size) {
  const int block = std::min(std::max(block_size, 0), kMaxRingCapacity - kMaxCarried);
  return std::max(SampleRing::kDefaultCapacity, block + kMaxCarried);
}

// Samples gathered by the fullest call a block of `block_size` can cause.
std::size_t gathered_capacity(int block_size) {
  const int held = ring_capacity(block_size);
  const int largest = std::max(plan_frames(held, false).gathered, plan_frames(held, true).gathered);
  return static_cast<std::size_t>(std::max(largest, 4 * CutoffFreq::kFftSize));
}

// ComputeRealFc's search: candidates from 5 kHz, drops of 6.5 dB over 6
// bins, 20 neighbour bins, 2 dB tolerance, a floor margin of 20 dB.
constexpr int kEstimateFftSize = 1024;
constexpr float kMinCutoffHz = 5000.0f;
constexpr float kMinDropDb = 6.5f;
constexpr int kDropSpan = 6;
constexpr int kNeighbourBins = 20;
constexpr float kLevelToleranceDb = 2.0f;
constexpr float kFloorMarginDb = 20.0f;

// Levels in dB of the power over 2 F fs, the divisor formed once in single
// precision.
void to_levels(std::vector<float>& power, int frame_count, int sample_rate) {
  const float frames = static_cast<float>(frame_count);
  const float divisor = (frames + frames) * static_cast<float>(sample_rate);
  for (float& value : power) value = 10.0f * std::log10(value / divisor);
}

int bin_of(float frequency, int sample_rate, int last_bin) {
  return truncate_to_index(
      frequency * static_cast<float>(kEstimateFftSize) / static_cast<float>(sample_rate), 0,
      last_bin);
}

}  // namespace

FramePlan plan_frames(int held, bool is_last) {
  constexpr int kLength = CutoffFreq::kFrameLength;
  constexpr int kHop = CutoffFreq::kHop;
  FramePlan plan;
  if (!is_last) {
    if (held < kLength) return plan;
    plan.frames = (held - kLength) / kHop + 1;
    plan.advance = kHop * plan.frames;
    plan.take = plan.advance + kHop;  // the last hop stays as the next overlap
    plan.gathered = plan.take;
    return plan;
  }
  // The final block rounds, halves up: 256 samples still make a frame.
  plan.frames = static_cast<int>(std::round(static_cast<double>(held) / kHop));
  if (plan.frames == 0) return plan;
  plan.take = held;
  plan.advance = std::min(held, kHop * plan.frames);
  plan.gathered = (plan.frames - 1) * kHop + kLength;
  return plan;
}

CutoffFreq::CutoffFreq() { reset(); }

CutoffFreq::~CutoffFreq() = default;

void CutoffFreq::reset() {
  window_.resize(kFftSize);
  for (int i = 0; i < kFftSize; ++i) {
    window_[i] = kHammingOffset - kHammingDepth * std::cos(2.0 * kPi * static_cast<double>(i) /
                                                           static_cast<double>(kFftSize - 1));
  }
  fft_ = std::make_shared<dravik::FFT<float>>();
  fft_->init(kFftSize, 0, 1);
  split_bins_ = fft_->split_bin_order(bin_of_slot_);
  if (split_bins_) {
    bin_of_slot_.push_back(kFftSize / 2);  // bin N/2 summed after the rest
  } else {
    bin_of_slot_.resize(kBins);
    for (int k = 0; k < kBins; ++k) bin_of_slot_[k] = k;
  }
  framed_.assign(kFftSize, 0.0f);
  if (gathered_.size() < 4 * static_cast<std::size_t>(kFftSize)) gathered_.resize(4 * kFftSize);
  std::fill(frame_count_.begin(), frame_count_.end(), 0);
  for (SampleRing& ring : rings_) ring.clear();
  for (std::vector<float>& power : slot_power_) power.clear();
  std::fill(frame_pending_.begin(), frame_pending_.end(), 0);
  for (std::vector<float>& power : accumulated_power_) power.clear();
  for (CutoffChannelResult& result : results_) result = CutoffChannelResult{};
}

void CutoffFreq::prepare(const ProcessParams& params) {
  params_ = params;
  kernels_ = &dravik::fastest_spectrum_kernels();
  const std::size_t channels = static_cast<std::size_t>(std::max(params.num_channels, 0));
  slot_power_.resize(channels);
  bins_.resize(channels);
  for (std::vector<float>& bins : bins_) bins.resize(kFftSize + 2);
  frame_pending_.resize(channels, 0);
  accumulated_power_.resize(channels);
  // Reserved now so that neither the first frame nor reading allocates.
  for (std::vector<float>& power : slot_power_) power.reserve(kBins);
  for (std::vector<float>& power : accumulated_power_) power.reserve(kBins);
  frame_count_.resize(channels, 0);
  rings_.resize(channels);
  for (SampleRing& ring : rings_) {
    if (!ring.grow(ring_capacity(params.block_size))) throw std::bad_alloc();
  }
  results_.resize(channels, CutoffChannelResult{});
  const std::size_t gathered = gathered_capacity(params.block_size);
  if (gathered_.size() < gathered) gathered_.resize(gathered);
}

bool CutoffFreq::make_room(int channel, int samples) {
  SampleRing& ring = rings_[channel];
  // Only a block longer than the one prepared for gets here.
  if (ring.capacity() - ring.count() < samples &&
      (samples > kMaxRingCapacity - ring.count() || !ring.grow(ring.count() + samples))) {
    return false;
  }
  const std::size_t gathered = gathered_capacity(ring.capacity() - kMaxCarried);
  try {
    if (gathered_.size() < gathered) gathered_.resize(gathered);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CutoffFreq::process(const AudioBlock& block, int is_last) {
  if (block.channels == nullptr || block.num_samples <= 0) return;
  const int channels = std::min(block.num_channels, static_cast<int>(rings_.size()));
  for (int c = 0; c < channels; ++c) {
    const float* samples = block.channels[c];
    if (samples == nullptr) continue;
    if (!make_room(c, block.num_samples)) {
      NORVA_LOG(kLogError, "process", "cutoff_freq cannot hold %d samples of channel %d",
                block.num_samples, c);
      continue;
    }
    SampleRing& ring = rings_[c];
    if (is_last == 0) {
      add_block_frames(c, samples, block.num_samples);
      continue;
    }
    ring.push(samples, block.num_samples);

    const FramePlan plan = plan_frames(ring.count(), true);
    if (plan.frames == 0) continue;
    // Frames needing no zeros are read where the ring holds them.
    const float* held = plan.take == plan.gathered ? ring.front(plan.take) : nullptr;
    if (held != nullptr) {
      add_frames(c, plan.frames, held, plan.frames, nullptr);
      ring.drop(plan.advance);
      continue;
    }
    ring.take(gathered_.data(), plan.take, plan.advance);
    std::fill(gathered_.begin() + plan.take, gathered_.begin() + plan.gathered, 0.0f);
    add_frames(c, plan.frames, gathered_.data(), plan.frames, nullptr);
  }
}

void CutoffFreq::add_block_frames(int channel, const float* samples, int n) {
  SampleRing& ring = rings_[channel];
  const int held = ring.count();
  const FramePlan plan = plan_frames(held + n, false);
  // Frames that begin among the held samples are completed in the ring;
  // the others are read where the block holds them.
  const int in_ring = std::min(plan.frames, (held + kHop - 1) / kHop);
  int pushed = 0;
  if (in_ring > 0) {
    pushed = std::min(n, std::max(0, (in_ring - 1) * kHop + kFrameLength - held));
    ring.push(samples, pushed);
  }
  const float* in_block = plan.frames > in_ring ? samples + (in_ring * kHop - held) : samples;
  add_frames(channel, plan.frames, ring.front(ring.count()), in_ring, in_block);
  // The ring keeps the samples from the first one no frame has used as a start.
  if (plan.advance <= held + pushed) {
    ring.drop(plan.advance);
    ring.push(samples + pushed, n - pushed);
  } else {
    ring.clear();
    ring.push(samples + (plan.advance - held), held + n - plan.advance);
  }
}

void CutoffFreq::add_frames(int channel, int frames, const float* first, int first_frames,
                            const float* rest) {
  if (frames <= 0) return;
  const auto frame_at = [&](int f) {
    return f < first_frames ? first + static_cast<std::size_t>(f) * kHop
                            : rest + static_cast<std::size_t>(f - first_frames) * kHop;
  };
  std::vector<float>& sums = slot_power_[channel];
  if (sums.empty()) sums.assign(kBins, 0.0f);
  float* bins = bins_[channel].data();
  constexpr int kHalf = kFftSize / 2;
  constexpr int kNyquistSlot = dravik::FFT<float>::kSplitGroup;
  // The squares of two floats are exact in double precision, so each
  // magnitude is the hypotenuse rounded once, the same on every platform
  // and in either layout.
  if (split_bins_) {
    // Each frame is windowed while the previous one's magnitudes are taken;
    // the last one's wait for the channel's next frame.
    if (frame_pending_[channel] != 0) {
      kernels_->accumulate_split_power_and_window(bins, sums.data(), kHalf, frame_at(0),
                                                  window_.data(), framed_.data(), kFftSize);
      frame_pending_[channel] = 0;
    } else {
      kernels_->window(frame_at(0), window_.data(), framed_.data(), kFftSize);
    }
    for (int f = 0; f < frames; ++f) {
      fft_->forward_packed(framed_.data(), bins);
      // Bin N/2's real part lies where bin 0's imaginary part, 0, belongs.
      const float nyquist[2] = {bins[kNyquistSlot], 0.0f};
      bins[kNyquistSlot] = 0.0f;
      kernels_->accumulate_power(nyquist, sums.data() + kHalf, 1);
      if (f + 1 < frames) {
        kernels_->accumulate_split_power_and_window(bins, sums.data(), kHalf, frame_at(f + 1),
                                                    window_.data(), framed_.data(), kFftSize);
      }
    }
    frame_pending_[channel] = 1;
  } else {
    for (int f = 0; f < frames; ++f) {
      kernels_->window(frame_at(f), window_.data(), framed_.data(), kFftSize);
      fft_->forward(framed_.data(), bins);
      kernels_->accumulate_power(bins, sums.data(), kBins);
    }
  }
  // Saturates rather than wraps, for streams of days at very high rates.
  int& count = frame_count_[channel];
  count = frames > INT_MAX - count ? INT_MAX : count + frames;
}

void CutoffFreq::settle_pending_frame(int channel) const {
  if (frame_pending_[channel] == 0) return;
  kernels_->accumulate_split_power(bins_[channel].data(), slot_power_[channel].data(),
                                   kFftSize / 2);
  frame_pending_[channel] = 0;
}

const std::vector<float>& CutoffFreq::accumulated_power(int channel) const {
  settle_pending_frame(channel);
  const std::vector<float>& sums = slot_power_[channel];
  std::vector<float>& power = accumulated_power_[channel];
  power.resize(sums.size());
  for (std::size_t s = 0; s < sums.size(); ++s) power[bin_of_slot_[s]] = sums[s];
  return power;
}

std::vector<CutoffChannelResult> CutoffFreq::compute_results() {
  for (std::size_t c = 0; c < results_.size(); ++c) {
    ComputeRealFc(accumulated_power(static_cast<int>(c)), frame_count_[c], params_.sample_rate,
                  results_[c]);
  }
  return results_;
}

// Works on its own copy: the analyser's sums are never changed here, so
// every report reads the same spectrum.
void ComputeRealFc(std::vector<float> power, int frame_count, int sample_rate,
                   CutoffChannelResult& result) {
  if (power.empty()) {
    NORVA_LOG(kLogError, "ComputeRealFc", "Error:ComputeRealFc data is empty");
    return;
  }
  std::vector<float> magnitude(power.size());
  for (std::size_t k = 0; k < power.size(); ++k) magnitude[k] = std::sqrt(power[k]);
  const float nyquist = static_cast<float>(sample_rate) * 0.5f;
  const float centroid = spectral_centroid(magnitude, nyquist);
  const float gain_200 = speaker_gain(magnitude, nyquist, 200.0f);
  const float gain_150 = speaker_gain(magnitude, nyquist, 150.0f);
  const float gain_100 = speaker_gain(magnitude, nyquist, 100.0f);

  to_levels(power, frame_count, sample_rate);
  const CutoffEstimate estimate =
      estimate_cutoff(power, sample_rate, kEstimateFftSize, kMinCutoffHz, kMinDropDb, kDropSpan,
                      kNeighbourBins, kLevelToleranceDb, kFloorMarginDb);
  const int last_bin = static_cast<int>(power.size()) - 1;
  const float roughness = band_std(power, bin_of(estimate.frequency, sample_rate, last_bin));
  result.cutoff_frequency = estimate.frequency;
  result.confidence = estimate.confidence;
  result.band_roughness = roughness;
  result.spectral_centroid = centroid;
  result.speaker_gain_200hz = gain_200;
  result.speaker_gain_150hz = gain_150;
  result.speaker_gain_100hz = gain_100;
}

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
