// Four single-precision lanes behind one small interface: SSE on x86-64,
// NEON on 32-bit ARM and a plain scalar form that every build carries. Two
// double-precision lanes likewise: SSE2 on x86-64, the scalar form elsewhere
// (32-bit ARM NEON has no double lanes).
//
// Each operation rounds exactly like the same operation on one float, so an
// algorithm written against a lane type gives the results of its plain loop.
// One exception is the hardware's: 32-bit ARM NEON flushes subnormal inputs
// and results to zero.
//
// A translation unit compiled with -mavx2 (and only such a unit) also gets
// eight float lanes and four double lanes (Avx2Float8, Avx2Double4); the
// callers choose that unit's kernels at run time, after a CPU check.
//
// Loads and stores never require alignment. Defining
// DRAVIK_FORCE_SCALAR_LANES makes the scalar form the native one.
#ifndef DRAVIK_SIMD_LANES_H
#define DRAVIK_SIMD_LANES_H

// A translation unit built for AVX2 compiles every inline operation of the
// lanes (and of the helpers written against them) for AVX2 too: this inline
// namespace keeps those copies apart from the baseline ones, so that the
// linker can never hand AVX2 code to a caller on a CPU without it.
#if defined(__AVX2__)
#define DRAVIK_BUILD_NAMESPACE avx2_build
#else
#define DRAVIK_BUILD_NAMESPACE baseline_build
#endif

#include <cmath>
#include <cstdint>

#if !defined(DRAVIK_FORCE_SCALAR_LANES) && defined(__SSE2__)
#define DRAVIK_LANES_SSE 1
#include <emmintrin.h>
#if defined(__AVX2__)
#define DRAVIK_LANES_AVX2 1
#include <immintrin.h>
#endif
#elif !defined(DRAVIK_FORCE_SCALAR_LANES) && defined(__ARM_NEON)
#define DRAVIK_LANES_NEON 1
#include <arm_neon.h>
#endif

