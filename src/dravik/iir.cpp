#include "dravik/iir.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "dravik/simd_lanes.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace dravik {

namespace {

// Positions in the coefficient list.
constexpr std::size_t kFormIndex = 0;
constexpr std::size_t kB0Index = 1;
constexpr std::size_t kB1Index = 2;
constexpr std::size_t kB2Index = 3;
constexpr std::size_t kA1Index = 5;
constexpr std::size_t kA2Index = 6;
constexpr std::size_t kCoefficientCount = 7;

constexpr std::int32_t kMonoForm = 1;
constexpr std::int32_t kStereoForm = 2;

// Flushes subnormal results to zero while it lives and then restores the
// caller's floating-point mode. After loud audio followed by digital silence
// the delay state decays into subnormal numbers and stays there (rounding
// keeps it circling at the smallest magnitudes), where each operation costs
// many times more. Only values below the smallest normal float change, whose
// squares are zero in single precision either way; 32-bit ARM NEON, which
// runs the stereo form there, flushes them always.
class FlushSubnormalsToZero {
 public:
#if defined(__SSE__)
  FlushSubnormalsToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZeroBit); }
  ~FlushSubnormalsToZero() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kFlushToZeroBit = 1u << 15;  // MXCSR.FZ
  unsigned saved_;
#elif defined(__arm__) && defined(__ARM_FP)
  FlushSubnormalsToZero() {
    __asm__ volatile("vmrs %0, fpscr" : "=r"(saved_) : : "memory");
    __asm__ volatile("vmsr fpscr, %0" : : "r"(saved_ | kFlushToZeroBit) : "memory");
  }
  ~FlushSubnormalsToZero() { __asm__ volatile("vmsr fpscr, %0" : : "r"(saved_) : "memory"); }

 private:
  static constexpr std::uint32_t kFlushToZeroBit = 1u << 24;  // FPSCR.FZ
  std::uint32_t saved_;
#elif defined(__aarch64__)
  FlushSubnormalsToZero() {
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved_) : : "memory");
    __asm__ volatile("msr fpcr, %0" : : "r"(saved_ | kFlushToZeroBit) : "memory");
  }
  ~FlushSubnormalsToZero() { __asm__ volatile("msr fpcr, %0" : : "r"(saved_) : "memory"); }

 private:
  static constexpr std::uint64_t kFlushToZeroBit = 1u << 24;  // FPCR.FZ
  std::uint64_t saved_;
#endif
  FlushSubnormalsToZero(const FlushSubnormalsToZero&) = delete;
  FlushSubnormalsToZero& operator=(const FlushSubnormalsToZero&) = delete;
};

// Below this magnitude a float's square rounds to zero (2^-76 squared is
// less than half the smallest subnormal, 2^-149) whether subnormal results
// are kept or flushed. The state of a recursion decaying into silence can
// keep circling below it, so these squares must stay on the fast path.
constexpr float kVanishingSquareRoot = 0x1p-76f;

// The single-precision square of z, a subnormal float (or 0), as the
// hardware rounds it when subnormal results are kept: the exact square
// rounded to a multiple of 2^-149, ties to even. Worked out in double
// precision, where these values are normal, so that flushing subnormal
// float results cannot touch it.
double subnormal_square(float z) {
  const double exact = static_cast<double>(z) * static_cast<double>(z);
  return std::nearbyint(exact * 0x1p149) * 0x1p-149;
}

// What z's square adds to an energy, `square` being z * z as the flushing
// pass computed it. A zero square of an output that is not vanishingly
// small was flushed (or would round to zero anyway, as subnormal_square
// gives), so it is worked out as if subnormal results were kept.
double energy_term(float z, float square) {
  const bool flushed = square == 0.0f && std::fabs(z) >= kVanishingSquareRoot;
  return flushed ? subnormal_square(z) : static_cast<double>(square);
}

}  // namespace

