#include "processor/phase_check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "dravik/simd_lanes.h"

namespace NORVA {
namespace RadizIzedevuDaza {
namespace {

// 3 dB as an amplitude ratio, 10^(3/20), rounded to single precision.
constexpr float kIssueRatio = 1.4125375747680664f;
// Added to a linear level before its logarithm: 2^-23 until the first
// reset, 1e-15 (-300 dB) after it. The two are deliberate: the reports of
// a detector that was never reset have always put silence a little below
// -138 dB and keep doing so, while after a reset silence reads as the
// library's -300 "no level".
constexpr float kConstructionLogFloor = 1.1920929e-07f;
constexpr float kResetLogFloor = 1e-15f;

// Squared left, right and down-mix samples of one block, each summed in
// single precision from 0.
struct BlockEnergies {
  float left = 0.0f;
  float right = 0.0f;
  float downmix = 0.0f;
};

BlockEnergies plain_block_energies(const float* left, const float* right, int32_t n) {
  BlockEnergies sums;
  for (int32_t i = 0; i < n; ++i) {
    const float l = left[i];
    const float r = right[i];
    const float m = (l + r) * 0.5f;
    sums.left += l * l;
    sums.right += r * r;
    sums.downmix += m * m;
  }
  return sums;
}

// Lanes: left, right, down-mix and an idle zero lane.
template <typename V>
BlockEnergies lane_block_energies(const float* left, const float* right, int32_t n) {
  V sums = V::broadcast(0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const float l = left[i];
    const float r = right[i];
    const V v = V::set(l, r, (l + r) * 0.5f, 0.0f);
    sums = sums + v * v;
  }
  return {sums.template get<0>(), sums.template get<1>(), sums.template get<2>()};
}

}  // namespace

class PhaseCheck::Impl {
 public:
  explicit Impl(bool vectorized) : vectorized_(vectorized) {}

  void reset() {
    *this = Impl(vectorized_);
    log_floor_ = kResetLogFloor;
  }

  void process(const AudioBlock& block) {
    if (block.num_channels != 2 || block.num_samples < 1 || block.channels == nullptr) return;
    const float* left = block.channels[0];
    const float* right = block.channels[1];
    const int32_t n = block.num_samples;
    const BlockEnergies sums = vectorized_
                                   ? lane_block_energies<dravik::lanes::Float4>(left, right, n)
                                   : plain_block_energies(left, right, n);
    sum_square_left_ += sums.left;
    sum_square_right_ += sums.right;
    sum_square_downmix_ += sums.downmix;
    samples_cnt_ += n;
  }

  FeatureMap get_features() {
    float issue = 0.0f;
    if (samples_cnt_ <= 0) {
      std::printf("ERROR: number of samples not larger than 0.....");
    } else {
      const float count = static_cast<float>(samples_cnt_);
      rms_after_ = std::sqrt(static_cast<float>(sum_square_downmix_) / count);
      rms_before_ = (std::sqrt(static_cast<float>(sum_square_left_) / count) +
                     std::sqrt(static_cast<float>(sum_square_right_) / count)) *
                    0.5f;
      // Silence in both channels gives NaN and no issue; a silent down-mix
      // of live channels gives infinity and an issue.
      issue = rms_before_ / rms_after_ >= kIssueRatio ? 1.0f : 0.0f;
    }
    FeatureSeries series;
    series.values = {issue, 20.0f * std::log10(rms_before_ + log_floor_),
                     20.0f * std::log10(rms_after_ + log_floor_)};
    FeatureMap map;
    map[PHASE_FEATURE_DOWNMIX].push_back(std::move(series));
    return map;
  }

 private:
  // Samples per channel; 64 bits hold far more than a day of audio.
  int64_t samples_cnt_ = 0;
  // Linear levels of the latest get_features that had samples.
  float rms_before_ = 0.0f;
  float rms_after_ = 0.0f;
  // Running totals in double precision: a float total of a steady signal
  // stops growing long before 600 s. Each block's sums stay single precision.
  double sum_square_left_ = 0.0;
  double sum_square_right_ = 0.0;
  double sum_square_downmix_ = 0.0;
  float log_floor_ = kConstructionLogFloor;
  bool vectorized_;
};

PhaseCheck::PhaseCheck(bool vectorized) : impl_(std::make_shared<Impl>(vectorized)) {}
PhaseCheck::~PhaseCheck() = default;

std::string PhaseCheck::name() const { return "phase_check"; }
void PhaseCheck::reset() { impl_->reset(); }
void PhaseCheck::process(const AudioBlock& block) { impl_->process(block); }
FeatureMap PhaseCheck::get_features() { return impl_->get_features(); }

float PhaseCheck::feature_value(int index) {
  return impl_->get_features()[PHASE_FEATURE_DOWNMIX].front().values[index];
}

bool PhaseCheck::has_phase_issue() { return feature_value(0) != 0.0f; }
float PhaseCheck::rms_before_downmix() { return feature_value(1); }
float PhaseCheck::rms_after_downmix() { return feature_value(2); }

}  // namespace RadizIzedevuDaza
}  // namespace NORVA