namespace dravik {
namespace lanes {
inline namespace DRAVIK_BUILD_NAMESPACE {

// Operations shared by every lane type (found by argument-dependent lookup):
//   V::load(p), V::broadcast(x), V::set(a, b, c, d), v.store(p),
//   v.get<I>(), a + b, a - b, a * b, abs(v), unzip(a, b, even, odd),
//   keep_min(running, candidate), keep_max(running, candidate),
//   reduce_min(v), reduce_max(v).
// keep_min takes the candidate only where it is strictly smaller, keep_max
// only where it is strictly greater: the step of a plain scan, so a NaN
// candidate never replaces the running value.
// Comparisons give a V::Mask (a < b, a <= b, false where either is NaN;
// masks combine with | and &, any(mask) tells whether a lane is set,
// select(mask, a, b) takes a where the mask is set and b elsewhere), and a
// V::Tally counts, lane by lane, how often a mask
// was set: tally.add(mask), tally.total().

struct ScalarMask4 {
  bool lane[4];
};

inline ScalarMask4 operator|(const ScalarMask4& a, const ScalarMask4& b) {
  return {{a.lane[0] || b.lane[0], a.lane[1] || b.lane[1], a.lane[2] || b.lane[2],
           a.lane[3] || b.lane[3]}};
}
inline ScalarMask4 operator&(const ScalarMask4& a, const ScalarMask4& b) {
  return {{a.lane[0] && b.lane[0], a.lane[1] && b.lane[1], a.lane[2] && b.lane[2],
           a.lane[3] && b.lane[3]}};
}
inline bool any(const ScalarMask4& m) { return m.lane[0] || m.lane[1] || m.lane[2] || m.lane[3]; }

struct ScalarTally4 {
  std::uint32_t lane[4] = {0, 0, 0, 0};

  void add(const ScalarMask4& m) {
    for (int i = 0; i < 4; ++i) lane[i] += m.lane[i] ? 1u : 0u;
  }
  std::uint64_t total() const {
    return std::uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
  }
};

struct ScalarFloat4 {
  using Mask = ScalarMask4;
  using Tally = ScalarTally4;
  static constexpr int kLanes = 4;

  float lane[4];

  static ScalarFloat4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static ScalarFloat4 broadcast(float x) { return {{x, x, x, x}}; }
  static ScalarFloat4 set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
  void store(float* p) const {
    for (int i = 0; i < 4; ++i) p[i] = lane[i];
  }
  template <int I>
  float get() const {
    static_assert(I >= 0 && I < 4, "lane index");
    return lane[I];
  }
};

inline ScalarFloat4 operator+(const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1], a.lane[2] + b.lane[2],
           a.lane[3] + b.lane[3]}};
}
inline ScalarFloat4 operator-(const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1], a.lane[2] - b.lane[2],
           a.lane[3] - b.lane[3]}};
}
inline ScalarFloat4 operator*(const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1], a.lane[2] * b.lane[2],
           a.lane[3] * b.lane[3]}};
}
inline ScalarFloat4 abs(const ScalarFloat4& v) {
  return {{std::fabs(v.lane[0]), std::fabs(v.lane[1]), std::fabs(v.lane[2]),
           std::fabs(v.lane[3])}};
}
// even = {a0, a2, b0, b2}, odd = {a1, a3, b1, b3}: pairs split apart.
inline void unzip(const ScalarFloat4& a, const ScalarFloat4& b, ScalarFloat4& even,
                  ScalarFloat4& odd) {
  even = {{a.lane[0], a.lane[2], b.lane[0], b.lane[2]}};
  odd = {{a.lane[1], a.lane[3], b.lane[1], b.lane[3]}};
}
inline ScalarMask4 operator<(const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{a.lane[0] < b.lane[0], a.lane[1] < b.lane[1], a.lane[2] < b.lane[2],
           a.lane[3] < b.lane[3]}};
}
inline ScalarFloat4 select(const ScalarMask4& m, const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{m.lane[0] ? a.lane[0] : b.lane[0], m.lane[1] ? a.lane[1] : b.lane[1],
           m.lane[2] ? a.lane[2] : b.lane[2], m.lane[3] ? a.lane[3] : b.lane[3]}};
}
inline ScalarMask4 operator<=(const ScalarFloat4& a, const ScalarFloat4& b) {
  return {{a.lane[0] <= b.lane[0], a.lane[1] <= b.lane[1], a.lane[2] <= b.lane[2],
           a.lane[3] <= b.lane[3]}};
}
// |x| for one float, std::fabs without a call even in unoptimised builds.
inline float magnitude(float x) { return __builtin_fabsf(x); }
inline float keep_min(float running, float candidate) {
  return candidate < running ? candidate : running;
}
inline float keep_max(float running, float candidate) {
  return candidate > running ? candidate : running;
}
inline ScalarFloat4 keep_min(const ScalarFloat4& running, const ScalarFloat4& candidate) {
  ScalarFloat4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = keep_min(running.lane[i], candidate.lane[i]);
  return r;
}
inline ScalarFloat4 keep_max(const ScalarFloat4& running, const ScalarFloat4& candidate) {
  ScalarFloat4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = keep_max(running.lane[i], candidate.lane[i]);
  return r;
}

// Pairwise: lanes 0 with 2 and 1 with 3, then the two partial results.
template <typename V>
float reduce_min(const V& v) {
  return keep_min(keep_min(v.template get<0>(), v.template get<2>()),
                  keep_min(v.template get<1>(), v.template get<3>()));
}
template <typename V>
float reduce_max(const V& v) {
  return keep_max(keep_max(v.template get<0>(), v.template get<2>()),
                  keep_max(v.template get<1>(), v.template get<3>()));
}

// Two double lanes, filled from and returned to pairs of floats:
//   D::from_floats(p) (two floats widened), D::load(p), v.store(p),
//   v.to_floats(p) (each lane rounded to float), a + b, a * b, sqrt(v),
//   pair_sums(a, b) = the sums of adjacent lanes of a, then of b ({a0 + a1,
//   b0 + b1} here); with a float vector v,
//   widen_low<D>(v) and widen_high<D>(v) (lanes 0, 1 and 2, 3 widened) and
//   narrow<V>(low, high) (four lanes rounded to float).
struct ScalarDouble2 {
  static constexpr int kLanes = 2;
  double lane[2];

  static ScalarDouble2 from_floats(const float* p) {
    return {{static_cast<double>(p[0]), static_cast<double>(p[1])}};
  }
  static ScalarDouble2 load(const double* p) { return {{p[0], p[1]}}; }
  void store(double* p) const {
    p[0] = lane[0];
    p[1] = lane[1];
  }
  void to_floats(float* p) const {
    p[0] = static_cast<float>(lane[0]);
    p[1] = static_cast<float>(lane[1]);
  }
};