void IIRDRAVIK<float>::set_coefficients(std::vector<float> coefficients) {
  if (coefficients.size() < kCoefficientCount) {
    // Too short to hold a section: run nothing rather than read past it.
    form_ = 0;
    return;
  }
  // A selector no int32 holds (NaN, infinities, huge values) selects no
  // form; converting it would be undefined.
  const float form = coefficients[kFormIndex];
  form_ = form > -2147483648.0f && form < 2147483648.0f ? static_cast<std::int32_t>(form) : 0;
  if (form_ == kMonoForm) {
    MonoCoefficients& c = mono_coefficients_[0];
    c.b0 = coefficients[kB0Index];
    c.b1 = coefficients[kB1Index];
    c.b2 = coefficients[kB2Index];
    c.minus_a1 = -coefficients[kA1Index];
    c.minus_a2 = -coefficients[kA2Index];
    mono_stage_count_ = 1;
    mono_states_[0] = MonoState{};
  } else if (form_ == kStereoForm) {
    StereoCoefficients& c = stereo_coefficients_;
    c.b0 = coefficients[kB0Index];
    c.b1 = coefficients[kB1Index];
    c.b2 = coefficients[kB2Index];
    c.a1 = coefficients[kA1Index];
    c.a2 = coefficients[kA2Index];
    stereo_s1_[0] = stereo_s1_[1] = 0.0f;
    stereo_s2_[0] = stereo_s2_[1] = 0.0f;
  }
}

void IIRDRAVIK<float>::process(const std::vector<float*>& inputs,
                               const std::vector<float*>& outputs, int num_samples) {
  if (num_samples <= 0) return;
  const FlushSubnormalsToZero flush;
  if (form_ == kMonoForm && !inputs.empty() && !outputs.empty()) {
    process_mono(inputs[0], outputs[0], num_samples);
  } else if (form_ == kStereoForm && inputs.size() >= 2 && outputs.size() >= 2) {
    process_stereo(inputs[0], inputs[1], outputs[0], outputs[1], num_samples);
  }
}

void IIRDRAVIK<float>::reset() {
  if (form_ == kMonoForm) {
    for (MonoState& state : mono_states_) state = MonoState{};
  } else if (form_ == kStereoForm) {
    stereo_s1_[0] = stereo_s1_[1] = 0.0f;
    stereo_s2_[0] = stereo_s2_[1] = 0.0f;
  }
}

void IIRDRAVIK<float>::process_mono(const float* input, float* output, int num_samples) {
  const float* stage_input = input;
  for (std::size_t stage = 0; stage < mono_stage_count_; ++stage) {
    const MonoCoefficients c = mono_coefficients_[stage];
    float s1 = mono_states_[stage].s1;
    float s2 = mono_states_[stage].s2;
    for (int i = 0; i < num_samples; ++i) {
      // Read before write: the output may be the input buffer.
      const float x = stage_input[i];
      const float y = c.b0 * x + s1;
      output[i] = y;
      s1 = (s2 + c.b1 * x) + c.minus_a1 * y;
      s2 = c.minus_a2 * y + c.b2 * x;
    }
    mono_states_[stage].s1 = s1;
    mono_states_[stage].s2 = s2;
    stage_input = output;
  }
}

void IIRDRAVIK<float>::process_stereo(const float* input0, const float* input1, float* output0,
                                      float* output1, int num_samples) {
  using V = lanes::Float4;
  // Channel 0 in lane 0, channel 1 in lane 1; lanes 2 and 3 carry zeros.
  const StereoCoefficients& c = stereo_coefficients_;
  const V b0 = V::broadcast(c.b0);
  const V b1 = V::broadcast(c.b1);
  const V b2 = V::broadcast(c.b2);
  const V a1 = V::broadcast(c.a1);
  const V a2 = V::broadcast(c.a2);
  V s1 = V::set(stereo_s1_[0], stereo_s1_[1], 0.0f, 0.0f);
  V s2 = V::set(stereo_s2_[0], stereo_s2_[1], 0.0f, 0.0f);
  for (int i = 0; i < num_samples; ++i) {
    const V x = V::set(input0[i], input1[i], 0.0f, 0.0f);
    const V y = b0 * x + s1;
    output0[i] = y.get<0>();
    output1[i] = y.get<1>();
    s1 = (s2 + b1 * x) - a1 * y;
    s2 = b2 * x - a2 * y;
  }
  stereo_s1_[0] = s1.get<0>();
  stereo_s1_[1] = s1.get<1>();
  stereo_s2_[0] = s2.get<0>();
  stereo_s2_[1] = s2.get<1>();
}