inline ScalarDouble2 operator+(const ScalarDouble2& a, const ScalarDouble2& b) {
  return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
}
inline ScalarDouble2 operator*(const ScalarDouble2& a, const ScalarDouble2& b) {
  return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
inline ScalarDouble2 sqrt(const ScalarDouble2& v) {
  return {{std::sqrt(v.lane[0]), std::sqrt(v.lane[1])}};
}
inline ScalarDouble2 pair_sums(const ScalarDouble2& a, const ScalarDouble2& b) {
  return {{a.lane[0] + a.lane[1], b.lane[0] + b.lane[1]}};
}

template <typename D, typename V>
D widen_low(const V& v) {
  const float low[2] = {v.template get<0>(), v.template get<1>()};
  return D::from_floats(low);
}
template <typename D, typename V>
D widen_high(const V& v) {
  const float high[2] = {v.template get<2>(), v.template get<3>()};
  return D::from_floats(high);
}
// {low0, low1, high0, high1}, each rounded to float.
template <typename V, typename D>
V narrow(const D& low, const D& high) {
  float lanes[4];
  low.to_floats(lanes);
  high.to_floats(lanes + 2);
  return V::load(lanes);
}

#if defined(DRAVIK_LANES_SSE)

struct SseDouble2 {
  static constexpr int kLanes = 2;
  __m128d v;

  static SseDouble2 from_floats(const float* p) {
    return {_mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)))};
  }
  static SseDouble2 load(const double* p) { return {_mm_loadu_pd(p)}; }
  void store(double* p) const { _mm_storeu_pd(p, v); }
  void to_floats(float* p) const { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }
};

inline SseDouble2 operator+(SseDouble2 a, SseDouble2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline SseDouble2 operator*(SseDouble2 a, SseDouble2 b) { return {_mm_mul_pd(a.v, b.v)}; }
// SQRTPD rounds correctly, as std::sqrt does.
inline SseDouble2 sqrt(SseDouble2 a) { return {_mm_sqrt_pd(a.v)}; }
inline SseDouble2 pair_sums(SseDouble2 a, SseDouble2 b) {
  return {_mm_add_pd(_mm_unpacklo_pd(a.v, b.v), _mm_unpackhi_pd(a.v, b.v))};
}

using Double2 = SseDouble2;

#else

using Double2 = ScalarDouble2;

#endif

#if defined(DRAVIK_LANES_SSE)

struct SseMask4 {
  __m128 v;
};

inline SseMask4 operator|(SseMask4 a, SseMask4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline SseMask4 operator&(SseMask4 a, SseMask4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline bool any(SseMask4 m) { return _mm_movemask_ps(m.v) != 0; }

// A set lane is all ones, -1 as an integer: subtracting it counts one.
struct SseTally4 {
  __m128i v = _mm_setzero_si128();

  void add(SseMask4 m) { v = _mm_sub_epi32(v, _mm_castps_si128(m.v)); }
  std::uint64_t total() const {
    alignas(16) std::uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return std::uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
  }
};

struct SseFloat4 {
  using Mask = SseMask4;
  using Tally = SseTally4;
  static constexpr int kLanes = 4;

  __m128 v;

  static SseFloat4 load(const float* p) { return {_mm_loadu_ps(p)}; }
  static SseFloat4 broadcast(float x) { return {_mm_set1_ps(x)}; }
  static SseFloat4 set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
  void store(float* p) const { _mm_storeu_ps(p, v); }
  template <int I>
  float get() const {
    static_assert(I >= 0 && I < 4, "lane index");
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I)));
  }
};

inline SseFloat4 operator+(SseFloat4 a, SseFloat4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline SseFloat4 operator-(SseFloat4 a, SseFloat4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline SseFloat4 operator*(SseFloat4 a, SseFloat4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline SseFloat4 abs(SseFloat4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline void unzip(SseFloat4 a, SseFloat4 b, SseFloat4& even, SseFloat4& odd) {
  even = {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))};
  odd = {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))};
}
inline SseMask4 operator<(SseFloat4 a, SseFloat4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline SseMask4 operator<=(SseFloat4 a, SseFloat4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline SseFloat4 select(SseMask4 m, SseFloat4 a, SseFloat4 b) {
  return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
// MINPS and MAXPS return their second operand unless the first compares
// strictly smaller (greater), which is exactly the scan step.
inline SseFloat4 keep_min(SseFloat4 running, SseFloat4 candidate) {
  return {_mm_min_ps(candidate.v, running.v)};
}
inline SseFloat4 keep_max(SseFloat4 running, SseFloat4 candidate) {
  return {_mm_max_ps(candidate.v, running.v)};
}

template <>
inline SseDouble2 widen_low<SseDouble2, SseFloat4>(const SseFloat4& v) {
  return {_mm_cvtps_pd(v.v)};
}
template <>
inline SseDouble2 widen_high<SseDouble2, SseFloat4>(const SseFloat4& v) {
  return {_mm_cvtps_pd(_mm_movehl_ps(v.v, v.v))};
}
template <>
inline SseFloat4 narrow<SseFloat4, SseDouble2>(const SseDouble2& low, const SseDouble2& high) {
  return {_mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v))};
}

using Float4 = SseFloat4;

#elif defined(DRAVIK_LANES_NEON)

struct NeonMask4 {
  uint32x4_t v;
};

inline NeonMask4 operator|(NeonMask4 a, NeonMask4 b) { return {vorrq_u32(a.v, b.v)}; }
inline NeonMask4 operator&(NeonMask4 a, NeonMask4 b) { return {vandq_u32(a.v, b.v)}; }
inline bool any(NeonMask4 m) {
  const uint32x2_t halves = vorr_u32(vget_low_u32(m.v), vget_high_u32(m.v));
  return (vget_lane_u32(halves, 0) | vget_lane_u32(halves, 1)) != 0;
}

// A set lane is all ones, -1 modulo 2^32: subtracting it counts one.
struct NeonTally4 {
  uint32x4_t v = vdupq_n_u32(0);

  void add(NeonMask4 m) { v = vsubq_u32(v, m.v); }
  std::uint64_t total() const {
    return std::uint64_t{vgetq_lane_u32(v, 0)} + vgetq_lane_u32(v, 1) + vgetq_lane_u32(v, 2) +
           vgetq_lane_u32(v, 3);
  }
};

struct NeonFloat4 {
  using Mask = NeonMask4;
  using Tally = NeonTally4;
  static constexpr int kLanes = 4;

  float32x4_t v;

  static NeonFloat4 load(const float* p) { return {vld1q_f32(p)}; }
  static NeonFloat4 broadcast(float x) { return {vdupq_n_f32(x)}; }
  static NeonFloat4 set(float a, float b, float c, float d) {
    const float lanes[4] = {a, b, c, d};
    return {vld1q_f32(lanes)};
  }
  void store(float* p) const { vst1q_f32(p, v); }
  template <int I>
  float get() const {
    static_assert(I >= 0 && I < 4, "lane index");
    return vgetq_lane_f32(v, I);
  }
};

inline NeonFloat4 operator+(NeonFloat4 a, NeonFloat4 b) { return {vaddq_f32(a.v, b.v)}; }
inline NeonFloat4 operator-(NeonFloat4 a, NeonFloat4 b) { return {vsubq_f32(a.v, b.v)}; }
inline NeonFloat4 operator*(NeonFloat4 a, NeonFloat4 b) { return {vmulq_f32(a.v, b.v)}; }
inline NeonFloat4 abs(NeonFloat4 a) { return {vabsq_f32(a.v)}; }
inline void unzip(NeonFloat4 a, NeonFloat4 b, NeonFloat4& even, NeonFloat4& odd) {
  const float32x4x2_t pairs = vuzpq_f32(a.v, b.v);
  even = {pairs.val[0]};
  odd = {pairs.val[1]};
}
inline NeonMask4 operator<(NeonFloat4 a, NeonFloat4 b) { return {vcltq_f32(a.v, b.v)}; }
inline NeonMask4 operator<=(NeonFloat4 a, NeonFloat4 b) { return {vcleq_f32(a.v, b.v)}; }
inline NeonFloat4 select(NeonMask4 m, NeonFloat4 a, NeonFloat4 b) { return {vbslq_f32(m.v, a.v, b.v)}; }
// VMIN/VMAX propagate NaN, so select on a strict comparison instead.
inline NeonFloat4 keep_min(NeonFloat4 running, NeonFloat4 candidate) {
  return {vbslq_f32(vcltq_f32(candidate.v, running.v), candidate.v, running.v)};
}
inline NeonFloat4 keep_max(NeonFloat4 running, NeonFloat4 candidate) {
  return {vbslq_f32(vcgtq_f32(candidate.v, running.v), candidate.v, running.v)};
}

using Float4 = NeonFloat4;

#else

using Float4 = ScalarFloat4;

#endif

#if defined(DRAVIK_LANES_AVX2)

// Eight float lanes and four double lanes, for the translation units built
// with AVX2 that the kernels choose at run time on x86-64 (never FMA: each
// product and sum is rounded on its own, as in the four-lane forms).
struct Avx2Double4 {
  static constexpr int kLanes = 4;
  __m256d v;

  // Four floats widened.
  static Avx2Double4 from_floats(const float* p) { return {_mm256_cvtps_pd(_mm_loadu_ps(p))}; }
  static Avx2Double4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
};

inline Avx2Double4 operator+(Avx2Double4 a, Avx2Double4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Avx2Double4 operator*(Avx2Double4 a, Avx2Double4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Avx2Double4 sqrt(Avx2Double4 a) { return {_mm256_sqrt_pd(a.v)}; }
// {a0 + a1, a2 + a3, b0 + b1, b2 + b3}: VHADDPD pairs within each half, the
// permutation puts the sums in order.
inline Avx2Double4 pair_sums(Avx2Double4 a, Avx2Double4 b) {
  return {_mm256_permute4x64_pd(_mm256_hadd_pd(a.v, b.v), _MM_SHUFFLE(3, 1, 2, 0))};
}

struct Avx2Mask8 {
  __m256 v;
};

inline Avx2Mask8 operator|(Avx2Mask8 a, Avx2Mask8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline Avx2Mask8 operator&(Avx2Mask8 a, Avx2Mask8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline bool any(Avx2Mask8 m) { return _mm256_movemask_ps(m.v) != 0; }

// A set lane is all ones, -1 as an integer: subtracting it counts one.
struct Avx2Tally8 {
  __m256i v = _mm256_setzero_si256();

  void add(Avx2Mask8 m) { v = _mm256_sub_epi32(v, _mm256_castps_si256(m.v)); }
  std::uint64_t total() const {
    alignas(32) std::uint32_t lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), v);
    std::uint64_t sum = 0;
    for (std::uint32_t count : lane) sum += count;
    return sum;
  }
};

struct Avx2Float8 {
  using Mask = Avx2Mask8;
  using Tally = Avx2Tally8;
  static constexpr int kLanes = 8;
  __m256 v;

  static Avx2Float8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
  static Avx2Float8 broadcast(float x) { return {_mm256_set1_ps(x)}; }
  void store(float* p) const { _mm256_storeu_ps(p, v); }
};

inline Avx2Float8 operator+(Avx2Float8 a, Avx2Float8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Avx2Float8 operator-(Avx2Float8 a, Avx2Float8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Avx2Float8 operator*(Avx2Float8 a, Avx2Float8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Avx2Float8 abs(Avx2Float8 a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
// The comparisons of CMPLTPS and CMPLEPS (false where either is NaN).
inline Avx2Mask8 operator<(Avx2Float8 a, Avx2Float8 b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)};
}
inline Avx2Mask8 operator<=(Avx2Float8 a, Avx2Float8 b) {
  return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)};
}
inline Avx2Float8 select(Avx2Mask8 m, Avx2Float8 a, Avx2Float8 b) {
  return {_mm256_blendv_ps(b.v, a.v, m.v)};
}
// VMINPS and VMAXPS return their second operand unless the first compares
// strictly smaller (greater): the scan step, as in the four-lane form.
inline Avx2Float8 keep_min(Avx2Float8 running, Avx2Float8 candidate) {
  return {_mm256_min_ps(candidate.v, running.v)};
}
inline Avx2Float8 keep_max(Avx2Float8 running, Avx2Float8 candidate) {
  return {_mm256_max_ps(candidate.v, running.v)};
}
// The smallest (largest) of the eight lanes, through the four-lane
// reduction.
inline float reduce_min(Avx2Float8 v) {
  const SseFloat4 low{_mm256_castps256_ps128(v.v)};
  const SseFloat4 high{_mm256_extractf128_ps(v.v, 1)};
  return reduce_min(keep_min(low, high));
}
inline float reduce_max(Avx2Float8 v) {
  const SseFloat4 low{_mm256_castps256_ps128(v.v)};
  const SseFloat4 high{_mm256_extractf128_ps(v.v, 1)};
  return reduce_max(keep_max(low, high));
}

template <>
inline Avx2Double4 widen_low<Avx2Double4, Avx2Float8>(const Avx2Float8& v) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v.v))};
}
template <>
inline Avx2Double4 widen_high<Avx2Double4, Avx2Float8>(const Avx2Float8& v) {
  return {_mm256_cvtps_pd(_mm256_extractf128_ps(v.v, 1))};
}
template <>
inline Avx2Float8 narrow<Avx2Float8, Avx2Double4>(const Avx2Double4& low,
                                                  const Avx2Double4& high) {
  return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low.v)),
                               _mm256_cvtpd_ps(high.v), 1)};
}

#endif

}  // inline namespace
}  // namespace lanes
}  // namespace dravik

#endif  // DRAVIK_SIMD_LANES_H