bool IIRDRAVIK<float>::is_mono_pair(const IIRDRAVIK& first, const IIRDRAVIK& second) {
  return first.form_ == kMonoForm && second.form_ == kMonoForm && first.mono_stage_count_ == 1 &&
         second.mono_stage_count_ == 1;
}

bool IIRDRAVIK<float>::is_stereo_pair(const IIRDRAVIK& first, const IIRDRAVIK& second) {
  return first.form_ == kStereoForm && second.form_ == kStereoForm;
}

void IIRDRAVIK<float>::process_cascade(IIRDRAVIK& first, IIRDRAVIK& second,
                                       const std::vector<float*>& inputs,
                                       const std::vector<float*>& outputs, int num_samples) {
  if (num_samples <= 0) return;
  const bool mono = is_mono_pair(first, second) && !inputs.empty() && !outputs.empty();
  const bool stereo = is_stereo_pair(first, second) && inputs.size() >= 2 && outputs.size() >= 2;
  if (!mono && !stereo) {
    first.process(inputs, outputs, num_samples);
    second.process(outputs, outputs, num_samples);
    return;
  }
  const FlushSubnormalsToZero flush;
  if (mono) {
    float* output = outputs[0];
    auto write = [output](int i, float z) { output[i] = z; };
    cascade_mono(first, second, inputs[0], num_samples, write);
  } else {
    float* output0 = outputs[0];
    float* output1 = outputs[1];
    auto write = [output0, output1](int i, lanes::Float4 z) {
      output0[i] = z.get<0>();
      output1[i] = z.get<1>();
    };
    cascade_stereo(first, second, inputs[0], inputs[1], num_samples, write);
  }
}

bool IIRDRAVIK<float>::cascade_energy(IIRDRAVIK& first, IIRDRAVIK& second,
                                      const float* const* inputs, int num_samples,
                                      double* energies) {
  const bool mono = is_mono_pair(first, second);
  if (inputs == nullptr || energies == nullptr || (!mono && !is_stereo_pair(first, second))) {
    return false;
  }
  if (num_samples <= 0) return true;
  const FlushSubnormalsToZero flush;
  if (mono) {
    double energy = energies[0];
    auto add_square = [&energy](int, float z) { energy += energy_term(z, z * z); };
    cascade_mono(first, second, inputs[0], num_samples, add_square);
    energies[0] = energy;
  } else {
    // Both channels' sums in the two lanes of one double vector.
    using V = lanes::Float4;
    using D = lanes::Double2;
    D energy = D::load(energies);
    const V zero = V::broadcast(0.0f);
    const V vanishing = V::broadcast(kVanishingSquareRoot);
    auto add_square = [&energy, zero, vanishing](int, V z) {
      const V square = z * z;
      // The vector test finds the rare sample energy_term would mend; lanes
      // 2 and 3 carry zeros, which stay out.
      if (!any((square <= zero) & (vanishing <= abs(z)))) {
        energy = energy + lanes::widen_low<D>(square);
        return;
      }
      float lane[4];
      float lane_square[4];
      z.store(lane);
      square.store(lane_square);
      double terms[2];
      for (int c = 0; c < 2; ++c) terms[c] = energy_term(lane[c], lane_square[c]);
      energy = energy + D::load(terms);
    };
    cascade_stereo(first, second, inputs[0], inputs[1], num_samples, add_square);
    energy.store(energies);
  }
  return true;
}

template <typename Sink>
void IIRDRAVIK<float>::cascade_mono(IIRDRAVIK& first, IIRDRAVIK& second, const float* input,
                                    int num_samples, Sink& sink) {
  const MonoCoefficients c = first.mono_coefficients_[0];
  const MonoCoefficients d = second.mono_coefficients_[0];
  float s1 = first.mono_states_[0].s1;
  float s2 = first.mono_states_[0].s2;
  float u1 = second.mono_states_[0].s1;
  float u2 = second.mono_states_[0].s2;
  for (int i = 0; i < num_samples; ++i) {
    // The steps of process_mono, once per section; the first section's
    // output is the second's input.
    const float x = input[i];
    const float y = c.b0 * x + s1;
    s1 = (s2 + c.b1 * x) + c.minus_a1 * y;
    s2 = c.minus_a2 * y + c.b2 * x;
    const float z = d.b0 * y + u1;
    sink(i, z);
    u1 = (u2 + d.b1 * y) + d.minus_a1 * z;
    u2 = d.minus_a2 * z + d.b2 * y;
  }
  first.mono_states_[0].s1 = s1;
  first.mono_states_[0].s2 = s2;
  second.mono_states_[0].s1 = u1;
  second.mono_states_[0].s2 = u2;
}

template <typename Sink>
void IIRDRAVIK<float>::cascade_stereo(IIRDRAVIK& first, IIRDRAVIK& second, const float* input0,
                                      const float* input1, int num_samples, Sink& sink) {
  using V = lanes::Float4;
  const StereoCoefficients& c = first.stereo_coefficients_;
  const StereoCoefficients& d = second.stereo_coefficients_;
  const V b0 = V::broadcast(c.b0), b1 = V::broadcast(c.b1), b2 = V::broadcast(c.b2);
  const V a1 = V::broadcast(c.a1), a2 = V::broadcast(c.a2);
  const V d0 = V::broadcast(d.b0), d1 = V::broadcast(d.b1), d2 = V::broadcast(d.b2);
  const V e1 = V::broadcast(d.a1), e2 = V::broadcast(d.a2);
  V s1 = V::set(first.stereo_s1_[0], first.stereo_s1_[1], 0.0f, 0.0f);
  V s2 = V::set(first.stereo_s2_[0], first.stereo_s2_[1], 0.0f, 0.0f);
  V u1 = V::set(second.stereo_s1_[0], second.stereo_s1_[1], 0.0f, 0.0f);
  V u2 = V::set(second.stereo_s2_[0], second.stereo_s2_[1], 0.0f, 0.0f);
  for (int i = 0; i < num_samples; ++i) {
    const V x = V::set(input0[i], input1[i], 0.0f, 0.0f);
    const V y = b0 * x + s1;
    s1 = (s2 + b1 * x) - a1 * y;
    s2 = b2 * x - a2 * y;
    const V z = d0 * y + u1;
    sink(i, z);
    u1 = (u2 + d1 * y) - e1 * z;
    u2 = d2 * y - e2 * z;
  }
  first.stereo_s1_[0] = s1.get<0>();
  first.stereo_s1_[1] = s1.get<1>();
  first.stereo_s2_[0] = s2.get<0>();
  first.stereo_s2_[1] = s2.get<1>();
  second.stereo_s1_[0] = u1.get<0>();
  second.stereo_s1_[1] = u1.get<1>();
  second.stereo_s2_[0] = u2.get<0>();
  second.stereo_s2_[1] = u2.get<1>();
}

IIR<float>::IIR()
    : primary_engine_(std::make_unique<IIRDRAVIK<float>>()),
      fallback_engine_(std::make_unique<IIRDRAVIK<float>>()) {
  active_engine_ = primary_engine_.get();
}

// Members go in reverse order: the fallback engine first, then the primary.
IIR<float>::~IIR() = default;

IIRInterface<float, 0>& IIR<float>::choose_engine() {
  if (primary_engine_->is_available()) return *primary_engine_;
  return *fallback_engine_;
}

void IIR<float>::set_coefficients(std::vector<float> coefficients) {
  IIRInterface<float, 0>& engine = choose_engine();
  engine.set_coefficients(std::move(coefficients));
  active_engine_ = &engine;
}

void IIR<float>::process(const std::vector<float*>& inputs, const std::vector<float*>& outputs,
                         int num_samples) {
  active_engine_->process(inputs, outputs, num_samples);
}

IIRDRAVIK<float>& IIR<float>::active_dravik() {
  return active_engine_ == fallback_engine_.get() ? *fallback_engine_ : *primary_engine_;
}

void IIR<float>::process_cascade(IIR& first, IIR& second, const std::vector<float*>& inputs,
                                 const std::vector<float*>& outputs, int num_samples) {
  IIRDRAVIK<float>::process_cascade(first.active_dravik(), second.active_dravik(), inputs,
                                    outputs, num_samples);
}

bool IIR<float>::cascade_energy(IIR& first, IIR& second, const float* const* inputs,
                                int num_samples, double* energies) {
  return IIRDRAVIK<float>::cascade_energy(first.active_dravik(), second.active_dravik(), inputs,
                                          num_samples, energies);
}

void IIR<float>::reset() {
  IIRInterface<float, 0>& engine = choose_engine();
  engine.reset();
  active_engine_ = &engine;
}

}  // namespace dravik
